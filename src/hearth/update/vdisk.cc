#include "hearth/update/vdisk.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "hearth/runtime/runtime.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/vdisk_writer.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

void LogUnsafe(std::string_view name, std::string_view where) {
  Runtime::Current().log().Error("unsafe file name skipped: \"" + std::string(name) + "\" in " +
                                 std::string(where));
}

[[noreturn]] void Missing(const fs::path& p, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + p.string());
}

}  // namespace

bool VDisk::Load(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // Read before Clear, so if this throws the earlier contents are still in place.
  DiskHeader header = ReadDiskHeaderFile(path);
  Clear();
  name = path;
  for (auto& f : header.entries) {
    if (!IsSafeRelativeName(f.name)) {
      LogUnsafe(f.name, path);
      continue;
    }
    AddFile(std::move(f));
  }
  // Offsets come from the header as stored, so a skipped entry's bytes are still stepped over.
  _pos = header.dataStart;
  _len = header.dataLength;
  return true;
}

void VDisk::Update(const std::string& dataPath, const std::vector<VFile>& newFiles,
                   const std::vector<VFile>& saveFiles) {
  const fs::path dir = fs::path(dataPath).parent_path();
  struct Source {
    VFile entry;
    fs::path loose;  // empty: copy from the old disk
  };
  std::vector<Source> sources;
  std::set<std::string, std::less<>> fresh;
  for (const auto& f : newFiles) {
    auto p = JoinUnder(dir, f.name);
    if (!p) {
      LogUnsafe(f.name, dataPath);
      continue;
    }
    std::error_code ec;
    auto size = fs::file_size(*p, ec);
    if (ec) Missing(*p, "missing downloaded file");
    // The header states `f.len`, and entries lie one after another, so a file of another length
    // would shift everything behind it.
    if (static_cast<std::int64_t>(size) != f.len)
      Missing(*p, "downloaded file length " + std::to_string(size) + " differs from " +
                      std::to_string(f.len));
    fresh.insert(f.name);
    sources.push_back({f, *p});
  }
  std::optional<ReadOnlyFile> old;
  std::int64_t oldSize = 0;
  for (const auto& f : saveFiles) {
    if (!IsSafeRelativeName(f.name)) {
      LogUnsafe(f.name, dataPath);
      continue;
    }
    // A downloaded file replaces the stored one of the same name.
    if (fresh.contains(f.name)) continue;
    // The old disk is opened only once an entry has to be kept, so a first build needs no disk at
    // `dataPath`.
    if (!old) {
      std::error_code ec;
      oldSize = static_cast<std::int64_t>(fs::file_size(dataPath, ec));
      if (ec) Missing(dataPath, "missing disk");
      try {
        old.emplace(dataPath);
      } catch (const std::system_error&) {
        Missing(dataPath, "cannot open disk");
      }
    }
    // Subtracting avoids the overflow that offset + len could have. With a disk of 100 bytes,
    // offset 90 and length 20 fail because 20 > 10.
    if (f.offset < 0 || f.len > oldSize - f.offset)
      Missing(dataPath, "entry " + f.name + " lies outside the disk");
    sources.push_back({f, {}});
  }

  DiskWriter out(dataPath);
  std::vector<VFile> header;
  header.reserve(sources.size());
  for (const auto& s : sources) header.push_back(s.entry);
  out.Write(SerializeDiskHeader(header));
  // The bytes must follow in the same order as the header just written from `sources`.
  for (std::size_t i = 0; i < sources.size();) {
    const auto& s = sources[i];
    if (!s.loose.empty()) {
      out.Append(ReadOnlyFile(s.loose), 0, s.entry.len);
      ++i;
      continue;
    }
    // Kept entries that lie back to back in the old disk are copied as one range.
    std::int64_t end = s.entry.offset + s.entry.len;
    // Entries at offset 100 with length 50 and at 150 with length 30 become one copy of 80 bytes
    // from 100.
    std::size_t j = i + 1;
    for (; j < sources.size() && sources[j].loose.empty() && sources[j].entry.offset == end; ++j)
      end += sources[j].entry.len;
    out.Append(*old, s.entry.offset, end - s.entry.offset);
    i = j;
  }
  // Closed before Commit because the new disk takes this path, and some platforms refuse to
  // replace an open file.
  old.reset();
  out.Commit();
  // Loose files go only after Commit, so a failure before it leaves the downloads for another try.
  // A file that cannot be removed is ignored.
  for (const auto& s : sources) {
    if (s.loose.empty()) continue;
    std::error_code ec;
    fs::remove(s.loose, ec);
  }
}

// The result points into `_data`, so Clear, and with it Load, makes it invalid. The second
// argument is not used.
const VFile* VDisk::GetFile(std::string_view path, std::string_view) const {
  auto it = _data.find(path);
  return it == _data.end() ? nullptr : &it->second;
}

void VDisk::AddFile(VFile file) {
  if (!IsSafeRelativeName(file.name)) {
    LogUnsafe(file.name, name.empty() ? "disk" : name);
    return;
  }
  // Each entry is held twice, by name for lookup and in order for writing; Reindex has to update
  // both.
  _data[file.name] = file;
  _files.push_back(std::move(file));
}

void VDisk::AddFile(const std::string& path, std::int64_t len, const std::string& hash) {
  VFile f;
  f.name = path;
  f.len = len;
  f.hash = hash;
  f.updateType = Versions::state().lists.updateTypeList.at(path);
  AddFile(std::move(f));
}

void VDisk::WriteFile(const std::string& path, AtomicFile& writer) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) Missing(path, "missing file");
  std::ifstream in(path, std::ios::binary);
  if (!in) Missing(path, "cannot open file");
  WriteStream(static_cast<std::int64_t>(size), in, writer);
}

// Copies exactly `len` bytes in pieces of at most the buffer size. A stream that ends early
// throws, and bytes beyond `len` stay unread.
void VDisk::WriteStream(std::int64_t len, std::istream& stream, AtomicFile& writer) {
  while (len > 0) {
    auto n = static_cast<std::streamsize>(std::min<std::int64_t>(len, _buffers.size()));
    stream.read(_buffers.data(), n);
    if (stream.gcount() != n) throw std::runtime_error("file ended before its stated length");
    writer.Write(_buffers.data(), static_cast<std::size_t>(n));
    len -= n;
  }
}

void VDisk::Reindex() {
  _len = 0;
  for (auto& f : _files) {
    // With `_pos` 64 and lengths 10 and 20, the offsets become 64 and 74 and `_len` ends at 30.
    f.offset = _pos + _len;
    _len += f.len;
    _data[f.name].offset = f.offset;
  }
}

void VDisk::Clear() {
  _data.clear();
  _files.clear();
}

// Every listed file must lie loose beside the disk with its stated length. Unlike Update, this
// leaves the loose files where they are.
void VDisk::Save() {
  const fs::path dir = fs::path(name).parent_path();
  DiskWriter out(name);
  std::string header = SerializeDiskHeader(_files);
  out.Write(header);
  // The first entry starts right behind the header, and Reindex counts its offsets from here.
  _pos = static_cast<std::int64_t>(header.size());
  for (const auto& f : _files) {
    const fs::path p = dir / f.name;
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec) Missing(p, "missing file");
    if (static_cast<std::int64_t>(size) != f.len)
      Missing(p, "file length " + std::to_string(size) + " differs from " + std::to_string(f.len));
    out.Append(ReadOnlyFile(p), 0, f.len);
  }
  out.Commit();
  Reindex();
}

}  // namespace hearth::resfw
