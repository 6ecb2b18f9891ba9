#pragma once
// Version info ("version", "version.tmp", "version.base"): "key=value" lines with decimal
// int32 values, kept in the order keys were first added. Codec only; pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hearth/runtime/result.h"

namespace hearth::resfw {

class VersionInfo {
 public:
  // Replaces the value of an existing key in place, else appends the pair.
  void Set(std::string_view key, std::int32_t value);
  [[nodiscard]] std::optional<std::int32_t> Get(std::string_view key) const;
  // The value of `key`, or 0 when absent, as the update steps read versions.
  [[nodiscard]] std::int32_t ValueOr0(std::string_view key) const { return Get(key).value_or(0); }
  const std::vector<std::pair<std::string, std::int32_t>>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  std::size_t size() const { return pairs_.size(); }
  bool operator==(const VersionInfo&) const = default;

 private:
  std::vector<std::pair<std::string, std::int32_t>> pairs_;
};

struct VersionInfoParse {
  VersionInfo info;  // the pairs read before any stop
  // An error when a line has no "=" or a value that is not a decimal int32: what and which
  // line.
  Status status;
};

// Reading stops silently at the first line whose value part is empty, and with an error `status` at
// the first line without "=" or with a non-numeric value.
[[nodiscard]] VersionInfoParse ParseVersionInfo(std::string_view text);
[[nodiscard]] std::string VersionInfoText(const VersionInfo& info);

}  // namespace hearth::resfw
