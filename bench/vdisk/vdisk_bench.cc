// VDisk::Update against /bin/cp on the same machine, in one run: a disk of `entries` entries
// of `entryMiB` MiB is rebuilt with `replaced` of them taken from new loose files, and cp
// copies a file of the new disk's size. The update flushes its disk to the device before the
// rename, so cp's copy is also timed followed by an fsync of the copy ("sync FILE"); the flush
// alone and the removal of a flushed file of that size (what the rename over the old disk
// costs) are shown too, since together they bound what any durable rebuild can reach.
// Usage: hearth_vdisk_bench [DIR] [ENTRIES] [ENTRY_MIB] [REPLACED] [ROUNDS]
// (defaults: a new directory under the temp directory, 1024, 1, 102, 3).

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/vdisk.h"
#include "hearth/update/version_list.h"
#include "kiln/core/log.h"

namespace fs = std::filesystem;
using hearth::resfw::VDisk;
using hearth::resfw::VFile;
using Clock = std::chrono::steady_clock;

namespace {

// Writes `bytes` bytes that differ per `seed`, so no layer can share pages between files.
void FillFile(std::ostream& out, std::int64_t bytes, std::uint32_t seed) {
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::mt19937_64 rng(seed);
  while (bytes > 0) {
    for (auto& w : block) w = rng();
    auto n = std::min<std::int64_t>(bytes, std::int64_t(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    bytes -= n;
  }
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Run(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Measure(const fs::path& dir, int entries, std::int64_t entryBytes, int replaced, int rounds,
            bool ownDir);

}  // namespace

int main(int argc, char** argv) {
  const bool ownDir = argc < 2 || std::string(argv[1]).empty();
  const fs::path dir =
      ownDir ? fs::temp_directory_path() / ("hearth_vdisk_bench_" + std::to_string(::getpid()))
             : fs::path(argv[1]);
  const int entries = argc > 2 ? std::atoi(argv[2]) : 1024;
  const std::int64_t entryBytes = (argc > 3 ? std::atoll(argv[3]) : 1) << 20;
  const int replaced = argc > 4 ? std::atoi(argv[4]) : 102;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
  if (entries <= 0 || entryBytes <= 0 || replaced < 0 || replaced > entries || rounds <= 0) {
    std::fprintf(stderr,
                 "usage: hearth_vdisk_bench [DIR] [ENTRIES] [ENTRY_MIB] [REPLACED] "
                 "[ROUNDS]\n");
    return 2;
  }
  fs::create_directories(dir);
  // Old disk, new disk, cp's source and copy, and the loose files, with a margin.
  const std::int64_t diskBytes = entries * entryBytes;
  const std::int64_t need = 4 * diskBytes + replaced * entryBytes + (256 << 20);
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0 ||
      std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize) < need) {
    std::fprintf(stderr, "%s: fewer than %lld MiB free\n", dir.c_str(),
                 static_cast<long long>(need >> 20));
    if (ownDir) fs::remove_all(dir);
    return 1;
  }

  try {
    return Measure(dir, entries, entryBytes, replaced, rounds, ownDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    if (ownDir) fs::remove_all(dir);
    return 1;
  }
}

namespace {

int Measure(const fs::path& dir, int entries, std::int64_t entryBytes, int replaced, int rounds,
            bool ownDir) {
  const std::int64_t diskBytes = entries * entryBytes;
  kiln::Log log;
  hearth::Runtime runtime(log);
  const std::string diskPath = (dir / "res").string();
  std::vector<VFile> files;
  for (int i = 0; i < entries; ++i) {
    VFile f;
    f.name = "bundles/b" + std::to_string(i) + ".kiln3d";
    f.len = entryBytes;
    f.hash = std::to_string(i);
    files.push_back(f);
  }
  {
    std::ofstream out(diskPath, std::ios::binary);
    out << hearth::resfw::SerializeDiskHeader(files);
    FillFile(out, diskBytes, 1);
  }
  // Every tenth entry (evenly spread) comes from a new loose file.
  std::vector<VFile> fresh;
  for (int k = 0; k < replaced; ++k) fresh.push_back(files[std::size_t(k) * entries / replaced]);
  fs::create_directories(dir / "bundles");

  std::vector<double> update, cp, flush, cpSync, remove, cpSyncRemove;
  std::int64_t newSize = 0;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      std::ofstream out(dir / fresh[k].name, std::ios::binary);
      FillFile(out, entryBytes, std::uint32_t(1000 + r * replaced + k));
    }
    ::sync();  // start each timing with nothing dirty in the cache
    VDisk disk;
    if (!disk.Load(diskPath)) return 1;
    auto start = Clock::now();
    disk.Update(diskPath, fresh, disk.files());
    update.push_back(Seconds(start));

    newSize = std::int64_t(fs::file_size(diskPath));
    const auto src = (dir / "cp-source").string(), dst = (dir / "cp-copy").string();
    if (r == 0) {
      std::ofstream out(src, std::ios::binary);
      FillFile(out, newSize, 7);
    }
    ::sync();
    cp.push_back(Run({"/bin/cp", "--reflink=never", src, dst}));
    flush.push_back(Run({"/bin/sync", dst}));
    cpSync.push_back(cp.back() + flush.back());
    // What the rename costs beyond cp: dropping the replaced disk, whose blocks are on the
    // device (on a file system mounted with discard this is far from free).
    ::sync();
    start = Clock::now();
    fs::remove(dst);
    remove.push_back(Seconds(start));
    cpSyncRemove.push_back(cpSync.back() + remove.back());
  }
  const double c = Median(cp), cs = Median(cpSync), csr = Median(cpSyncRemove);
  const double gib = double(newSize) / double(1 << 30);
  std::printf("disk: %d entries x %lld MiB, %d replaced by loose files; new disk %lld bytes\n",
              entries, static_cast<long long>(entryBytes >> 20), replaced,
              static_cast<long long>(newSize));
  std::printf("%d rounds                      median s (min-max)      GiB/s   vs cp  vs cp+sync\n",
              rounds);
  auto row = [&](const char* what, const std::vector<double>& v, bool ratios) {
    const double m = Median(v);
    std::printf("%-28s %6.3f (%5.3f-%5.3f)  %6.2f", what, m, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()), gib / m);
    if (ratios) std::printf("  %5.2fx  %5.2fx", m / c, m / cs);
    std::printf("\n");
  };
  row("VDisk.Update", update, true);
  row("/bin/cp", cp, false);
  row("/bin/cp + sync FILE", cpSync, true);
  std::printf("parts of the work that cp does not show:\n");
  row("  sync FILE alone (flush)", flush, true);
  row("  rm of a flushed disk", remove, false);
  row("  cp + sync FILE + rm", cpSyncRemove, true);
  std::printf("VDisk.Update vs cp + sync FILE + rm (the same work): %.2fx\n", Median(update) / csr);
  if (ownDir) fs::remove_all(dir);
  return 0;
}

}  // namespace
