#pragma once
// Reads the key-value text format of the language files: UTF-8 lines ending at CR or LF, bytes
// below 0x20 skipped at the start of each line, "//" comment lines, "key = value" split at the
// first "=" with both sides trimmed, and "\n" (backslash, n) in a value turned into a line
// break. A line without "=", or with nothing before or after it, is ignored; a later key
// replaces an earlier one. A reader only borrows its bytes. Not thread-safe; use one per thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

using TextTable = std::map<std::string, std::string, std::less<>>;

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool canRead() const { return offset_ < bytes_.size(); }
  // The next line without its terminator, after skipping the control bytes that start it;
  // none at the end of the bytes.
  [[nodiscard]] std::optional<std::string_view> ReadLine();
  [[nodiscard]] TextTable ReadDictionary();

  // No file reads as an empty table.
  [[nodiscard]] static TextTable ReadDictionary(const std::optional<std::string>& bytes);

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

}  // namespace hearth
