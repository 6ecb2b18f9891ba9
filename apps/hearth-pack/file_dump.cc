/*
 * Turns one content file into a line of JSON by picking an entry from a fixed table of kinds and
 * calling that entry's reader. The kind is either given by the caller or worked out from the base
 * name, and both routes end in the same lookup by name. Readers report trouble by throwing, and
 * the catch around the call turns that into the error string, prefixed with the kind.
 */
#include "hearth-pack/file_dump.h"

#include <filesystem>

#include "hearth-pack/kinds.h"
#include "hearth/update/hash_utility.h"

namespace hearth::pack {
namespace {

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

const std::vector<FileKind>& FileKinds() {
  // Built on the first call and kept for the life of the program, so pointers into it stay valid.
  // The index matcher hashes its name at each call instead of storing it. The last two matchers
  // answer false, so those kinds are reached only when asked for by name.
  static const std::vector<FileKind> kinds = {
      {"ver",
       [](std::string_view n) {
         return IsOneOf(n, {"ver", "ver.tmp", "ver.base"});
       },
       InspectVer},
      {"res", [](std::string_view n) { return n == "res"; }, InspectRes},
      {"version",
       [](std::string_view n) {
         return IsOneOf(n, {"version", "version.tmp", "version.base"});
       },
       InspectVersion},
      {"extra",
       [](std::string_view n) {
         return IsOneOf(n, {"extra_version", "extra_version.tmp"});
       },
       InspectExtra},
      {"index", [](std::string_view n) { return n == resfw::HashUtility::GetHashName("index"); },
       InspectIndex},
      {"bundle", [](std::string_view n) { return n.ends_with(".kiln3d"); }, InspectBundle},
      {"nrbf", [](std::string_view) { return false; }, InspectNrbf},
      {"manifest", [](std::string_view) { return false; }, InspectManifest},
  };
  return kinds;
}

std::optional<std::string> DetectKind(const std::string& path) {
  std::string base = std::filesystem::path(path).filename().string();
  for (const auto& k : FileKinds())
    if (k.matches(base)) return std::string(k.name);
  return std::nullopt;
}

bool InspectFile(const std::string& path, const std::optional<std::string>& kind, std::string& json,
                 std::string& error) {
  auto name = kind ? kind : DetectKind(path);
  if (!name) {
    error =
        "cannot tell the kind of this file; use --as "
        "ver|res|version|extra|index|bundle|nrbf|manifest";
    return false;
  }
  const FileKind* found = nullptr;
  for (const auto& k : FileKinds())
    if (k.name == *name) found = &k;
  if (!found) {
    error = "unknown kind \"" + *name + "\"";
    return false;
  }
  std::error_code ec;
  // With an error code this answers false instead of throwing, so a directory or an unreadable
  // path ends in the same message as a missing file.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no such file";
    return false;
  }
  try {
    json = found->inspect(path);
    return true;
  } catch (const std::exception& e) {
    error = std::string(found->name) + ": " + e.what();
    return false;
  }
}

}  // namespace hearth::pack
