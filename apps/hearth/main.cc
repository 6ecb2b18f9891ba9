// `hearth SUBCOMMAND ...`: the client's subcommands.

#include <cstdio>
#include <string_view>

namespace hearth::app {
int RunScriptCommand(int argc, char** argv);
}

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view usage;
};

constexpr Subcommand kSubcommands[] = {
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
