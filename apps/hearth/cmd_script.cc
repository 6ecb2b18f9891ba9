// `hearth script FILE.lua [--frames N] [--seconds S] [--fps N] [--package DIR --data DIR]
// [--settings FILE] [--log-level error|warning|info] [-- ARGS...]`: runs a Lua file in the client's
// Lua machine on a real frame loop (hearth::RunScript); what follows `--` is the script's `arg`.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/arguments.h"
#include "hearth/script/script_host.h"

namespace hearth::app {
namespace {

template <class T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "hearth script: %s\n", message.c_str());
  std::fputs(
      "usage: hearth script FILE.lua [--frames N] [--seconds S] [--fps N] [--package DIR --data "
      "DIR] "
      "[--settings FILE] [--log-level error|warning|info] [-- ARGS...]\n",
      stderr);
  return 2;
}

}  // namespace

int RunScriptCommand(int argc, char** argv) {
  ScriptRunOptions options;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--") {
      options.args.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--frames" || arg == "--fps") {
      auto text = value();
      auto n = text ? ParseNumber<int>(*text) : std::nullopt;
      if (!n) return Fail(std::string(arg) + " needs a whole number");
      (arg == "--frames" ? options.frames : options.fps) = *n;
    } else if (arg == "--seconds") {
      auto text = value();
      auto s = text ? ParseNumber<double>(*text) : std::nullopt;
      if (!s) return Fail("--seconds needs a number");
      options.seconds = *s;
    } else if (arg == "--settings" || arg == "--data" || arg == "--package") {
      auto text = value();
      if (!text) return Fail(std::string(arg) + " needs a path");
      std::string& target = arg == "--settings" ? options.settingsFile
                            : arg == "--data"   ? options.dataDir
                                                : options.packageDir;
      target = std::string(*text);
    } else if (arg == "--log-level") {
      auto text = value();
      auto level = text ? client::ParseLogLevel(*text) : std::nullopt;
      if (!level) return Fail(client::kLogLevelError);
      options.stderrLevel = *level;
    } else if (arg.starts_with("--")) {
      return Fail("unknown option " + std::string(arg));
    } else if (options.file.empty()) {
      options.file = std::string(arg);
    } else {
      return Fail("one script file only");
    }
  }
  if (options.file.empty()) return Fail("no script file");
  return RunScript(options);
}

}  // namespace hearth::app
