/*
 * Reads the JSON reply table into a ReplyScript, strictly: an unknown key, a wrong type or a
 * repeated id ends the parse. Each step answers nullopt for success or an error text, which is
 * passed up unchanged and names the place, such as replies[0].send[2]. ParseFile loads the text
 * and hands it to Parse, which walks the rules and calls ParseFrame for each entry of "send".
 */
#include "hearth-serve/game/reply_script.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "kiln/core/json_parse.h"

namespace hearth::serve {
namespace {

// Pairs digits into bytes, with `high` holding the first digit of a pair, or -1 between pairs. For
// "a7" it holds 10, then pushes 10 << 4 | 7 = 167. Spaces are skipped anywhere, even inside a
// pair.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int d = digit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A digit without a partner fails the whole text: "0ff" gives 0x0f and leaves 15 waiting.
  if (high >= 0) return std::nullopt;
  return out;
}

// Fills `frame` key by key, so after an error it may be half filled and the caller must drop it.
// Keys that are absent leave the defaults of ReplyFrame.
std::optional<std::string> ParseFrame(const rapidjson::Value& v, const std::string& where,
                                      ReplyFrame& frame) {
  if (!v.IsObject()) return where + ": must be an object";
  // Counts the keys that supply a body, so that the check after the loop works in whatever order
  // they come. An "echo" of false does not count: it may stand beside "text", while "text" with
  // "hex" makes 2 and is refused.
  int bodies = 0;
  for (auto& m : v.GetObject()) {
    std::string_view key(m.name.GetString(), m.name.GetStringLength());
    if (key == "id" || key == "error") {
      if (!m.value.IsInt()) return where + "." + std::string(key) + ": must be a 32-bit integer";
      if (key == "id")
        frame.id = m.value.GetInt();
      else
        frame.error = m.value.GetInt();
    } else if (key == "text") {
      if (!m.value.IsString()) return where + ".text: must be a string";
      // Copied by length, so a NUL inside the text is kept.
      frame.bytes.assign(m.value.GetString(), m.value.GetString() + m.value.GetStringLength());
      ++bodies;
    } else if (key == "hex" || key == "raw") {
      if (!m.value.IsString()) return where + "." + std::string(key) + ": must be a string";
      auto bytes = FromHex({m.value.GetString(), m.value.GetStringLength()});
      if (!bytes) return where + "." + std::string(key) + ": not an even run of hex digits";
      frame.bytes = std::move(*bytes);
      frame.raw = key == "raw";
      ++bodies;
    } else if (key == "echo") {
      if (!m.value.IsBool()) return where + ".echo: must be true or false";
      frame.echo = m.value.GetBool();
      if (frame.echo) ++bodies;
    } else {
      return where + ": unknown key " + std::string(key);
    }
  }
  if (bodies > 1) return where + ": give at most one of text, hex, echo, raw";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplyScript::Parse(std::string_view json, ReplyScript& out) {
  rapidjson::Document doc;
  if (auto e = kiln::ParseJson(json, doc))
    return "reply script: not valid JSON: " + e->Located();
  if (!doc.IsObject()) return std::string("reply script: not a JSON object");
  ReplyScript script;
  for (auto& m : doc.GetObject()) {
    std::string_view key(m.name.GetString(), m.name.GetStringLength());
    if (key == "unmatched") {
      // A value that is not a string ends in the same error as an unknown mode.
      std::string_view mode = m.value.IsString() ? m.value.GetString() : "";
      if (mode != "echo" && mode != "ignore")
        return std::string("reply script: unmatched must be \"echo\" or \"ignore\"");
      script.echoUnmatched = mode == "echo";
    } else if (key == "replies") {
      if (!m.value.IsArray()) return std::string("reply script: replies must be an array");
      for (rapidjson::SizeType i = 0; i < m.value.Size(); ++i) {
        const auto& r = m.value[i];
        std::string where = "reply script: replies[" + std::to_string(i) + "]";
        // HasMember must come before r["id"], because rapidjson asserts on a missing member. IsInt
        // also refuses numbers beyond 32 bits, such as 2147483648.
        if (!r.IsObject() || !r.HasMember("id") || !r["id"].IsInt())
          return where + ": needs an integer id";
        ReplyRule rule;
        for (auto& f : r.GetObject()) {
          std::string_view name(f.name.GetString(), f.name.GetStringLength());
          if (name == "id") continue;
          if (name == "close") {
            if (!f.value.IsBool()) return where + ".close: must be true or false";
            rule.close = f.value.GetBool();
          } else if (name == "send") {
            if (!f.value.IsArray()) return where + ".send: must be an array";
            for (rapidjson::SizeType k = 0; k < f.value.Size(); ++k) {
              ReplyFrame frame;
              if (auto e =
                      ParseFrame(f.value[k], where + ".send[" + std::to_string(k) + "]", frame))
                return e;
              rule.send.push_back(std::move(frame));
            }
          } else {
            return where + ": unknown key " + std::string(name);
          }
        }
        // emplace does not overwrite, so a second rule for an id is reported instead of one of the
        // two being silently lost.
        if (!script.rules.emplace(r["id"].GetInt(), std::move(rule)).second)
          return where + ": id " + std::to_string(r["id"].GetInt()) + " appears twice";
      }
    } else {
      return "reply script: unknown key " + std::string(key);
    }
  }
  // The only write to `out`, reached once everything has passed, which keeps the caller's script
  // intact on failure.
  out = std::move(script);
  return std::nullopt;
}

std::optional<std::string> ReplyScript::ParseFile(const std::string& path, ReplyScript& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "reply script: cannot read " + path;
  std::stringstream text;
  text << in.rdbuf();
  auto error = Parse(text.str(), out);
  if (error) return *error + " (" + path + ")";
  return std::nullopt;
}

}  // namespace hearth::serve
