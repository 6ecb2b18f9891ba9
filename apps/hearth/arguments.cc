/*
 * Sorts a subcommand's arguments into positionals and named values, and maps log level words to
 * the engine's log types.
 */
#include "hearth/arguments.h"

#include "common/command_line.h"

namespace hearth::client {

std::optional<Arguments> ParseArguments(CommandArgs args, const std::set<std::string>& known,
                                        std::string& error) {
  std::vector<app::OptionSpec> specs;
  for (const std::string& name : known) specs.push_back({name});
  auto parsed = app::ParseCommandLine(args, specs);
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) {
    // Any problem other than a missing value is worded as an unknown option.
    error = problem->kind == app::CommandLineProblem::Kind::kMissingValue
                ? "--" + problem->name + " needs a value"
                : "unknown option --" + problem->name;
    return std::nullopt;
  }
  Arguments out;
  // Positionals keep their order; assigning through the map lets "--fps 30 --fps 60" end as 60.
  for (auto& item : std::get<app::CommandLine>(parsed).items)
    if (item.positional())
      out.positional.push_back(item.value);
    else
      out.options[item.name] = item.value;
  return out;
}

std::optional<kiln::LogType> ParseLogLevel(std::string_view value) {
  if (value == "error") return kiln::LogType::Error;
  if (value == "warning") return kiln::LogType::Warning;
  // "info" is the engine's plain Log type. Matching is exact, so "Info" gives nullopt.
  if (value == "info") return kiln::LogType::Log;
  return std::nullopt;
}

}  // namespace hearth::client
