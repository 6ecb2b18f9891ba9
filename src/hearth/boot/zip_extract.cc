/*
 * Unpacks a zip archive into a directory, entry by entry. Each name is checked before anything is
 * written, then the entry is wrapped in a stream buffer and passed to the same copy routine that
 * serves ordinary streams. Problems with a single entry do not stop the loop; only an archive that
 * cannot be opened ends the extraction early.
 */
#include "hearth/boot/zip_extract.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>

#include "hearth/util/safe_path.h"

namespace hearth {
namespace {

// zip_discard closes the archive without writing anything back, which fits the read-only open.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An input stream over one archive entry, so CopyTo sees the entry like any stream.
class ZipEntryBuf : public std::streambuf {
 public:
  explicit ZipEntryBuf(zip_file_t* file) : file_(file) {}
  bool failed() const { return failed_; }

 protected:
  // Refills the buffer with up to 1024 bytes. The end of the entry and a read error both look like
  // end of file to the stream, so failed_ records which of the two it was.
  int_type underflow() override {
    zip_int64_t n = zip_fread(file_, buffer_, sizeof buffer_);
    if (n < 0) failed_ = true;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    // to_int_type keeps a 0xFF byte from being mistaken for the end-of-file value where char is
    // signed.
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  zip_file_t* file_;
  char buffer_[1024];
  bool failed_ = false;
};

}  // namespace

bool CopyTo(std::istream& input, const std::string& outFile, kiln::Log& log) {
  std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
  if (!out) {
    log.Exception("IOException: Could not create file \"" + outFile + "\"");
    return false;
  }
  char chunk[1024];
  while (input) {
    input.read(chunk, sizeof chunk);
    std::streamsize n = input.gcount();
    // gcount counts a short last read too: 2500 bytes are written as 1024, 1024 and 452. With
    // exactly 2048 bytes the third read brings nothing and the loop ends here.
    if (n <= 0) break;
    if (!out.write(chunk, n)) {
      log.Exception("IOException: Could not write file \"" + outFile + "\"");
      return false;
    }
  }
  // Buffered bytes may first reach the disk here, so a full disk can show up only at this point.
  if (!out.flush()) {
    log.Exception("IOException: Could not write file \"" + outFile + "\"");
    return false;
  }
  return true;
}

bool UnZipFile(const std::string& sourcePath, const std::string& outPath, kiln::Log& log) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(sourcePath.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    log.Error("UnZipFile error: " + sourcePath + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), zip_uint64_t(i), 0);
    if (!raw) continue;
    std::string name = raw;
    bool isDir = name.ends_with('/');
    // The trailing slash is dropped for the checks only: "a/b/" is tested as "a/b".
    std::string relative = isDir ? name.substr(0, name.size() - 1) : name;
    if (!IsSafeRelativePath(relative)) {
      log.Error("UnZipFile skips an entry outside the target directory: " + name);
      continue;
    }
    // The parts are joined without a separator, so outPath must end in one: "data" and "x.txt"
    // would give "datax.txt".
    std::string target = outPath + name;
    if (auto why = JoinedPathProblem(outPath, outPath + relative)) {
      log.Error("UnZipFile skips an entry that cannot be stored: " + name.substr(0, 64) + ": " +
                *why);
      continue;
    }
    std::error_code ec;
    if (isDir) {
      std::filesystem::create_directories(target, ec);
      continue;
    }
    // Archives need not hold an entry for every directory: a file makes its own.
    if (auto parent = std::filesystem::path(target).parent_path(); !parent.empty())
      std::filesystem::create_directories(parent, ec);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
    if (!file) {
      log.Error("UnZipFile cannot read entry " + name + " of " + sourcePath);
      continue;
    }
    // The buffer borrows the entry handle, which is declared earlier and therefore closed after
    // the buffer and stream are gone.
    ZipEntryBuf buffer(file.get());
    std::istream in(&buffer);
    bool copied = CopyTo(in, target, log);
    // CopyTo sees a damaged entry as one that merely ended early and answers true, so the buffer
    // has to be asked as well.
    if (copied && buffer.failed())
      log.Error("UnZipFile entry " + name + " of " + sourcePath + " is damaged");
    // A partly written entry would later be read as a whole file; better absent.
    if (!copied || buffer.failed()) {
      std::filesystem::remove(target, ec);
      if (ec) log.Error("UnZipFile cannot remove the partial " + target + ": " + ec.message());
    }
  }
  // True says that the archive was opened and walked through, not that every entry was stored.
  return true;
}

}  // namespace hearth
