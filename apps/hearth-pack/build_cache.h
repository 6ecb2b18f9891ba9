#pragma once
// The build cache that makes a rebuild into the same --out cheap. It lives in
// DIR/build-cache/, beside the published trees and never inside them, and records per source
// file its stat identity and content (SHA-256 and CRC-32), and per output file the stat
// identity it had when written and the key of what it holds (the content hash of its bytes'
// inputs, salted with the tool's version). A rebuild reads only sources whose identity changed
// and rewrites only outputs whose key or identity differ.
//
// What is never trusted: a cache file that is cut short, altered (it ends with the SHA-256 of
// its body) or written by another version of the tool is dropped whole; a source whose
// modification or change time is not older than the stamp taken when the recording build
// started is re-read, since it may have changed again within one tick of the file system's
// clock; an output whose identity changed since it was written is rewritten; an output that a
// build began to rewrite in place (see BeginInPlace) and did not record is never trusted again.
// Plain values; lookups are safe from many threads, changes are the building thread's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace hearth::pack {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256, fed piece by piece. One object per thread.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view text);
  // The digest; the object starts over.
  [[nodiscard]] Digest Final();

 private:
  void* ctx_;
};

// What stat says of a file; equal stamps mean the file was not touched in between.
struct FileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (following links); none when it cannot be stat'ed.
[[nodiscard]] std::optional<FileStamp> StampOf(const std::filesystem::path& path);
[[nodiscard]] std::optional<FileStamp> StampOfDescriptor(int fd);

// One listed file of a build: its source's stamp and content, and the stamps its copies in
// the two trees had when written (size -1: no copy there).
struct FileRecord {
  FileStamp source;
  Digest sha{};
  std::uint32_t crc = 0;
  FileStamp cdn, pkg;
};

struct OutputRecord {
  FileStamp stamp;
  Digest key{};
};

class BuildCache {
 public:
  // The cache of the last build into `outDir`, or an empty one. Also stamps the start of this
  // build (see above); throws std::system_error when the cache folder cannot be made.
  static BuildCache Open(const std::filesystem::path& outDir);

  // The last build's record of the listed file `name` when it was read from `source` too.
  // `position` is the file's place in the list, where it usually was last time as well.
  [[nodiscard]] std::optional<FileRecord> File(std::size_t position, std::string_view name,
                                               std::string_view source) const;
  // Whether the output `name` (relative to the output folder, for outputs other than the
  // listed files' copies) still holds what `key` describes, judged by its stamp `now`.
  [[nodiscard]] bool Holds(const std::string& name, const std::optional<FileStamp>& now,
                           const Digest& key) const;
  void RecordOutput(const std::string& name, const OutputRecord& r);
  // Whether the output `name` is still the file the last build wrote, whatever it holds.
  [[nodiscard]] bool Untouched(const std::string& name, const std::optional<FileStamp>& now) const;

  // Notes, durably and before the first byte changes, that the outputs `names` are about to
  // be rewritten in place: until Save records them anew, a later build does not trust them,
  // even when they kept their stamps (a crash, a failed build, one clock tick).
  void BeginInPlace(const std::vector<std::string>& names);

  // Readies File() for this build's list `names`: the last build's files are found by their
  // place in the list, and by name only when the lists differ.
  void Expect(const std::vector<std::string_view>& names);
  // The listed files of the last build that are not among `names`, this build's; then lets
  // go of the last build's file records, which are no longer looked up.
  [[nodiscard]] std::vector<std::string> TakeAbandonedFiles(
      const std::vector<std::string_view>& names);
  // Outputs other than the listed files' copies that the last build wrote and this one has
  // not recorded (relative to the output folder).
  [[nodiscard]] std::vector<std::string> AbandonedOutputs() const;

  // Writes this build's records: file i is named names[i], read from sources[i], and holds
  // records[i]; a source changed too recently to be judged by its stamp is recorded as
  // unknown, so that it is read again. Atomic; clears BeginInPlace's note; throws
  // std::system_error.
  void Save(const std::vector<std::string_view>& names,
            const std::vector<std::string_view>& sources,
            const std::vector<FileRecord>& records) const;

  // The salt of every output key: the tool's version and the cache's format.
  [[nodiscard]] static std::string_view ToolVersion();

 private:
  struct OldFile {
    std::string_view name, source;  // into body_
    std::size_t record;             // where its record starts in body_
  };

  std::filesystem::path dir_;
  std::int64_t startNs_ = 0;
  std::string body_;
  std::vector<OldFile> oldFiles_;
  std::unordered_map<std::string_view, std::size_t> index_;  // name -> oldFiles_
  bool aligned_ = false;  // Expect found this build's list to be the last one
  std::unordered_map<std::string, OutputRecord> oldOutputs_, newOutputs_;
};

}  // namespace hearth::pack
