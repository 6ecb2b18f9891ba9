#include "hearth/update/version_info.h"

#include "hearth/update/text_lines.h"

namespace hearth::resfw {

void VersionInfo::Set(std::string_view key, std::int32_t value) {
  for (auto& [k, v] : pairs_)
    if (k == key) {
      v = value;
      return;
    }
  pairs_.emplace_back(std::string(key), value);
}

std::optional<std::int32_t> VersionInfo::Get(std::string_view key) const {
  for (const auto& [k, v] : pairs_)
    if (k == key) return v;
  return std::nullopt;
}

VersionInfoParse ParseVersionInfo(std::string_view text) {
  VersionInfoParse out;
  auto lines = SplitLines(SkipBom(text));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      out.status = Error{"line " + std::to_string(i + 1) + " has no \"=\""};
      return out;
    }
    std::string_view value = line.substr(eq + 1);
    value = value.substr(0, value.find('='));
    if (value.empty()) return out;
    auto number = ParseDecimal<std::int32_t>(value);
    if (!number) {
      out.status = Error{"line " + std::to_string(i + 1) + ": \"" + std::string(value) +
                         "\" is not a decimal int32"};
      return out;
    }
    out.info.Set(line.substr(0, eq), *number);
  }
  return out;
}

std::string VersionInfoText(const VersionInfo& info) {
  std::string out;
  for (const auto& [k, v] : info.pairs()) out += k + "=" + std::to_string(v) + "\n";
  return out;
}

}  // namespace hearth::resfw
