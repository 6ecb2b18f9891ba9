// libFuzzer entry for the client's configuration sources. The first byte picks the source:
// 0 "sdkConfig.txt" (the rest is the file), 1 the central server's plain reply (the next
// byte is the record's enableHDR), 2 a reply wrapped in "signstr" (8 bytes of tick count,
// then the inner text), 3 an unwrap of arbitrary text (16 bytes of key, then the text).
//
// Checks: the file reader answers exactly what a model of the format answers (record, debug
// switch calls and log lines); a reply that logs an error leaves the record as it was; a
// wrapped reply unwraps to its inner text and has the same effect as that text sent plain;
// an unwrap agrees with a strict Base64 decoder and the cipher applied directly.

#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "hearth/config/client_config.h"
#include "hearth/config/sdk_config.h"
#include "hearth/util/common_hash.h"
#include "kiln/core/json_parse.h"
#include "kiln/core/log.h"

namespace {

using hearth::EnvConfig;

// Each case runs the client code on the input and compares the outcome with an answer worked out
// here, going through Fail on a mismatch; Fail aborts, which libFuzzer reports as a crash with the
// input that caused it. Records are compared through Fields and, in the file case, logs through
// the equality of Entry. The two reply cases start from StartRecord, so they know what an
// untouched record looks like. Captured stands in for the client's log, and the temporary file
// behind SdkPath is reused from one input to the next.
struct Entry {
  kiln::LogType type;
  std::string text;
  bool operator==(const Entry&) const = default;
};

// A log that keeps what is written to it instead of printing it.
struct Captured {
  kiln::Log log;
  std::vector<Entry> entries;
  // Declared last and so destroyed first, while the log and the entries its callback writes to
  // still exist.
  kiln::Log::Subscription subscription;
  Captured() {
    log.SetStderr(false);
    // The callback holds this, so a Captured must stay where it was built; a copy or move would
    // leave the callback writing to the old object. The text is copied out of its view, and the
    // second argument is dropped, so it plays no part in comparisons.
    subscription = log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
      entries.push_back({t, std::string(text)});
    });
  }
  bool HasError() const {
    for (const auto& e : entries)
      if (e.type == kiln::LogType::Error) return true;
    return false;
  }
};

// The tuple holds references, so it must not outlive the record. A field of EnvConfig that is not
// listed here is invisible to the record comparisons below.
auto Fields(const EnvConfig& c) {
  return std::tie(c.checkVersion, c.centerServerUrl, c.resServerUrl, c.uploadUrl, c.isDebug,
                  c.version, c.channel, c.package, c.otherParam, c.extraParam, c.enableHDR,
                  c.isOpenBugly);
}

void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// The directory is made on the first call and kept for the whole process; mkdtemp fills in the X
// characters in place, hence the writable array.
std::string& SdkPath() {
  static std::string path = [] {
    char dir[] = "/tmp/fuzz-config-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string p = std::string(dir) + "/sdkConfig.txt";
    // Static because atexit takes a plain function pointer, so the handler cannot capture. It is
    // built before the handler is registered, so it is destroyed only after the handler has run.
    static std::string cleanup = dir;
    std::atexit([] { std::filesystem::remove_all(cleanup); });
    return p;
  }();
  return path;
}

// The file format as documented: lines end at CR LF, LF or CR; a line without "=" aborts
// the whole read; an empty value ends the scan; the value stops at a second "=".
struct SdkModel {
  EnvConfig config;
  std::vector<Entry> log;
  std::vector<bool> debug;

  void Run(std::string text, const std::string& path) {
    const std::string error = "read sdkConfig.txt error:" + path;
    // One byte order mark is dropped; a second one would become part of the first key.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line break adds no empty line, but a blank line in between counts as a line without
    // "=". "a=1\n\nb=2" gives "a=1", "" and "b=2", and the second one aborts the read.
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      // At the last character compare sees a single character, finds no pair and steps by 1.
      // "\n\r" counts as two breaks.
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    std::map<std::string, std::string> values;
    for (const auto& line : lines) {
      auto eq = line.find('=');
      if (eq == std::string::npos) {
        // No field has been assigned yet, so this error leaves the whole record at its defaults,
        // even if earlier lines were good.
        log.push_back({kiln::LogType::Error, error});
        return;
      }
      std::string rest = line.substr(eq + 1);
      // "k=a=b" gives "a", while "k==b" gives an empty value and ends the scan there, so a
      // malformed line further down goes unnoticed.
      std::string value = rest.substr(0, rest.find('='));
      if (value.empty()) break;
      // A repeated key keeps its last value.
      values[line.substr(0, eq)] = value;
    }
    auto info = [&](const std::string& t) { log.push_back({kiln::LogType::Log, t}); };
    auto has = [&](const char* k) { return values.count(k) != 0; };
    // From here on the order of the blocks, not that of the file, sets the expected order of log
    // lines. Assignments made before a failing value stay in the record.
    if (has("channel")) info("Channel: " + values["channel"]), config.channel = values["channel"];
    if (has("package")) {
      const std::string& v = values["package"];
      info("Package: " + v);
      // Decimal int32 with optional surrounding white space and sign.
      std::size_t b = v.find_first_not_of(" \t\n\r\v\f"), e = v.find_last_not_of(" \t\n\r\v\f");
      // A value of white space alone becomes empty here and is refused below.
      std::string digits = b == std::string::npos ? "" : v.substr(b, e - b + 1);
      bool negative = false;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
      }
      long long n = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        // The size test comes before the next digit is added, so n stays under 4.3e10 and cannot
        // overflow. "2147483648" passes this loop and is refused by the range check below, while
        // "-2147483648" is accepted as INT32_MIN.
        if (c < '0' || c > '9' || n > (1LL << 32)) {
          ok = false;
          break;
        }
        n = n * 10 + (c - '0');
      }
      if (negative) n = -n;
      if (!ok || n < INT32_MIN || n > INT32_MAX) {
        // The Package line is already logged, so a bad number yields that line and then the error.
        // The channel stays set and the later keys are not applied.
        log.push_back({kiln::LogType::Error, error});
        return;
      }
      config.package = static_cast<std::int32_t>(n);
    }
    if (has("centerServerUrl"))
      info("CenterServerUrl: " + values["centerServerUrl"]),
          config.centerServerUrl = values["centerServerUrl"];
    if (has("resServerUrl"))
      info("ResServerUrl: " + values["resServerUrl"]), config.resServerUrl = values["resServerUrl"];
    if (has("uploadUrl"))
      info("UploadUrl: " + values["uploadUrl"]), config.uploadUrl = values["uploadUrl"];
    if (has("isDebug")) {
      const std::string& v = values["isDebug"];
      info("IsDebug: " + v);
      std::size_t b = v.find_first_not_of(" \t\n\r\v\f"), e = v.find_last_not_of(" \t\n\r\v\f");
      std::string word = b == std::string::npos ? "" : v.substr(b, e - b + 1);
      // The cast to unsigned char matters because tolower is undefined for negative values, which
      // bytes above 127 can be.
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (word != "true" && word != "false") {
        log.push_back({kiln::LogType::Error, error});
        return;
      }
      debug.push_back(word == "true");
    }
    // This key has no log line, unlike the others.
    if (has("otherParam")) config.otherParam = values["otherParam"];
  }
};

void SdkConfigCase(std::string_view text) {
  const std::string& path = SdkPath();
  {
    // The inner scope closes the stream, so the bytes are flushed before the reader opens the
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  Captured captured;
  EnvConfig config;
  std::vector<bool> debug;
  hearth::ReadSdkConfig(path, config, captured.log, [&](bool b) { debug.push_back(b); });
  SdkModel model;
  model.Run(std::string(text), path);
  if (Fields(config) != Fields(model.config)) Fail("sdkConfig record differs from the model");
  if (debug != model.debug) Fail("sdkConfig debug switch differs from the model");
  if (captured.entries != model.log) Fail("sdkConfig log differs from the model");
}

// What a reply that is applied without an error must leave in the URL fields: a member's
// string cleaned as documented, and no quote ever.
void CheckUrls(const EnvConfig& before, const EnvConfig& after, const std::string& applied) {
  rapidjson::Document d;
  // ParseJson yields a true value on failure, so text that is not a JSON object is not checked
  // here.
  if (kiln::ParseJson(applied, d) || !d.IsObject()) return;
  struct M {
    const char* name;
    const std::string& before;
    const std::string& after;
  };
  for (const M& m : {M{"center_url", before.centerServerUrl, after.centerServerUrl},
                     M{"cdn_url", before.resServerUrl, after.resServerUrl},
                     M{"upload_url", before.uploadUrl, after.uploadUrl}}) {
    if (!d.HasMember(m.name)) {
      if (m.after != m.before) Fail("a URL changed without its member");
      continue;
    }
    if (m.after.find('"') != std::string::npos) Fail("a quote survived in a URL");
    const auto& v = d[m.name];
    // For a member that is not a string only the quote check above applies; its exact text is not
    // modelled.
    if (v.IsString()) {
      // Every "\/" becomes "/" (left to right, not overlapping), then every quote goes.
      std::string s(v.GetString(), v.GetStringLength()), want;
      // The part already moved to want is not scanned again: two backslashes and a slash become
      // one backslash and a slash, and stay so.
      for (std::size_t at; (at = s.find("\\/")) != std::string::npos;) {
        want += s.substr(0, at) + "/";
        s.erase(0, at + 2);
      }
      want += s;
      // Quotes go last, so a backslash, a quote and a slash end up as "\/", which is not reduced
      // further.
      std::erase(want, '"');
      if (m.after != want) Fail("a URL string was not cleaned as documented");
    }
  }
}

// The three URLs differ and are not empty, so a cleared or swapped one shows up in a comparison.
EnvConfig StartRecord(std::int32_t enableHDR) {
  EnvConfig c;
  c.centerServerUrl = "http://center";
  c.resServerUrl = "http://cdn/";
  c.uploadUrl = "http://upload";
  c.extraParam = "before";
  c.enableHDR = enableHDR;
  return c;
}

void PlainReplyCase(std::string_view rest) {
  if (rest.empty()) return;
  // The remainder keeps the sign of the byte, so the range is -2 to 2: 0xFF gives -1 and 0x80,
  // which is -128, gives -2.
  const std::int32_t enableHDR = static_cast<std::int8_t>(rest[0]) % 3;
  const std::string body(rest.substr(1));
  const EnvConfig before = StartRecord(enableHDR);
  EnvConfig config = before;
  Captured captured;
  hearth::ApplyClientConfigReply(config, "", body, captured.log);
  if (captured.HasError()) {
    if (Fields(config) != Fields(before)) Fail("a refused reply changed the record");
    return;
  }
  bool unwrapped = false;
  rapidjson::Document d;
  if (!kiln::ParseJson(body, d) && enableHDR == 1 && d.IsObject() && d.HasMember("signstr"))
    unwrapped = true;
  // For an unwrapped reply the body is only the wrapper, so this comparison is skipped. The checks
  // below take extraParam as the text that was applied.
  if (!unwrapped && config.extraParam != body) Fail("extraParam is not the body");
  CheckUrls(before, config, config.extraParam);
  rapidjson::Document applied;
  // The switch is read from the record after the reply, so a value changed by the reply is the one
  // that counts.
  if (!kiln::ParseJson(config.extraParam, applied) && applied.IsObject() && config.enableHDR != 0 &&
      config.isOpenBugly)
    Fail("crash reports open under is_ts");
}

// A wrapped reply has the effect of its inner text sent plain to a record with the switch on.
void WrappedReplyCase(std::string_view rest) {
  if (rest.size() < 8) return;
  std::int64_t ticks = 0;
  // Copied because the input has no guaranteed alignment; all bit patterns are allowed, negative
  // tick counts included.
  std::memcpy(&ticks, rest.data(), 8);
  const std::string inner(rest.substr(8));
  const std::string wrapped = hearth::WrapCommonHashAt(inner, ticks);
  if (hearth::GetCommonHash(wrapped, true) != inner) Fail("unwrap does not undo wrap");

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("signstr");
  w.String(wrapped.c_str(), static_cast<rapidjson::SizeType>(wrapped.size()));
  w.EndObject();
  EnvConfig viaWrap = StartRecord(1);
  Captured a;
  hearth::ApplyClientConfigReply(viaWrap, "", buffer.GetString(), a.log);

  rapidjson::Document d;
  // With the switch on, an inner text that has its own "signstr" would be taken as a wrapper when
  // sent plain, so the two results could not be compared. The wrapped call above has still been
  // exercised.
  if (!kiln::ParseJson(inner, d) && d.IsObject() && d.HasMember("signstr")) return;
  EnvConfig viaPlain = StartRecord(1);
  Captured b;
  hearth::ApplyClientConfigReply(viaPlain, "", inner, b.log);
  if (Fields(viaWrap) != Fields(viaPlain)) Fail("a wrapped reply differs from it sent plain");
  if (a.HasError() != b.HasError()) Fail("a wrapped reply fails differently from it sent plain");
}

std::optional<std::string> StrictBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" count as padding; a third stays in the text and fails the alphabet lookup.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i + pad < text.size(); ++i) {
    auto at = kAlphabet.find(text[i]);
    if (at == std::string_view::npos) return std::nullopt;
    // Old bits fall off the top of acc harmlessly, since a byte is taken as soon as 8 bits are
    // waiting. For "QUI=" the values 16 and 20 make 1044, and 1044 >> 4 is 65, "A"; adding 8 makes
    // 66824, whose >> 2 ends in 66, "B". The two bits left over are dropped whatever they hold.
    acc = (acc << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The key must be 16 bytes, as it serves as both the AES-128 key and the initial vector.
std::optional<std::string> Decrypt(std::string_view data, std::string_view key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  auto k = reinterpret_cast<const unsigned char*>(key.data());
  // One block more than the input, the most room DecryptUpdate may need.
  std::string out(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto o = reinterpret_cast<unsigned char*>(out.data());
  // The final step writes after the n1 bytes already produced and checks the padding. It fails on
  // empty data or a length that is not a multiple of 16, and the result is then nullopt.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k) &&
            EVP_DecryptUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<int>(data.size())) &&
            EVP_DecryptFinal_ex(ctx, o + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

void UnwrapCase(std::string_view text) {
  std::optional<std::string> got;
  try {
    // Only CommonHashError counts as a refusal; another exception escapes and ends the run as a
    // crash.
    got = hearth::GetCommonHash(text, true);
  } catch (const hearth::CommonHashError&) {
  }
  std::optional<std::string> want;
  // With fewer than 16 bytes there is no whole key, so want stays empty and the client must refuse
  // the text as well.
  if (text.size() >= 16)
    if (auto bytes = StrictBase64(text.substr(16))) want = Decrypt(*bytes, text.substr(0, 16));
  if (got != want) Fail("unwrap differs from Base64 and the cipher applied directly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder gives each byte value a case, so 5 picks the plain reply just as 1 does.
  switch (data[0] % 4) {
    case 0:
      SdkConfigCase(rest);
      break;
    case 1:
      PlainReplyCase(rest);
      break;
    case 2:
      WrappedReplyCase(rest);
      break;
    case 3:
      UnwrapCase(rest);
      break;
  }
  return 0;
}
