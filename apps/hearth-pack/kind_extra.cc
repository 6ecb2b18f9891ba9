// The extra list "extra/<package>/extra_version" and its files.

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/file_io.h"

namespace hearth::pack {

std::string InspectExtra(const std::filesystem::path& path) {
  std::string text;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, text, ec)) throw std::runtime_error(ec.message());
  auto list = resfw::ParseExtraList(text);
  JsonOut j;
  j.Begin().Field("kind", "extra").Field("version", list.version).BeginArray("files");
  for (const auto& f : list.files) j.Begin().Field("name", f.name).Field("size", f.size).End();
  return j.EndArray().End().Text();
}

// The list is written after the copies, so a copy that throws leaves no new list naming files that
// never arrived.
void WriteExtra(const ContentExtra& x, const std::filesystem::path& root, bool withFiles) {
  resfw::ExtraList list{x.version, {}};
  for (const auto& f : x.files) {
    // The size comes from the source file, so it is known even when nothing is copied; a missing
    // source throws here.
    auto size = static_cast<std::int64_t>(std::filesystem::file_size(f.source));
    list.files.push_back({f.name, size});
    // Without files, the list still receives every name and size.
    if (!withFiles) continue;
    auto to = root / resfw::ExtraFilePath(x.package, f.name);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(f.source, to, std::filesystem::copy_options::overwrite_existing);
  }
  auto to = root / resfw::ExtraListPath(x.package);
  // Needed although the loop also creates directories: with no files, or with withFiles false, the
  // loop has created none.
  std::filesystem::create_directories(to.parent_path());
  resfw::WriteFileAtomically(to, resfw::ExtraListText(list));
}

}  // namespace hearth::pack
