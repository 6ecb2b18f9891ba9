/*
 * Reads a regular file into memory in one go, checking its length against the caller's limit
 * before allocating.
 */
#include <filesystem>
#include <fstream>

#include "hearth/util/utility.h"

namespace hearth {

std::optional<std::vector<std::uint8_t>> Utility::GetFileBinary(const std::string& path,
                                                                std::int64_t size) {
  std::error_code ec;
  // A directory or a pipe has no length to check against `size`.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0 || length > size) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // A short read fails the stream, so a file that shrank after it was measured gives none instead
  // of a partly filled buffer.
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length)) return std::nullopt;
  return bytes;
}

}  // namespace hearth
