/*
 * Turns an argument list into one ordered list of items, in a single pass that stops at the first
 * problem. Options and positionals share that list, told apart by an empty name. The lookups scan
 * it on each call and keep no index.
 */
#include "common/command_line.h"

#include <algorithm>

namespace hearth::app {

std::vector<std::string> CommandLine::Positionals() const {
  std::vector<std::string> out;
  for (const Item& item : items)
    if (item.positional()) out.push_back(item.value);
  return out;
}

// The pointer leads into `items`, so it is valid only until they change or go away.
const std::string* CommandLine::Last(std::string_view name) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!it->positional() && it->name == name) return &it->value;
  return nullptr;
}

std::variant<CommandLine, CommandLineProblem> ParseCommandLine(std::span<const std::string> args,
                                                               std::span<const OptionSpec> specs,
                                                               bool dashDashEndsOptions) {
  using Kind = CommandLineProblem::Kind;
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      out.items.push_back({"", arg});
      continue;
    }
    if (arg == "--" && dashDashEndsOptions) {
      out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    std::string name = arg.substr(2);
    std::string value;
    // Only the first '=' splits: "--out=a=b" gives "out" and "a=b".
    const std::size_t eq = name.find('=');
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto option = std::find_if(specs.begin(), specs.end(),
                               [&](const OptionSpec& s) { return s.name == name; });
    if (option == specs.end()) return CommandLineProblem{Kind::kUnknownOption, name};
    if (!option->takesValue && inlineValue) return CommandLineProblem{Kind::kUnexpectedValue, name};
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return CommandLineProblem{Kind::kMissingValue, name};
      // The next argument is the value even if it starts with "--"; the increment keeps the loop
      // from reading it again.
      value = args[++i];
    }
    out.items.push_back({std::move(name), std::move(value)});
  }
  return out;
}

}  // namespace hearth::app
