// The version list "ver".

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/file_io.h"
#include "hearth/update/version_list.h"

namespace hearth::pack {

std::string InspectVer(const std::filesystem::path& path) {
  std::string bytes;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, bytes, ec)) throw std::runtime_error(ec.message());
  // The result carries no status to test, so an exception from the parser goes straight to the
  // caller, which is how a reader reports a malformed file. The read failure above becomes an
  // exception for the same reason.
  auto list = resfw::ParseVersionList(resfw::AsBytes(bytes));
  JsonOut j;
  j.Begin().Field("kind", "ver").Field("version", list.version).BeginArray("entries");
  for (const auto& e : list.entries)
    j.Begin()
        .Field("name", e.name)
        .Field("len", e.len)
        .Field("hash", e.hash)
        .Field("updateType", e.updateType)
        .End();
  return j.EndArray().End().Text();
}

}  // namespace hearth::pack
