#pragma once
// The fields of a URL-encoded form POST, kept in insertion order. A plain value type; not
// shared between threads.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiln {

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~), upper-case hex.
[[nodiscard]] std::string UrlEncode(std::string_view text);

class WebForm {
 public:
  void AddField(std::string name, std::string value);

  // "name=value&name2=value2", both sides encoded, in the order the fields were added.
  [[nodiscard]] std::string Encode() const;

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace kiln
