/*
 * Moves whole files between disk and memory through C stdio, turning each failure into a "path:
 * reason" message built from errno.
 */
#include "kiln/luamod/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kiln::luamod {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason(const char* path) {
  return std::string(path) + ": " + std::strerror(errno);
}

}  // namespace

bool ReadFileBytes(const char* path, std::string* out, std::string* error, bool* opened) {
  File file(std::fopen(path, "rb"));
  if (opened != nullptr) *opened = file != nullptr;
  if (!file) {
    *error = Reason(path);
    return false;
  }
  // Cleared only once the file is open, so a failed open leaves the caller's old contents.
  out->clear();
  char chunk[16384];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) out->append(chunk, n);
  // fread returns 0 at the end and on error alike; after an error `out` keeps the bytes read so
  // far.
  if (std::ferror(file.get())) {
    *error = Reason(path);
    return false;
  }
  return true;
}

bool WriteFileBytes(const char* path, const char* data, size_t size, std::string* error,
                    bool* opened) {
  File file(std::fopen(path, "wb"));
  if (opened != nullptr) *opened = file != nullptr;
  if (!file) {
    *error = Reason(path);
    return false;
  }
  if (std::fwrite(data, 1, size, file.get()) != size || std::fflush(file.get()) != 0) {
    *error = Reason(path);
    return false;
  }
  // Released first so the deleter cannot close it twice; closing by hand lets a late write error
  // be reported.
  if (std::fclose(file.release()) != 0) {
    *error = Reason(path);
    return false;
  }
  return true;
}

}  // namespace kiln::luamod
