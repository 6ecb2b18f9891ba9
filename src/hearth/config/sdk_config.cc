/*
 * Reads a key=value text file into a map and then copies the known keys into an EnvConfig.
 * Collecting comes first, so a malformed line met during the scan leaves the record untouched,
 * while a bad value met later keeps the fields already set. The debug flag goes to the callback,
 * which must be callable, and is not written here. Unknown keys are ignored.
 */
#include "hearth/config/sdk_config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "hearth/config/lenient_parse.h"

namespace hearth {
namespace {

// Splits at CR LF, LF or CR; a terminator at the very end does not start another line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      // Clearing after the move puts the string back into a known empty state for the next line.
      current.clear();
      // The LF of a CR LF pair is skipped, or it would add an empty line, which ReadSdkConfig
      // rejects for having no "=".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

void ReadSdkConfig(const std::string& desFileName, EnvConfig& config, kiln::Log& log,
                   const std::function<void(bool)>& outLogEnable) {
  std::error_code ec;
  // A missing file is not an error and is not logged; the ec overload keeps file-system errors
  // from throwing.
  if (!std::filesystem::is_regular_file(desFileName, ec)) return;
  const std::string error = "read sdkConfig.txt error:" + desFileName;
  std::ifstream in(desFileName, std::ios::binary);
  if (!in) {
    log.Error(error);
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // A UTF-8 byte order mark would otherwise become part of the first key, and the lookup of that
  // key would miss.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  std::map<std::string, std::string> values;
  for (const std::string& line : SplitLines(text)) {
    size_t first = line.find('=');
    if (first == std::string::npos) {
      log.Error(error);
      return;
    }
    // The value ends at a second "=", so a=b=c stores b under a.
    size_t second = line.find('=', first + 1);
    std::string value = line.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (value.empty()) break;
    // A repeated key keeps its last value.
    values[line.substr(0, first)] = std::move(value);
  }

  auto take = [&](const char* key) -> const std::string* {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  if (auto v = take("channel")) {
    log.Info("Channel: " + *v);
    config.channel = *v;
  }
  if (auto v = take("package")) {
    log.Info("Package: " + *v);
    // On failure the channel set above stays applied and the package keeps its old value.
    auto n = ParseInt32Lenient(*v);
    if (!n) {
      log.Error(error);
      return;
    }
    config.package = *n;
  }
  if (auto v = take("centerServerUrl")) {
    log.Info("CenterServerUrl: " + *v);
    config.centerServerUrl = *v;
  }
  if (auto v = take("resServerUrl")) {
    log.Info("ResServerUrl: " + *v);
    config.resServerUrl = *v;
  }
  if (auto v = take("uploadUrl")) {
    log.Info("UploadUrl: " + *v);
    config.uploadUrl = *v;
  }
  if (auto v = take("isDebug")) {
    log.Info("IsDebug: " + *v);
    auto b = ParseBoolLenient(*v);
    if (!b) {
      log.Error(error);
      return;
    }
    outLogEnable(*b);
  }
  if (auto v = take("otherParam")) config.otherParam = *v;
}

}  // namespace hearth
