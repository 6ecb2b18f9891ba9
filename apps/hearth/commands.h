#pragma once
// The client's subcommands, each in its own cmd_<name>.cc. Each takes the arguments after
// its name and answers the process exit code.

#include <iosfwd>
#include <span>
#include <string>

namespace hearth::cli {
int RunMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);
}

namespace hearth::app {
int RunScriptCommand(int argc, char** argv);
}
