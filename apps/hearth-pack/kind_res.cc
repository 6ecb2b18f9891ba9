// The virtual disk "res": its reader. build.cc writes it, each file streamed into place.

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/version_list.h"

namespace hearth::pack {

// Prints the header's entries only; the file contents that follow the header are not part of the
// output.
std::string InspectRes(const std::filesystem::path& path) {
  auto header = resfw::ReadDiskHeaderFile(path.string());
  JsonOut j;
  j.Begin().Field("kind", "res").BeginArray("entries");
  for (const auto& e : header.entries)
    j.Begin()
        .Field("name", e.name)
        .Field("len", e.len)
        .Field("hash", e.hash)
        .Field("updateType", e.updateType)
        .Field("offset", e.offset)
        .End();
  return j.EndArray().End().Text();
}

}  // namespace hearth::pack
