/*
 * Remembers between builds what each source and output file looked like, so that unchanged ones
 * can be skipped. Open stamps the start of the build and loads the last cache, Expect prepares the
 * lookup, and File, Holds and Untouched answer from the old records while RecordOutput gathers new
 * ones. TakeAbandonedFiles releases the old file records, so File has nothing to find after it.
 * Save writes the new cache last and then removes the note of outputs being rewritten in place.
 * Any doubt about the stored cache leads to an empty one, which costs time but not correctness.
 */
#include "hearth-pack/build_cache.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "hearth/update/binary_io.h"
#include "hearth/update/file_io.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

constexpr std::string_view kMagic = "hearth-pack build cache";
constexpr const char* kCacheFile = "hearth-pack.cache";
constexpr const char* kStampFile = "started";
constexpr const char* kInPlaceFile = "rewriting";

// Times become one count of nanoseconds, so that stamps compare as plain integers: 2 s and 5 ns
// give 2'000'000'005.
FileStamp FromStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The cache's own layout: little-endian words and length-prefixed byte strings, read back
// with every length checked. Only this tool reads it, and only on the machine that wrote it.
class Out {
 public:
  template <class T>
  void Raw(const T& v) {
    // The value's bytes are copied as they lie in memory, which is only meaningful for trivially
    // copyable types.
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // A 32-bit length and then the bytes, without a terminator: "abc" takes 4 + 3 = 7 bytes.
  void Text(std::string_view t) {
    Raw(static_cast<std::uint32_t>(t.size()));
    bytes_.append(t);
  }
  // The order of the fields must match In::Stamp.
  void Stamp(const FileStamp& s) {
    Raw(s.dev), Raw(s.ino), Raw(s.size), Raw(s.mtimeNs), Raw(s.ctimeNs);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

class In {
 public:
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  template <class T>
  T Raw() {
    // The check must precede the copy, as memcpy itself knows no end. Copying into a local also
    // avoids reading through a misaligned pointer, since records start at arbitrary positions.
    Need(sizeof(T));
    T v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  // The answer is a view into the buffer, not a copy; it is good only as long as the buffer is
  // neither changed nor freed.
  std::string_view Text() {
    auto n = Raw<std::uint32_t>();
    Need(n);
    std::string_view t = bytes_.substr(pos_, n);
    pos_ += n;
    return t;
  }
  FileStamp Stamp() {
    FileStamp s;
    s.dev = Raw<std::uint64_t>();
    s.ino = Raw<std::uint64_t>();
    s.size = Raw<std::int64_t>();
    s.mtimeNs = Raw<std::int64_t>();
    s.ctimeNs = Raw<std::int64_t>();
    return s;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::size_t position() const { return pos_; }
  void Seek(std::size_t at) { pos_ = at; }
  std::size_t left() const { return bytes_.size() - pos_; }

 private:
  void Need(std::size_t n) const {
    // Compared with what is left instead of adding to pos_, so a huge length cannot wrap around.
    // This needs pos_ to be at most the size, which the reads keep and a caller of Seek must
    // respect.
    if (n > bytes_.size() - pos_) throw resfw::FormatError("the cache is cut short");
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Reads the fields in the order in which Save writes them; a change to one needs the same change
// to the other.
FileRecord ReadRecord(In& r) {
  FileRecord f;
  f.source = r.Stamp();
  f.sha = r.Raw<Digest>();
  f.crc = r.Raw<std::uint32_t>();
  f.cdn = r.Stamp();
  f.pkg = r.Stamp();
  return f;
}

// Written beside the target and renamed over it. Not flushed: a cache lost in a crash, or
// left half-written, fails its digest and only costs a full build.
void Replace(const fs::path& to, std::string_view bytes) {
  fs::path temp = to;
  temp += resfw::kAtomicSuffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed here so that a write error shows before the rename; a failed write then leaves the
    // target as it was. The enclosing block closes the stream before the file is renamed.
    if (!out.flush())
      throw std::system_error(errno, std::generic_category(), "cannot write " + temp.string());
  }
  fs::rename(temp, to);
}

Digest DigestOf(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.Final();
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot start SHA-256");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

void Sha256::Update(std::string_view text) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), text.data(), text.size());
}

// Starting the context again at the end lets the same object hash the next input without a new
// allocation. A digest of any length but 32 bytes counts as a failure.
Digest Sha256::Final() {
  Digest d;
  unsigned n = 0;
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  if (EVP_DigestFinal_ex(ctx, d.data(), &n) != 1 || n != d.size() ||
      EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return d;
}

std::optional<FileStamp> StampOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

// Asks about the open file itself, so the answer holds even if its path is renamed or replaced
// meanwhile.
std::optional<FileStamp> StampOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FromStat(st);
}

// Save stores this text and Open compares it, so changing it drops caches written before. The
// number at the end must change whenever the layout written by Save does.
std::string_view BuildCache::ToolVersion() {
  return "hearth-pack " HEARTH_PACK_VERSION " cache 1";
}

// Must run before any source is read: Save compares the sources' times with the start taken here.
// Each early return hands back a cache without old records, which the lookups treat like a first
// build.
BuildCache BuildCache::Open(const fs::path& outDir) {
  BuildCache c;
  c.dir_ = outDir / "build-cache";
  fs::create_directories(c.dir_);
  // The file system's own clock, which is what the sources' times come from.
  Replace(c.dir_ / kStampFile, ToolVersion());
  auto stamp = StampOf(c.dir_ / kStampFile);
  if (!stamp) throw std::system_error(errno, std::generic_category(), "cannot stamp the build");
  c.startNs_ = stamp->mtimeNs;

  std::error_code ec;
  if (!resfw::ReadFileBytes(c.dir_ / kCacheFile, c.body_, ec)) return c;
  const std::size_t n = Digest{}.size();
  if (c.body_.size() < n) return c;
  // The last 32 bytes are the digest of all that comes before them, and only that part is parsed.
  std::string_view body(c.body_.data(), c.body_.size() - n);
  Digest want = DigestOf(body);
  if (std::memcmp(want.data(), body.data() + body.size(), n) != 0) return c;
  try {
    In r(body);
    if (r.Text() != kMagic || r.Text() != ToolVersion()) return c;
    const auto count = r.Raw<std::uint64_t>();
    // Keeps a wrong count from asking for a huge vector. With 6400 bytes left, at most 100 files
    // pass; a real entry takes at least 8 + 156 = 164 bytes, so a sound cache is not refused.
    if (count > r.left() / 64) return c;
    std::vector<OldFile> files(count);
    for (auto& f : files) {
      f.name = r.Text();
      f.source = r.Text();
      // Only the position is kept. Reading the record here checks that it is complete and steps
      // over it; File decodes it when asked.
      f.record = r.position();
      (void)ReadRecord(r);
    }
    std::unordered_map<std::string, OutputRecord> outputs;
    for (auto i = r.Raw<std::uint64_t>(); i > 0; --i) {
      std::string name(r.Text());
      OutputRecord o;
      o.stamp = r.Stamp();
      o.key = r.Raw<Digest>();
      outputs.emplace(std::move(name), o);
    }
    if (!r.AtEnd()) return c;
    // Outputs a build began to rewrite in place and never recorded anew.
    std::string rewriting;
    if (resfw::ReadFileBytes(c.dir_ / kInPlaceFile, rewriting, ec)) {
      for (std::size_t at = 0; at < rewriting.size();) {
        // For "a\nb\n" this takes "a" from 0 to 1 and "b" from 2 to 3. Without a final newline,
        // min makes the last name end with the text.
        std::size_t end = std::min(rewriting.find('\n', at), rewriting.size());
        outputs.erase(rewriting.substr(at, end - at));
        at = end + 1;
      }
    }
    // Taken over only once everything has been read, so an error halfway leaves no partial records
    // behind.
    c.oldFiles_ = std::move(files);
    c.oldOutputs_ = std::move(outputs);
  } catch (const resfw::FormatError&) {
    c.index_.clear();
  }
  return c;
}

// Both lists must hold the same names in the same order to count as aligned. In that case the
// index by name is not built, which saves hashing each name on an unchanged list.
void BuildCache::Expect(const std::vector<std::string_view>& names) {
  bool aligned = names.size() == oldFiles_.size();
  for (std::size_t i = 0; aligned && i < names.size(); ++i) aligned = names[i] == oldFiles_[i].name;
  aligned_ = aligned;
  if (aligned) return;
  index_.reserve(oldFiles_.size());
  for (std::size_t i = 0; i < oldFiles_.size(); ++i) index_.emplace(oldFiles_[i].name, i);
}

std::optional<FileRecord> BuildCache::File(std::size_t position, std::string_view name,
                                           std::string_view source) const {
  const OldFile* f = nullptr;
  // The place is only a hint, so the name is checked as well. After one file is inserted at the
  // front, later places miss and the index finds them.
  if (position < oldFiles_.size() && oldFiles_[position].name == name) {
    f = &oldFiles_[position];
  } else {
    auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    f = &oldFiles_[it->second];
  }
  // The same name read from another source file says nothing about the new content, so it counts
  // as unknown.
  if (f->source != source) return std::nullopt;
  In r(std::string_view(body_).substr(0, body_.size() - Digest{}.size()));
  r.Seek(f->record);
  return ReadRecord(r);
}

// Needs all three: a record from the last build, an existing file with the same stamp, and the
// same key. A missing file arrives as an empty `now` and fails.
bool BuildCache::Holds(const std::string& name, const std::optional<FileStamp>& now,
                       const Digest& key) const {
  auto it = oldOutputs_.find(name);
  return it != oldOutputs_.end() && now && it->second.stamp == *now && it->second.key == key;
}

bool BuildCache::Untouched(const std::string& name, const std::optional<FileStamp>& now) const {
  auto it = oldOutputs_.find(name);
  return it != oldOutputs_.end() && now && it->second.stamp == *now;
}

void BuildCache::RecordOutput(const std::string& name, const OutputRecord& r) {
  newOutputs_.insert_or_assign(name, r);
}

// One name per line, as Open splits them, so a name must not contain a newline. The text holds
// only the names of this call, so pass them all at once.
void BuildCache::BeginInPlace(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += n + "\n";
  // Flushed, with its folder: the note must reach the device before the bytes it warns of.
  resfw::WriteFileAtomically(dir_ / kInPlaceFile, text);
}

std::vector<std::string> BuildCache::TakeAbandonedFiles(
    const std::vector<std::string_view>& names) {
  std::vector<std::string> out;
  // The same list as last time (Expect) leaves nothing behind.
  if (!aligned_ || names.size() != oldFiles_.size()) {
    // The result holds copies of the names, because the old names are views into body_, which is
    // freed below.
    std::unordered_set<std::string_view> now(names.begin(), names.end());
    for (const auto& f : oldFiles_)
      if (!now.contains(f.name)) out.emplace_back(f.name);
    std::sort(out.begin(), out.end());
  }
  // Swapped out: assigning {} would keep the capacity.
  decltype(index_)().swap(index_);
  std::vector<OldFile>().swap(oldFiles_);
  std::string().swap(body_);
  return out;
}

// Meaningful only after all outputs of this build went through RecordOutput; one not recorded yet
// would be listed as abandoned.
std::vector<std::string> BuildCache::AbandonedOutputs() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : oldOutputs_)
    if (!newOutputs_.contains(name)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

// The three lists run in parallel and must have the same length.
void BuildCache::Save(const std::vector<std::string_view>& names,
                      const std::vector<std::string_view>& sources,
                      const std::vector<FileRecord>& records) const {
  Out w;
  std::size_t size = 256 + records.size() * (8 + sizeof(FileRecord));
  for (std::size_t i = 0; i < records.size(); ++i) size += names[i].size() + sources[i].size();
  for (const auto& [name, _] : newOutputs_) size += name.size() + 4 + sizeof(OutputRecord);
  w.bytes().reserve(size);
  w.Text(kMagic);
  w.Text(ToolVersion());
  w.Raw(static_cast<std::uint64_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    FileRecord r = records[i];
    // With a start of 1000, a source changed at 999 keeps its stamp and one changed at 1000 loses
    // it. The empty stamp has size -1, which no existing file has, so the next build sees a
    // difference.
    if (r.source.mtimeNs >= startNs_ || r.source.ctimeNs >= startNs_) r.source = {};
    w.Text(names[i]);
    w.Text(sources[i]);
    w.Stamp(r.source);
    w.Raw(r.sha);
    w.Raw(r.crc);
    w.Stamp(r.cdn);
    w.Stamp(r.pkg);
  }
  // Sorted, so that the same build writes the same cache.
  std::vector<const std::pair<const std::string, OutputRecord>*> outputs;
  for (const auto& kv : newOutputs_) outputs.push_back(&kv);
  std::sort(outputs.begin(), outputs.end(), [](auto* a, auto* b) { return a->first < b->first; });
  w.Raw(static_cast<std::uint64_t>(outputs.size()));
  for (const auto* kv : outputs) {
    w.Text(kv->first);
    w.Stamp(kv->second.stamp);
    w.Raw(kv->second.key);
  }
  std::string& body = w.bytes();
  // Computed before the digest is appended, since Open hashes the body without its last 32 bytes.
  Digest d = DigestOf(body);
  body.append(reinterpret_cast<const char*>(d.data()), d.size());
  Replace(dir_ / kCacheFile, body);
  std::error_code ec;
  // Only after the new cache is in place. Removed earlier, a crash in between would leave the old
  // cache vouching for outputs that were already rewritten.
  fs::remove(dir_ / kInPlaceFile, ec);
}

}  // namespace hearth::pack
