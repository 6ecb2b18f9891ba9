#pragma once
// The subcommands' reading of their arguments, over the programs' one command-line reader
// (common/command_line.h): positionals and "--name VALUE" / "--name=VALUE" options from a
// fixed set, the last of a repeated one kept. Plain value; single-threaded.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/commands.h"
#include "kiln/core/log.h"

namespace hearth::client {

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  [[nodiscard]] const std::string* Get(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  }
};

// Nullopt, with the reason in `error`, for an unknown option or one without its value.
[[nodiscard]] std::optional<Arguments> ParseArguments(CommandArgs args,
                                                      const std::set<std::string>& known,
                                                      std::string& error);

// The value of `--log-level`: "error", "warning" or "info"; nullopt for anything else.
[[nodiscard]] std::optional<kiln::LogType> ParseLogLevel(std::string_view value);
inline constexpr const char* kLogLevelError = "--log-level takes error, warning or info";

}  // namespace hearth::client
