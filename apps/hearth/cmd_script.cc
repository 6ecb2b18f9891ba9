// `hearth script FILE.lua [--frames N] [--seconds S] [--fps N] [--package DIR --data DIR]
// [--settings FILE] [--log-level error|warning|info] [-- ARGS...]`: runs a Lua file in the client's
// Lua machine on a real frame loop (hearth::RunScript); what follows `--` is the script's `arg`.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "hearth/arguments.h"
#include "hearth/script/script_host.h"

namespace hearth::app {
namespace {

// The whole text must be one non-negative number. "30" gives 30, while "30x", "-1", an empty text
// and a value too large for T give nullopt, since from_chars must succeed and stop exactly at the
// end.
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
  static constexpr OptionSpec kSpecs[] = {{"frames"}, {"fps"},     {"seconds"},  {"settings"},
                                          {"data"},   {"package"}, {"log-level"}};
  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = ParseCommandLine(args, kSpecs, /*dashDashEndsOptions=*/true);
  if (auto* problem = std::get_if<CommandLineProblem>(&parsed)) {
    const std::string name = "--" + problem->name;
    if (problem->kind != CommandLineProblem::Kind::kMissingValue)
      return Fail("unknown option " + name);
    if (name == "--frames" || name == "--fps") return Fail(name + " needs a whole number");
    if (name == "--seconds") return Fail("--seconds needs a number");
    if (name == "--log-level") return Fail(client::kLogLevelError);
    return Fail(name + " needs a path");
  }
  ScriptRunOptions options;
  options.args = std::get<CommandLine>(parsed).rest;
  for (const auto& [name, value] : std::get<CommandLine>(parsed).items) {
    if (name == "frames" || name == "fps") {
      auto n = ParseNumber<int>(value);
      if (!n) return Fail("--" + name + " needs a whole number");
      (name == "frames" ? options.frames : options.fps) = *n;
    } else if (name == "seconds") {
      auto s = ParseNumber<double>(value);
      if (!s) return Fail("--seconds needs a number");
      options.seconds = *s;
    } else if (name == "settings" || name == "data" || name == "package") {
      std::string& target = name == "settings" ? options.settingsFile
                            : name == "data"   ? options.dataDir
                                               : options.packageDir;
      target = value;
    } else if (name == "log-level") {
      auto level = client::ParseLogLevel(value);
      if (!level) return Fail(client::kLogLevelError);
      options.stderrLevel = *level;
    } else if (options.file.empty()) {
      options.file = value;
    } else {
      return Fail("one script file only");
    }
  }
  if (options.file.empty()) return Fail("no script file");
  return RunScript(options);
}

}  // namespace hearth::app
