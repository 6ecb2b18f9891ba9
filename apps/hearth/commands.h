#pragma once
// The subcommands of the `hearth` client. Each lives in its own cmd_<name>.cc and takes the
// arguments after its name; main.cc dispatches by name through `Commands()`. A command
// answers the process exit status: 0 success, 1 failure, 2 a usage error.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace hearth::client {

using CommandArgs = std::span<const std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;  // the arguments, e.g. "CDN_URL --data DIR"
  std::string_view summary;
  int (*run)(CommandArgs args);
};

// Every subcommand, in the order the help lists them.
[[nodiscard]] std::span<const Command> Commands();

int Fetch(CommandArgs args);
int Verify(CommandArgs args);
int Run(CommandArgs args);
int Script(CommandArgs args);
int Demo(CommandArgs args);
int New(CommandArgs args);

}  // namespace hearth::client

namespace hearth::cli {
// `hearth run`, writing its report to `out` and its errors to `err`.
int RunMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);
}  // namespace hearth::cli

namespace hearth::app {
int RunScriptCommand(int argc, char** argv);
}
