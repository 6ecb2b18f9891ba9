#pragma once
// The reply table of the reference game server, read from a small JSON file:
//
//   { "unmatched": "echo" | "ignore",
//     "replies": [ { "id": 1001, "send": [ {"id": 2001, "error": 0, "text": "hi"},
//                                          {"id": 2002, "hex": "00ff"},
//                                          {"echo": true},
//                                          {"raw": "ffffffff"} ],
//                    "close": false } ] }
//
// For a client message with id X the rule with "id" X sends its frames in order (none when
// "send" is empty or missing), then closes the connection when "close" is true. A frame's id
// defaults to X and its error code to 0; its body is "text" (UTF-8), "hex", the request body
// ("echo": true) or empty. "raw" sends the hex bytes verbatim, unframed (for fault tests).
// Messages without a rule are echoed unless "unmatched" is "ignore". Plain value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::serve {

struct ReplyFrame {
  std::optional<std::int32_t> id;  // none: the request's id
  std::int32_t error = 0;
  bool echo = false;
  bool raw = false;
  std::vector<std::uint8_t> bytes;  // body, or the raw bytes
};

struct ReplyRule {
  std::vector<ReplyFrame> send;
  bool close = false;
};

struct ReplyScript {
  std::map<std::int32_t, ReplyRule> rules;
  bool echoUnmatched = true;

  // Answers the error text and leaves `out` untouched when the text is not a valid script.
  [[nodiscard]] static std::optional<std::string> Parse(std::string_view json, ReplyScript& out);
  [[nodiscard]] static std::optional<std::string> ParseFile(const std::string& path,
                                                            ReplyScript& out);
};

}  // namespace hearth::serve
