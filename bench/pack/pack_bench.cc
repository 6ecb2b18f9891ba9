// `hearth-pack build` beside `cp -r` of the same sources, in one run. For each size it writes
// a source tree of small files (scripts, texts, small pictures) in a new directory under the
// temp directory, then per form (loose files; the virtual disk) times `cp -r` of the tree, a
// fresh build, and a rebuild into the same output after one file changed. Each child's peak
// memory is its ru_maxrss. Median (min-max) over the rounds.
// Usage: [HEARTH_PACK=EXE] hearth_pack_bench [ROUNDS] [SIZE...]
// (defaults: 3; 10000 25000 50000 100000; the hearth-pack built beside it)

#include <sys/resource.h>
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Child {
  double seconds = 0;
  double maxRssMiB = 0;
};

Child Run(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(126);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  Child c{std::chrono::duration<double>(Clock::now() - start).count(),
          static_cast<double>(use.ru_maxrss) / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return c;
}

// Scripts, texts and pictures in folders of 100, sizes 0.5-8 KiB; deterministic per index.
fs::path FileName(int i) {
  static const char* kKinds[] = {"lua/s", "text/t", "ui/p"};
  static const char* kExt[] = {".lua", ".txt", ".png"};
  int k = i % 10 < 4 ? 0 : (i % 10 < 7 ? 1 : 2);
  return fs::path(kKinds[k] + std::to_string(i / 300)) / ("f" + std::to_string(i) + kExt[k]);
}

void WriteSource(const fs::path& root, int i, std::uint32_t salt) {
  std::mt19937 rng(static_cast<std::uint32_t>(i) * 2654435761u + salt);
  fs::path name = FileName(i);
  std::string bytes;
  std::size_t size = 512 + rng() % (name.extension() == ".png" ? 7680 : 3584);
  bytes.reserve(size);
  if (name.extension() == ".png") {
    while (bytes.size() < size) bytes.push_back(static_cast<char>(rng()));
  } else {
    static const char* kWords[] = {"local ", "function ", "return ", "end\n", "hero ", "= ",
                                   "quest ", "gold ",     "if ",     "then ", "(x) ",  "\n"};
    while (bytes.size() < size) bytes += kWords[rng() % 12];
    bytes.resize(size);
  }
  fs::create_directories((root / name).parent_path());
  std::ofstream(root / name, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

struct Range {
  double median, min, max;
};

Range Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

std::string Show(const Range& r, double scale, const char* fmt) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, r.median * scale, r.min * scale, r.max * scale);
  return buf;
}

void Measure(const std::string& exe, const fs::path& work, int files, int rounds, bool inPlace) {
  const fs::path src = work / "src";
  for (int i = 0; i < files; ++i) WriteSource(src, i, 0);
  for (bool disk : {false, true}) {
    const fs::path content = work / (disk ? "disk.json" : "files.json");
    // A changed file goes out under a raised version.res, as a release would (the build
    // refuses changed files under the same number).
    auto describe = [&](int res) {
      std::ofstream(content) << "{\"platform\":\"Linux\",\"source\":\"src\",\"version\":{\"res\":"
                             << res << "},\"virtualDisk\":" << (disk ? "true" : "false")
                             << ",\"files\":[{\"dir\":\"lua\"},{\"dir\":\"text\"},{\"dir\":"
                                "\"ui\"}]}";
    };
    std::vector<double> cp, fresh, rebuilt, rss, rssRebuilt;
    for (int r = 0; r < rounds; ++r) {
      const fs::path copy = work / "copy", out = work / "out";
      fs::remove_all(copy);
      fs::remove_all(out);
      ::sync();
      cp.push_back(Run({"cp", "-r", src.string(), copy.string()}).seconds);
      describe(1);
      ::sync();
      Child b = Run({exe, "build", content.string(), "--out", out.string()});
      fresh.push_back(b.seconds);
      rss.push_back(b.maxRssMiB);
      // One file changes; the previous output stays in --out.
      WriteSource(src, (files / 2) | 1, 1000u + static_cast<std::uint32_t>(r));
      describe(2);
      ::sync();
      std::vector<std::string> rebuild = {exe, "build", content.string(), "--out", out.string()};
      if (inPlace) rebuild.push_back("--in-place");
      Child again = Run(rebuild);
      rebuilt.push_back(again.seconds);
      rssRebuilt.push_back(again.maxRssMiB);
    }
    Range c = Summary(cp), f = Summary(fresh), i = Summary(rebuilt);
    std::printf(
        "%7d %-5s | cp -r %s | build %s  %4.2fx cp  %s/file  peak %s MiB | "
        "one changed: %s  %4.1f%% of fresh  peak %s MiB\n",
        files, disk ? "disk" : "files", Show(c, 1, "%.2f s (%.2f-%.2f)").c_str(),
        Show(f, 1, "%.2f s (%.2f-%.2f)").c_str(), f.median / c.median,
        Show(f, 1e6 / files, "%.1f µs (%.1f-%.1f)").c_str(),
        Show(Summary(rss), 1, "%.0f (%.0f-%.0f)").c_str(), Show(i, 1, "%.2f s (%.2f-%.2f)").c_str(),
        100 * i.median / f.median, Show(Summary(rssRebuilt), 1, "%.0f (%.0f-%.0f)").c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<int> sizes;
  for (int a = 2; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {10000, 25000, 50000, 100000};
  if (rounds < 1) {
    std::fprintf(stderr, "usage: hearth_pack_bench [ROUNDS] [SIZE...]\n");
    return 2;
  }
  const fs::path work =
      fs::temp_directory_path() / ("hearth_pack_bench." + std::to_string(::getpid()));
  // HEARTH_PACK names another build of the tool, to set two side by side.
  const char* other = std::getenv("HEARTH_PACK");
  const std::string exe = other && *other ? other : HEARTH_PACK_EXE;
  // HEARTH_PACK_IN_PLACE=1: the rebuilds run with --in-place.
  const char* inPlaceEnv = std::getenv("HEARTH_PACK_IN_PLACE");
  const bool inPlace = inPlaceEnv && std::string(inPlaceEnv) == "1";
  std::printf("%s build beside cp -r, median (min-max) of %d rounds, in %s\n", exe.c_str(), rounds,
              work.c_str());
  for (int n : sizes) {
    fs::remove_all(work);
    fs::create_directories(work);
    Measure(exe, work, n, rounds, inPlace);
  }
  fs::remove_all(work);
  return 0;
}
