// Version info "version".

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/file_io.h"
#include "hearth/update/version_info.h"

namespace hearth::pack {

std::string InspectVersion(const std::filesystem::path& path) {
  std::string text;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, text, ec)) throw std::runtime_error(ec.message());
  auto parsed = resfw::ParseVersionInfo(text);
  if (!parsed.status) throw std::runtime_error(parsed.status.error().message);
  JsonOut j;
  // The pairs get an object of their own, so a key in the file that happens to be called "kind"
  // cannot clash with the outer field.
  j.Begin().Field("kind", "version").BeginObject("pairs");
  for (const auto& [k, v] : parsed.info.pairs()) j.Field(k, v);
  return j.End().End().Text();
}

std::string VersionText(const ContentDescription& d) {
  resfw::VersionInfo v;
  v.Set("res", d.resVersion);
  v.Set("dll", d.dllVersion);
  v.Set("apkFlag", d.apkFlag);
  // The key itself depends on the flag: with apkFlag 3 the version is stored under "apk3", so both
  // entries must come from the same description.
  v.Set("apk" + std::to_string(d.apkFlag), d.apkVersion);
  return resfw::VersionInfoText(v);
}

}  // namespace hearth::pack
