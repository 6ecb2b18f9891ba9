#include "hearth/demo_tree.h"

#include <fstream>
#include <system_error>

namespace hearth::client {

bool WriteDemoTree(const std::filesystem::path& dir, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A tree left by an earlier run may hold files the embedded one no longer has.
  fs::remove_all(dir, ec);
  if (ec) {
    error = "cannot replace " + dir.string() + ": " + ec.message();
    return false;
  }
  for (const EmbeddedFile& file : DemoFiles()) {
    const fs::path path = dir / fs::path(file.path);
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + path.string();
      return false;
    }
  }
  return true;
}

}  // namespace hearth::client
