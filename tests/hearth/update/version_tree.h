#pragma once
// Content trees for the update tests: a package root or a content server holding "version",
// "ver", the disk "res" and the loose files, all built from one list of files.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hearth/update/hash_utility.h"
#include "hearth/update/version_list.h"
#include "hearth/update/vfile.h"

namespace hearth::test::tree {

namespace fs = std::filesystem;
using resfw::HashUtility;
using resfw::UpdateType;
using resfw::VFile;

struct File {
  std::string name, content;
};

inline void Write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}
inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline std::string Version(int res, int dll, int apk, int updateStep = -1) {
  std::string t = "res=" + std::to_string(res) + "\ndll=" + std::to_string(dll) +
                  "\napkFlag=0\napk0=" + std::to_string(apk) + "\n";
  if (updateStep >= 0) t += "updateStep=" + std::to_string(updateStep) + "\n";
  return t;
}
inline VFile Entry(const File& f, UpdateType type = UpdateType::update) {
  return {f.name, static_cast<std::int64_t>(f.content.size()), HashUtility::GetCRC32Hash(f.content),
          static_cast<std::int32_t>(type)};
}
inline std::string Disk(const std::vector<File>& files) {
  std::vector<VFile> entries;
  std::string data;
  for (const auto& f : files) {
    entries.push_back(Entry(f));
    data += f.content;
  }
  return resfw::SerializeDiskHeader(entries) + data;
}
inline std::string List(const std::vector<File>& files) {
  std::vector<VFile> entries{Entry({"res", Disk(files)}, UpdateType::builtIn)};
  for (const auto& f : files) entries.push_back(Entry(f));
  return resfw::SerializeVersionList({1, entries});
}
// A tree (package root or content server) holding "version", "ver", "res" and the files.
inline void Tree(const fs::path& root, const std::string& version, const std::vector<File>& files) {
  Write(root / "version", version);
  Write(root / "ver", List(files));
  Write(root / "res", Disk(files));
  for (const auto& f : files) Write(root / f.name, f.content);
}

}  // namespace hearth::test::tree
