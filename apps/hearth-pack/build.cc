#include "hearth-pack/build.h"

#include <fstream>

#include "hearth-pack/build_bundles.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

resfw::VFile Describe(const ContentFile& f) {
  std::ifstream in(f.source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + f.source.string());
  auto len = static_cast<std::int64_t>(fs::file_size(f.source));
  return {f.name, len, resfw::HashUtility::GetCRC32Hash(in),
          static_cast<std::int32_t>(f.updateType)};
}

void CopyTo(const ContentFile& f, const fs::path& root, int& count) {
  fs::path to = root / f.name;
  fs::create_directories(to.parent_path());
  fs::copy_file(f.source, to, fs::copy_options::overwrite_existing);
  ++count;
}

}  // namespace

BuildReport BuildContent(const ContentDescription& description, const fs::path& outDir) {
  BuildReport report;
  // Built bundles and manifests ship like any other listed file.
  ContentDescription d = description;
  for (auto& f : BuildBundles(description, outDir / "bundles")) d.files.push_back(std::move(f));
  const fs::path cdn = outDir / "cdn" / d.platform;
  const fs::path pkg = outDir / "package";
  fs::create_directories(cdn);
  fs::create_directories(pkg);

  std::vector<resfw::VFile> entries;
  std::vector<const ContentFile*> packed, onDisk, loose;
  for (const auto& f : d.files) {
    entries.push_back(Describe(f));
    if (f.updateType != resfw::UpdateType::builtIn) continue;
    if (d.packedResources && f.name.ends_with(".kiln3d"))
      packed.push_back(&f);
    else if (d.virtualDisk)
      onDisk.push_back(&f);
    else
      loose.push_back(&f);
  }

  // Entry 0 of every list is the disk; without one it is an empty "res".
  resfw::VFile disk{"res", 0, resfw::HashUtility::GetCRC32Hash(std::string_view{}), 0};
  if (d.virtualDisk) {
    disk = WriteRes(onDisk, entries, cdn / "res");
    fs::copy_file(cdn / "res", pkg / "res", fs::copy_options::overwrite_existing);
    report.files += 2;
  }
  for (const fs::path& root : {cdn, pkg}) {
    WriteVer(d, disk, entries, root / "ver");
    WriteVersion(d, root / "version");
    report.files += 2;
  }
  for (const auto& f : d.files) CopyTo(f, cdn, report.files);
  for (const auto* f : loose) CopyTo(*f, pkg, report.files);
  if (d.packedResources) {
    WriteIndex(packed, pkg);
    report.files += resfw::ResNum + 1;
  }
  if (d.extra) {
    for (auto& f : d.extra->files)
      if (!f.assets.empty()) f.source = BuildExtraBundle(d.extra->package, f, outDir / "bundles");
    // The package holds the files its extra list names: the client seeds its list from the
    // package's and fetches only files whose size changed, so a listed file missing from the
    // package would never arrive.
    WriteExtra(*d.extra, cdn, true);
    WriteExtra(*d.extra, pkg, true);
    report.files += 2 * static_cast<int>(d.extra->files.size()) + 2;
  }
  resfw::WriteFileAtomically(pkg / "settings.json", SettingsToJson(d.settings));
  // `hearth run` takes the platform from here, so the client asks for this content by default.
  resfw::WriteFileAtomically(pkg / "platform", d.platform + "\n");
  report.files += 2;
  if (d.startSceneJson) {
    resfw::WriteFileAtomically(pkg / "start.scene.json", *d.startSceneJson);
    ++report.files;
  }
  if (!d.sdkConfig.empty()) {
    std::string text;
    for (const auto& [k, v] : d.sdkConfig) text += k + "=" + v + "\n";
    resfw::WriteFileAtomically(pkg / "sdkConfig.txt", text);
    ++report.files;
  }
  return report;
}

}  // namespace hearth::pack
