#pragma once
// The one reader of the three programs' command lines: positionals, "--name VALUE" and
// "--name=VALUE" options, flags without a value, and "--" after which the rest is left alone.
// A program keeps its own wording: a problem comes back as its kind and the option's name, and
// the caller says it in its texts. Plain values; no shared state.
//
//   const app::OptionSpec specs[] = {{"out"}, {"no-check", false}};
//   auto parsed = app::ParseCommandLine(args, specs);
//   if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) ...

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hearth::app {

struct OptionSpec {
  std::string_view name;  // without the leading "--"
  bool takesValue = true;
};

struct CommandLine {
  struct Item {
    std::string name;   // the option without "--"; empty for a positional
    std::string value;  // the option's value ("" for a flag), or the positional itself
    bool positional() const { return name.empty(); }
  };
  std::vector<Item> items;        // in the order given
  std::vector<std::string> rest;  // what follows "--" (with `dashDashEndsOptions`)

  [[nodiscard]] std::vector<std::string> Positionals() const;
  // The value given last for the option; null when it was not given.
  [[nodiscard]] const std::string* Last(std::string_view name) const;
  [[nodiscard]] bool Has(std::string_view name) const { return Last(name) != nullptr; }
};

struct CommandLineProblem {
  enum class Kind {
    kUnknownOption,    // "--name" is none of the specs (`name` as given, "" for a bare "--")
    kMissingValue,     // the option is the last argument
    kUnexpectedValue,  // "--flag=VALUE"
  };
  Kind kind;
  std::string name;  // without "--"
};

// Anything not starting with "--" is a positional (also "-h" and "-"). With
// `dashDashEndsOptions` a bare "--" ends the options and everything after it goes to `rest`;
// without, it is an unknown option.
[[nodiscard]] std::variant<CommandLine, CommandLineProblem> ParseCommandLine(
    std::span<const std::string> args, std::span<const OptionSpec> specs,
    bool dashDashEndsOptions = false);

}  // namespace hearth::app
