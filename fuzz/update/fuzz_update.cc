// libFuzzer entry for the version-store readers. The first byte picks the reader, the rest is
// the file: 0 version list, 1 disk header, 2 version info, 3 extra list, 4 packed index. Each
// must parse or fail with FormatError (or an error text); whatever parses must write back to
// text or bytes that parse to the same records, and every name must pass or fail the
// safe-name check without crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "hearth/update/binary_io.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/safe_name.h"
#include "hearth/update/text_lines.h"
#include "hearth/update/version_info.h"
#include "hearth/update/version_list.h"

namespace {

using namespace hearth::resfw;

bool SameRecords(const std::vector<VFile>& a, const std::vector<VFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].len != b[i].len || a[i].hash != b[i].hash ||
        a[i].updateType != b[i].updateType)
      return false;
  return true;
}

void CheckNames(const std::vector<VFile>& files) {
  for (const auto& f : files)
    if (IsSafeRelativeName(f.name) != JoinUnder("/root", f.name).has_value()) std::abort();
}

void VersionListCase(std::span<const std::uint8_t> bytes) {
  VersionList list;
  try {
    list = ParseVersionList(bytes);
  } catch (const FormatError&) {
    return;
  }
  if (ParseVersionListVersion(bytes) != list.version) std::abort();
  CheckNames(list.entries);
  auto again = ParseVersionList(AsBytes(SerializeVersionList(list)));
  if (again.version != list.version || !SameRecords(again.entries, list.entries)) std::abort();
}

void DiskHeaderCase(std::span<const std::uint8_t> bytes) {
  // The header is read from a prefix of the disk; the input alone is the whole disk.
  const auto fileSize = static_cast<std::int64_t>(bytes.size());
  DiskHeader h;
  try {
    h = ParseDiskHeader(bytes, fileSize);
  } catch (const FormatError&) {
    return;
  }
  std::int64_t at = h.dataStart;
  for (const auto& e : h.entries) {
    if (e.offset != at || e.len < 0 || e.len > fileSize - at) std::abort();
    at += e.len;
  }
  if (at != h.dataStart + h.dataLength) std::abort();
  CheckNames(h.entries);
  auto header = SerializeDiskHeader(h.entries);
  auto again = ParseDiskHeader(AsBytes(header), static_cast<std::int64_t>(header.size()) + at);
  if (!SameRecords(again.entries, h.entries)) std::abort();
}

void VersionInfoCase(std::string_view text) {
  auto parsed = ParseVersionInfo(text);
  if (!parsed.status) return;
  // A key may itself start with a byte-order mark, which the writer cannot tell from one.
  if (!parsed.info.empty() && parsed.info.pairs()[0].first.starts_with(kUtf8Bom)) return;
  auto again = ParseVersionInfo(VersionInfoText(parsed.info));
  if (!again.status || !(again.info == parsed.info)) std::abort();
}

void ExtraListCase(std::string_view text) {
  ExtraList list;
  try {
    list = ParseExtraList(text);
  } catch (const FormatError&) {
    (void)ParseExtraListVersion(text);
    return;
  }
  if (ParseExtraListVersion(text) != list.version) std::abort();
  auto again = ParseExtraList(ExtraListText(list));
  if (again.version != list.version || again.files.size() != list.files.size()) std::abort();
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    if (again.files[i].name != list.files[i].name || again.files[i].size != list.files[i].size)
      std::abort();
    (void)IsSafeRelativeName(list.files[i].name);
  }
}

void PackedIndexCase(std::string_view text) {
  auto parsed = ParsePackedIndex(text);
  if (!parsed.status) return;
  auto again = ParsePackedIndex(PackedIndexText(parsed.entries));
  if (!again.status || again.entries.size() != parsed.entries.size()) std::abort();
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    const auto &a = parsed.entries[i], &b = again.entries[i];
    if (a.name != b.name || a.pack != b.pack || a.offset != b.offset || a.length != b.length)
      std::abort();
    (void)IsSafeRelativeName(a.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (data[0] % 5) {
    case 0:
      VersionListCase(bytes);
      break;
    case 1:
      DiskHeaderCase(bytes);
      break;
    case 2:
      VersionInfoCase(text);
      break;
    case 3:
      ExtraListCase(text);
      break;
    case 4:
      PackedIndexCase(text);
      break;
  }
  return 0;
}
