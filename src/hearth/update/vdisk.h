#pragma once
// The virtual disk "res": one file holding many bundle files back to back behind a header of
// VFile records. Load reads only the header; Update rebuilds the disk beside the old one and
// renames it into place, so a crash leaves either the old disk or the new one. Names that do
// not stay inside the disk's directory are skipped with an error log. Main thread only.

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/update/file_io.h"
#include "hearth/update/vfile.h"

namespace hearth::resfw {

class VDisk {
 public:
  // False (and nothing changed) when no file exists at `path`. Throws FormatError or
  // std::system_error when the header cannot be read.
  [[nodiscard]] bool Load(const std::string& path);

  // Rebuilds the disk at `dataPath` from `newFiles` (loose files beside it, deleted once the
  // new disk is in place) and the still-wanted entries `saveFiles` of the current disk.
  // Throws on a missing or wrong-length loose file or a missing old disk; the old disk is
  // then untouched. The in-memory disk is not reloaded.
  void Update(const std::string& dataPath, const std::vector<VFile>& newFiles,
              const std::vector<VFile>& saveFiles);

  // The entry named `path`; `hash` is not compared.
  [[nodiscard]] const VFile* GetFile(std::string_view path, std::string_view hash = {}) const;
  // Replaces an entry of the same name in the lookup and appends to the entry list.
  void AddFile(VFile file);
  // A new entry whose update type comes from the version store's updateTypeList, which must
  // hold `path` (std::out_of_range otherwise).
  void AddFile(const std::string& path, std::int64_t len, const std::string& hash);
  // Appends the whole file at `path` to `writer`; throws when it cannot be read.
  void WriteFile(const std::string& path, AtomicFile& writer);
  // Copies exactly `len` bytes of `stream`; throws when the stream ends first.
  void WriteStream(std::int64_t len, std::istream& stream, AtomicFile& writer);
  void Reindex();
  void Clear();
  // Rewrites the disk file `name` from the loose files in its directory, header first,
  // keeping the loose files.
  void Save();
  [[nodiscard]] bool Exists() const { return !_files.empty(); }
  const std::vector<VFile>& files() const { return _files; }

  std::string name;

 private:
  std::array<char, 4096> _buffers{};
  std::map<std::string, VFile, std::less<>> _data;
  std::vector<VFile> _files;
  std::int64_t _pos = 0;
  std::int64_t _len = 0;
};

}  // namespace hearth::resfw
