#pragma once
// File operations that report failures as text instead of raising them: each failure is
// logged as an error through the current runtime's log ("<message>, <src> to <dest>", or
// "<message>, <src>" for a single path) and the move, copy and delete operations answer the
// message. Nothing here throws.
//
// Main thread only (the log is).

#include <rapidjson/document.h>

#include <optional>
#include <string>

namespace hearth {

class FileTools {
 public:
  // Creates the directory part of the file path `fullPath` when it does not exist.
  static void CreateDirectory(const std::string& fullPath);

  // Moves `src` to `dest`, replacing `dest` and creating its directory. `dest` is left alone
  // when `src` is missing.
  [[nodiscard]] static std::optional<std::string> MoveFile(const std::string& src,
                                                           const std::string& dest);

  // Copies `src` to `dest`, replacing `dest` (never writing through it) and creating its
  // directory. Copying a file onto itself leaves it as it is.
  [[nodiscard]] static std::optional<std::string> CopyFile(const std::string& src,
                                                           const std::string& dest);

  // Copies every file of `src` into the existing directory `dest` (overwriting), then each
  // subdirectory, recursively, creating it under `dest` when missing. A failure stops only the
  // level it happens in. Links to directories are not followed.
  static void CopyDirectory(const std::string& src, const std::string& dest);

  // Deletes the file `src` when it exists.
  [[nodiscard]] static std::optional<std::string> DeleteFile(const std::string& src);

  // Writes `jd` to `path` pretty-printed; nothing for a null value.
  static void SaveJsonData(const rapidjson::Value* jd, const std::string& path);
};

}  // namespace hearth
