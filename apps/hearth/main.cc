// hearth: the client. `hearth <command> [arguments]`; `hearth help` lists the commands.

#include <cstdio>
#include <string>
#include <vector>

#include "hearth/commands.h"

namespace hearth::client {

std::span<const Command> Commands() {
  static constexpr Command kCommands[] = {
      {"fetch", "CDN_URL --data DIR [--settings FILE] [--fps N]",
       "download \"ver\" and every file it lists into DIR, resuming and verifying", Fetch},
      {"verify", "--data DIR", "check every file DIR's \"ver\" lists against its length and CRC",
       Verify},
  };
  return kCommands;
}

}  // namespace hearth::client

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: hearth <command> [arguments]\n\ncommands:\n");
  for (const auto& c : hearth::client::Commands())
    std::fprintf(to, "  %.*s %.*s\n      %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.usage.size()), c.usage.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : hearth::client::Commands())
    if (c.name == name) return c.run(args);
  std::fprintf(stderr, "hearth: unknown command \"%s\"\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}
