#include "hearth-pack/build.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <unordered_map>

#include "hearth-pack/build_bundles.h"
#include "hearth-pack/build_cache.h"
#include "hearth-pack/kinds.h"
#include "hearth-pack/work_pool.h"
#include "hearth/update/crc32.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/version_list.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

// What the build does with one listed file; its record (source stamp, content, copies) is
// kept beside, in the order of the list, as the cache stores it.
struct Job {
  bool known = false;  // content from the cache: the source need not be read for it
  bool toCdn = false;  // copies to (re)write
  bool toPkg = false;
  bool dropPkg = false;  // a package copy of the last build that is no longer wanted
  // The source's stamp moved, but its copies are the last build's: they stay if its bytes
  // still hash to what they were.
  bool cdnIntact = false;
  bool pkgIntact = false;
  Digest lastSha{};
  std::int64_t diskAt = -1;   // where its bytes go on a disk being rewritten
  bool fromLastDisk = false;  // ... copied there from the last build's disk
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, const char* p, std::size_t n, const fs::path& to) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Fail("cannot write " + to.string());
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void PWriteAll(int fd, const char* p, std::size_t n, std::int64_t at, const fs::path& to) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Fail("cannot write " + to.string());
    p += w;
    at += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::uint32_t ValueOf(const resfw::CRC32& crc) {
  auto b = crc.HashFinal();
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string HexOf(std::uint32_t crc) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(crc >> 24),
                             static_cast<std::uint8_t>(crc >> 16),
                             static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  return resfw::HashUtility::ToHash(b);
}

// Reads one source once and sends its bytes to every output the job names, hashing them on
// the way.
void Stream(const ContentFile& f, Job& job, FileRecord& record, const fs::path& cdnFile,
            const fs::path& pkgFile, int disk, const fs::path& diskPath, Sha256& sha,
            std::vector<char>& buf) {
  Descriptor in(::open(f.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) Fail("cannot read " + f.source.string());
  auto now = StampOfDescriptor(in.get());
  const FileStamp& stamp = record.source;
  if (!now || now->size != stamp.size || now->mtimeNs != stamp.mtimeNs)
    throw std::runtime_error(f.source.string() + " changed during the build");
  if (job.cdnIntact || job.pkgIntact) {
    Sha256& h = sha;
    resfw::CRC32 crc;
    std::int64_t at = 0;
    for (ssize_t n; (n = ::pread(in.get(), buf.data(), buf.size(), at)) != 0; at += n) {
      if (n < 0 && errno == EINTR)
        n = 0;
      else if (n < 0)
        Fail("cannot read " + f.source.string());
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buf.data()),
                                          static_cast<std::size_t>(n));
      crc.HashCore(bytes);
      h.Update(bytes);
    }
    const Digest got = h.Final();
    if (got == job.lastSha && at == stamp.size) {
      job.toCdn = job.toCdn && !job.cdnIntact;
      job.toPkg = job.toPkg && !job.pkgIntact;
      if (!job.toCdn && !job.toPkg && (job.diskAt < 0 || job.fromLastDisk)) {
        record.sha = got;
        record.crc = ValueOf(crc);
        job.known = true;
        return;
      }
    } else {
      record.cdn = {};
      record.pkg = {};
    }
  }
  // A new file is written in place; one that exists is replaced by a rename, so that whoever
  // reads the trees meanwhile sees the old bytes or the new, never a part.
  struct Output {
    Descriptor fd{-1};
    fs::path temp;  // until renamed into place
    ~Output() {
      if (!temp.empty()) ::unlink(temp.c_str());
    }
  };
  auto create = [](bool wanted, const fs::path& p, Output& out) {
    if (!wanted) return;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      out.temp = p;
      out.temp += resfw::kAtomicSuffix;
      fd = ::open(out.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) Fail("cannot write " + p.string());
    out.fd.reset(fd);
  };
  Output cdnOut, pkgOut;
  create(job.toCdn, cdnFile, cdnOut);
  create(job.toPkg, pkgFile, pkgOut);
  const Descriptor& cdn = cdnOut.fd;
  const Descriptor& pkg = pkgOut.fd;
  resfw::CRC32 crc;
  std::int64_t at = 0;
  while (true) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read " + f.source.string());
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buf.data()), count);
    crc.HashCore(bytes);
    sha.Update(bytes);
    if (cdn.get() >= 0) WriteAll(cdn.get(), buf.data(), count, cdnFile);
    if (pkg.get() >= 0) WriteAll(pkg.get(), buf.data(), count, pkgFile);
    if (job.diskAt >= 0 && !job.fromLastDisk) {
      if (at + n > stamp.size)
        throw std::runtime_error(f.source.string() + " changed during the build");
      PWriteAll(disk, buf.data(), count, job.diskAt + at, diskPath);
    }
    at += n;
  }
  if (at != stamp.size) throw std::runtime_error(f.source.string() + " changed during the build");
  record.sha = sha.Final();
  record.crc = ValueOf(crc);
  job.known = true;
  auto finish = [](Output& out, const fs::path& to) {
    if (!out.temp.empty() && ::rename(out.temp.c_str(), to.c_str()) != 0)
      Fail("cannot rename over " + to.string());
    out.temp.clear();
    auto s = StampOfDescriptor(out.fd.get());
    if (!s) Fail("cannot stat " + to.string());
    return *s;
  };
  if (cdn.get() >= 0) record.cdn = finish(cdnOut, cdnFile);
  if (pkg.get() >= 0) record.pkg = finish(pkgOut, pkgFile);
}

// A run of a new disk's bytes that the last build's disk holds already.
struct DiskCopy {
  std::int64_t from, to, length;
};

// The runs of the disk being written that can come from the last build's disk instead of the
// sources: files whose content is the cache's (so the same as when that disk was written),
// found in its header with the same length and CRC, while the disk is the one the last build
// wrote. Marks those jobs.
std::vector<DiskCopy> FromLastDisk(bool lastIntact, const fs::path& diskPath,
                                   const std::vector<std::size_t>& onDisk,
                                   const std::vector<const ContentFile*>& files,
                                   std::vector<Job>& jobs, const std::vector<FileRecord>& records) {
  std::vector<DiskCopy> runs;
  if (!lastIntact) return runs;
  resfw::DiskHeader last;
  try {
    last = resfw::ReadDiskHeaderFile(diskPath.string());
  } catch (const std::exception&) {
    return runs;
  }
  std::unordered_map<std::string_view, const resfw::VFile*> byName;
  byName.reserve(last.entries.size());
  for (const auto& e : last.entries) byName.emplace(e.name, &e);
  for (std::size_t i : onDisk) {
    Job& job = jobs[i];
    if (!job.known) continue;
    auto it = byName.find(files[i]->name);
    if (it == byName.end()) continue;
    const resfw::VFile& e = *it->second;
    if (e.len != records[i].source.size || e.hash != HexOf(records[i].crc)) continue;
    job.fromLastDisk = true;
    if (!runs.empty() && runs.back().from + runs.back().length == e.offset &&
        runs.back().to + runs.back().length == job.diskAt)
      runs.back().length += e.len;
    else
      runs.push_back({e.offset, job.diskAt, e.len});
  }
  return runs;
}

// When the last build's disk, still the file it wrote, has a header of the same size (the
// same names, so with lengths and hashes of fixed width the same size), the disk is rebuilt
// in place: the bytes it holds already move to their new offsets (nothing moves where no
// length changed before them), and only the header and the other entries are written. The
// moves, ascending, adjacent ones of the same shift merged; none when the disk is not fit.
// Marks the jobs whose bytes it holds.
std::optional<std::vector<DiskCopy>> InPlaceMoves(bool lastIntact, const fs::path& diskPath,
                                                  std::int64_t headerSize,
                                                  const std::vector<std::size_t>& onDisk,
                                                  const std::vector<const ContentFile*>& files,
                                                  std::vector<Job>& jobs,
                                                  const std::vector<FileRecord>& records) {
  if (!lastIntact) return std::nullopt;
  resfw::DiskHeader last;
  try {
    last = resfw::ReadDiskHeaderFile(diskPath.string());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto now = StampOf(diskPath);
  if (last.dataStart != headerSize || !now || now->size != last.dataStart + last.dataLength)
    return std::nullopt;
  std::unordered_map<std::string_view, const resfw::VFile*> byName;
  byName.reserve(last.entries.size());
  for (const auto& e : last.entries) byName.emplace(e.name, &e);
  std::vector<DiskCopy> moves;
  for (std::size_t i : onDisk) {
    Job& job = jobs[i];
    if (!job.known) continue;
    auto it = byName.find(files[i]->name);
    if (it == byName.end()) continue;
    const resfw::VFile& e = *it->second;
    if (e.len != records[i].source.size || e.hash != HexOf(records[i].crc)) continue;
    job.fromLastDisk = true;
    if (e.len == 0) continue;
    if (!moves.empty() && moves.back().from + moves.back().length == e.offset &&
        moves.back().to + moves.back().length == job.diskAt)
      moves.back().length += e.len;
    else
      moves.push_back({e.offset, job.diskAt, e.len});
  }
  // Moves in order of their sources, as the writes below need.
  if (!std::is_sorted(moves.begin(), moves.end(),
                      [](const DiskCopy& a, const DiskCopy& b) { return a.from < b.from; })) {
    for (std::size_t i : onDisk) jobs[i].fromLastDisk = false;
    return std::nullopt;
  }
  return moves;
}

void PReadAll(int fd, char* p, std::size_t n, std::int64_t at, const fs::path& from) {
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) Fail("cannot read " + from.string());
    p += r;
    at += r;
    n -= static_cast<std::size_t>(r);
  }
}

// Moves runs of bytes inside one file, each possibly overlapping itself, leaving it `size`
// long. With the runs in the order of their sources (and so of their targets), a run moving
// down can only land on the sources of runs below it that move down too, and one moving up
// only on those of runs above it that move up: the first go in ascending order, the others in
// descending, each run chunk by chunk from the end it moves towards.
void MoveInside(int fd, const std::vector<DiskCopy>& moves, std::int64_t size, const fs::path& path,
                std::vector<char>& buf) {
  auto move = [&](const DiskCopy& m) {
    const auto chunk = static_cast<std::int64_t>(buf.size());
    for (std::int64_t done = 0; done < m.length;) {
      const std::int64_t n = std::min(chunk, m.length - done);
      const std::int64_t at = m.to < m.from ? done : m.length - done - n;
      PReadAll(fd, buf.data(), static_cast<std::size_t>(n), m.from + at, path);
      PWriteAll(fd, buf.data(), static_cast<std::size_t>(n), m.to + at, path);
      done += n;
    }
  };
  for (const auto& m : moves)
    if (m.to < m.from) move(m);
  for (auto it = moves.rbegin(); it != moves.rend(); ++it)
    if (it->to > it->from) move(*it);
  if (::ftruncate(fd, size) != 0) Fail("cannot resize " + path.string());
}

void CopyRange(int from, int to, const DiskCopy& run, const fs::path& toPath) {
  loff_t in = run.from, out = run.to;
  for (std::int64_t left = run.length; left > 0;) {
    ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot copy into " + toPath.string());
    left -= n;
  }
}

// Leaves an unchanged file alone, so that its time and identity stay what they were.
void WriteIfChanged(const fs::path& to, std::string_view bytes) {
  std::string old;
  std::error_code ec;
  if (resfw::ReadFileBytes(to, old, ec) && old == bytes) return;
  resfw::WriteFileAtomically(to, bytes);
}

}  // namespace

BuildReport BuildContent(const ContentDescription& d, const fs::path& outDir,
                         const BuildOptions& options) {
  BuildReport report;
  BuildCache cache = BuildCache::Open(outDir);
  // Built bundles and manifests ship like any other listed file.
  const std::vector<ContentFile> built = BuildBundles(d, outDir / "bundles");
  std::vector<const ContentFile*> files;
  files.reserve(d.files.size() + built.size());
  for (const auto& f : d.files) files.push_back(&f);
  for (const auto& f : built) files.push_back(&f);
  const fs::path cdn = outDir / "cdn" / d.platform;
  const fs::path pkg = outDir / "package";
  const std::string cdnName = "cdn/" + d.platform + "/";
  fs::create_directories(cdn);
  fs::create_directories(pkg);

  const std::size_t n = files.size();
  std::vector<std::size_t> packed, onDisk;
  std::vector<char> loose(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ContentFile& f = *files[i];
    if (f.updateType != resfw::UpdateType::builtIn) continue;
    if (d.packedResources && f.name.ends_with(".kiln3d"))
      packed.push_back(i);
    else if (d.virtualDisk)
      onDisk.push_back(i);
    else
      loose[i] = 1;
  }

  std::vector<std::string_view> names;
  names.reserve(n);
  for (const auto* f : files) names.push_back(f->name);
  cache.Expect(names);

  // What the sources and the last build's copies are now.
  std::vector<Job> jobs(n);
  std::vector<FileRecord> records(n);
  ParallelFor(n, [&](std::size_t i, unsigned) {
    const ContentFile& f = *files[i];
    Job& job = jobs[i];
    FileRecord& record = records[i];
    auto stamp = StampOf(f.source);
    if (!stamp) Fail("cannot read " + f.source.string());
    record.source = *stamp;
    job.toCdn = true;
    job.toPkg = loose[i] != 0;
    const std::optional<FileRecord> old = cache.File(i, f.name, f.source.native());
    if (!old) return;
    job.dropPkg = !loose[i] && old->pkg.size >= 0;
    if (old->source != *stamp) {
      job.lastSha = old->sha;
      if (auto now = StampOf(cdn / f.name); now && *now == old->cdn) {
        job.cdnIntact = true;
        record.cdn = *now;
      }
      if (loose[i])
        if (auto now = StampOf(pkg / f.name); now && *now == old->pkg) {
          job.pkgIntact = true;
          record.pkg = *now;
        }
      return;
    }
    record.sha = old->sha;
    record.crc = old->crc;
    job.known = true;
    // A copy is kept while it is the file the last build wrote from these same bytes.
    if (auto now = StampOf(cdn / f.name); now && *now == old->cdn) {
      record.cdn = *now;
      job.toCdn = false;
    }
    if (loose[i])
      if (auto now = StampOf(pkg / f.name); now && *now == old->pkg) {
        record.pkg = *now;
        job.toPkg = false;
      }
  });

  // Files the last build wrote and this one does not would otherwise linger in the trees.
  for (const auto& name : cache.TakeAbandonedFiles(names)) {
    std::error_code ec;
    if (!resfw::IsSafeRelativeName(name)) continue;
    fs::remove(cdn / name, ec);
    fs::remove(pkg / name, ec);
  }

  // The disk's header, with the hashes known so far; every hash has the same length, so its
  // size is final before the files are read.
  auto diskHeader = [&] {
    std::vector<resfw::VFile> header;
    header.reserve(onDisk.size());
    for (std::size_t i : onDisk)
      header.push_back({files[i]->name, records[i].source.size, HexOf(records[i].crc),
                        static_cast<std::int32_t>(files[i]->updateType)});
    return resfw::SerializeDiskHeader(header);
  };
  auto diskKey = [&](const std::string& header) {
    Sha256 h;
    h.Update(BuildCache::ToolVersion());
    h.Update("disk");
    h.Update(header);
    for (std::size_t i : onDisk) h.Update(records[i].sha);
    return h.Final();
  };
  const fs::path diskPath = cdn / "res";
  // A disk being rebuilt is either a new file (atomic, its unchanged runs copied from the last
  // disk) or, when the layout is the last disk's, that disk rewritten in place: then a change
  // costs its own bytes, not a copy, a flush and a free of the whole disk.
  std::optional<resfw::AtomicFile> disk;
  Descriptor inPlace(-1);
  int diskFd = -1;
  std::vector<DiskCopy> diskCopies, diskMoves;
  std::vector<char> moveBuffer(std::size_t{1} << 20);
  if (d.virtualDisk) {
    bool kept = true;
    for (std::size_t i : onDisk) kept = kept && jobs[i].known;
    if (kept) {
      const Digest key = diskKey(diskHeader());
      kept = cache.Holds(cdnName + "res", StampOf(diskPath), key) &&
             cache.Holds("package/res", StampOf(pkg / "res"), key);
    }
    if (!kept) {
      const auto headerSize = static_cast<std::int64_t>(diskHeader().size());
      std::int64_t at = headerSize;
      for (std::size_t i : onDisk) {
        jobs[i].diskAt = at;
        at += records[i].source.size;
      }
      const bool lastIntact = cache.Untouched(cdnName + "res", StampOf(diskPath));
      if (auto moves = InPlaceMoves(lastIntact && options.diskInPlace, diskPath, headerSize, onDisk,
                                    files, jobs, records)) {
        cache.BeginInPlace({cdnName + "res", "package/res"});
        inPlace.reset(::open(diskPath.c_str(), O_RDWR | O_CLOEXEC));
        if (inPlace.get() < 0) Fail("cannot write " + diskPath.string());
        diskFd = inPlace.get();
        diskMoves = std::move(*moves);
        MoveInside(diskFd, diskMoves, at, diskPath, moveBuffer);
      } else {
        disk.emplace(diskPath);
        diskFd = disk->descriptor();
        diskCopies = FromLastDisk(lastIntact, diskPath, onDisk, files, jobs, records);
      }
    }
  }

  // Folders first, once each, so that the copies can run side by side.
  {
    std::set<fs::path> dirs;
    for (std::size_t i = 0; i < n; ++i) {
      if (!jobs[i].toCdn && !jobs[i].toPkg) continue;
      const fs::path parent = fs::path(files[i]->name).parent_path();
      if (parent.empty()) continue;
      if (jobs[i].toCdn) dirs.insert(cdn / parent);
      if (jobs[i].toPkg) dirs.insert(pkg / parent);
    }
    for (const auto& dir : dirs) fs::create_directories(dir);
  }
  std::vector<std::unique_ptr<Sha256>> hashers;
  std::vector<std::vector<char>> buffers;
  for (unsigned w = 0; w < BuildThreads(); ++w) {
    hashers.push_back(std::make_unique<Sha256>());
    buffers.emplace_back(kChunk);
  }
  ParallelFor(n, [&](std::size_t i, unsigned w) {
    Job& job = jobs[i];
    FileRecord& record = records[i];
    const ContentFile& f = *files[i];
    if (job.dropPkg) {
      std::error_code ec;
      fs::remove(pkg / f.name, ec);
    }
    if (job.known && !job.toCdn && !job.toPkg && (job.diskAt < 0 || job.fromLastDisk)) return;
    Stream(f, job, record, cdn / f.name, pkg / f.name, diskFd, diskPath, *hashers[w], buffers[w]);
  });

  if (disk) {
    Descriptor last(diskCopies.empty() ? -1 : ::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!diskCopies.empty() && last.get() < 0) Fail("cannot read " + diskPath.string());
    ParallelFor(diskCopies.size(), [&](std::size_t i, unsigned) {
      CopyRange(last.get(), disk->descriptor(), diskCopies[i], diskPath);
    });
  }

  // Entry 0 of every list is the disk; without one it is an empty "res". The disk's CRC comes
  // from its parts': the files were hashed as they were read.
  resfw::VFile diskEntry{"res", 0, resfw::HashUtility::GetCRC32Hash(std::string_view{}), 0};
  if (d.virtualDisk) {
    const std::string header = diskHeader();
    uLong crc =
        ::crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
    std::int64_t len = static_cast<std::int64_t>(header.size());
    for (std::size_t i : onDisk) {
      crc = ::crc32_combine64(crc, records[i].crc, records[i].source.size);
      len += records[i].source.size;
    }
    diskEntry = {"res", len, HexOf(static_cast<std::uint32_t>(crc)), 0};
    if (disk) {
      PWriteAll(disk->descriptor(), header.data(), header.size(), 0, diskPath);
      disk->Commit();
      fs::copy_file(diskPath, pkg / "res", fs::copy_options::overwrite_existing);
    } else if (inPlace.get() >= 0) {
      PWriteAll(inPlace.get(), header.data(), header.size(), 0, diskPath);
      if (::fdatasync(inPlace.get()) != 0) Fail("cannot flush " + diskPath.string());
      // The package's disk, while it is still the copy of the last disk, differs from the new
      // one only in the header and from the first byte that moved or was written on; those are
      // copied inside the kernel.
      std::int64_t from = len;
      for (const auto& m : diskMoves)
        if (m.from != m.to) from = std::min(from, m.to);
      for (std::size_t i : onDisk)
        if (!jobs[i].fromLastDisk && records[i].source.size > 0)
          from = std::min(from, jobs[i].diskAt);
      const fs::path pkgDisk = pkg / "res";
      auto pkgStamp = StampOf(pkgDisk);
      Descriptor copy(cache.Untouched("package/res", pkgStamp)
                          ? ::open(pkgDisk.c_str(), O_WRONLY | O_CLOEXEC)
                          : -1);
      if (copy.get() >= 0) {
        const auto headerSize = static_cast<std::int64_t>(header.size());
        CopyRange(inPlace.get(), copy.get(), {0, 0, headerSize}, pkgDisk);
        if (from < len) CopyRange(inPlace.get(), copy.get(), {from, from, len - from}, pkgDisk);
        if (::ftruncate(copy.get(), len) != 0) Fail("cannot resize " + pkgDisk.string());
      } else {
        fs::copy_file(diskPath, pkgDisk, fs::copy_options::overwrite_existing);
      }
    }
    const Digest key = diskKey(header);
    for (const auto& [name, path] :
         {std::pair{cdnName + "res", diskPath}, std::pair{std::string("package/res"), pkg / "res"}})
      if (auto stamp = StampOf(path)) cache.RecordOutput(name, {*stamp, key});
    report.files += 2;
  }
  {
    resfw::VersionList list{d.listVersion, {diskEntry}};
    list.entries.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i)
      list.entries.push_back({files[i]->name, records[i].source.size, HexOf(records[i].crc),
                              static_cast<std::int32_t>(files[i]->updateType)});
    const std::string ver = resfw::SerializeVersionList(list);
    const std::string version = VersionText(d);
    for (const fs::path& root : {cdn, pkg}) {
      WriteIfChanged(root / "ver", ver);
      WriteIfChanged(root / "version", version);
      report.files += 2;
    }
  }
  for (std::size_t i = 0; i < n; ++i) report.files += 1 + loose[i];
  if (d.packedResources) {
    std::vector<const ContentFile*> packedFiles;
    std::vector<Digest> contents;
    for (std::size_t i : packed) {
      packedFiles.push_back(files[i]);
      contents.push_back(records[i].sha);
    }
    WritePacks(packedFiles, contents, pkg, cache);
    report.files += resfw::ResNum + 1;
  }
  if (d.extra) {
    ContentExtra extra = *d.extra;
    for (auto& f : extra.files)
      if (!f.assets.empty()) f.source = BuildExtraBundle(extra.package, f, outDir / "bundles");
    // The package holds the files its extra list names: the client seeds its list from the
    // package's and fetches only files whose size changed, so a listed file missing from the
    // package would never arrive.
    WriteExtra(extra, cdn, true);
    WriteExtra(extra, pkg, true);
    report.files += 2 * static_cast<int>(extra.files.size()) + 2;
  }
  WriteIfChanged(pkg / "settings.json", SettingsToJson(d.settings));
  // `hearth run` takes the platform from here, so the client asks for this content by default.
  WriteIfChanged(pkg / "platform", d.platform + "\n");
  report.files += 2;
  if (d.startSceneJson) {
    WriteIfChanged(pkg / "start.scene.json", *d.startSceneJson);
    ++report.files;
  }
  if (!d.sdkConfig.empty()) {
    std::string text;
    for (const auto& [k, v] : d.sdkConfig) text += k + "=" + v + "\n";
    WriteIfChanged(pkg / "sdkConfig.txt", text);
    ++report.files;
  }

  for (const auto& name : cache.AbandonedOutputs()) {
    std::error_code ec;
    if (resfw::IsSafeRelativeName(name)) fs::remove(outDir / name, ec);
  }
  std::vector<std::string_view> sources;
  sources.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sources.push_back(files[i]->source.native());
  cache.Save(names, sources, records);
  return report;
}

}  // namespace hearth::pack
