// `hearth SUBCOMMAND ...`: the client's subcommands.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/commands.h"

namespace {

int RunCommand(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return hearth::cli::RunMain(args, std::cout, std::cerr);
}

struct Subcommand {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view usage;
};

constexpr Subcommand kSubcommands[] = {
    {"run", RunCommand,
     "run --package DIR --data DIR [--frames N] [--seconds S] [--fps N] [--platform NAME]\n"
     "             [--set Field=value]... [--settings FILE] [--log FILE]"},
    {"script", hearth::app::RunScriptCommand,
     "script FILE.lua [--frames N] [--seconds S] [--fps N] [--settings FILE] [--data DIR]"},
};

int Usage() {
  std::fputs("usage:\n", stderr);
  for (const auto& c : kSubcommands)
    std::fprintf(stderr, "  hearth %.*s\n", int(c.usage.size()), c.usage.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const auto& c : kSubcommands)
    if (c.name == argv[1]) return c.run(argc - 2, argv + 2);
  return Usage();
}
