// hearth: the client. `hearth <command> [arguments]`; `hearth help` lists the commands. Every
// command answers `--help`/`-h` with its usage and `--version` with the build's version, both
// on standard output, before it reads its other arguments.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/version_line.h"
#include "hearth/commands.h"

namespace hearth::client {

int Run(CommandArgs args) {
  return cli::RunMain(args, std::cout, std::cerr);
}

// RunScriptCommand wants writable `char*` arguments, but the span's strings are const, so the
// pointers refer to local copies that live until the call returns.
int Script(CommandArgs args) {
  std::vector<std::string> copies(args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  // Ends the array with a null pointer as C's argv does; the count passed on leaves it out.
  argv.push_back(nullptr);
  return app::RunScriptCommand(static_cast<int>(copies.size()), argv.data());
}

std::span<const Command> Commands() {
  static constexpr Command kCommands[] = {
      {"new", "DIR [--name NAME] [--port N] [--force]",
       "write a minimal game that packs with hearth-pack and updates from hearth-serve", New},
      {"demo",
       "[--prepare DIR] [--demo-dir DIR] [--work DIR] [--seconds S] [--audio-out FILE.wav] "
       "[--screenshots DIR]",
       "pack the demo game, serve it on loopback and play it through a first install and an update",
       Demo},
      {"run",
       "--package DIR --data DIR [--frames N] [--seconds S] [--fps N] [--platform NAME] "
       "[--set Field=value]... [--settings FILE] [--log FILE] "
       "[--dialogs ok|cancel|wait[,TEXT=ANSWER...]] [--reachability VALUE@TRIGGER:N,...] "
       "[--audio-out FILE.wav | --audio-device] [--window | --no-render] "
       "[--screenshot FILE.png [--screenshot-frame N]]... "
       "[--screenshot-on dialog|download=FILE.png]... [--strict] [--timeout S] [--max-retries N] "
       "[--log-level error|warning|info]",
       "start the client on a package root and a writable data directory", Run},
      {"script",
       "FILE.lua [--frames N] [--seconds S] [--fps N] [--package DIR --data DIR] "
       "[--settings FILE] [--log-level error|warning|info] [-- ARGS...]",
       "run a Lua file in the client's Lua machine with the hearth and kiln tables", Script},
      {"fetch", "CDN_URL --data DIR [--settings FILE] [--fps N] [--log-level error|warning|info]",
       "download \"ver\" and every file it lists into DIR, resuming and verifying", Fetch},
      {"verify", "--data DIR [--package DIR]",
       "check every file DIR's \"ver\" lists (or the package holds) against its length and CRC",
       Verify},
  };
  return kCommands;
}

}  // namespace hearth::client

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: hearth <command> [arguments]\n"
               "       hearth --version | --help\n\n"
               "Every command takes --help (-h) and --version.\n\ncommands:\n");
  for (const auto& c : hearth::client::Commands())
    std::fprintf(to, "  %.*s %.*s\n      %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.usage.size()), c.usage.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
}

}  // namespace

int main(int argc, char** argv) {
  // Piped output keeps the order of the lines written to stdout and stderr.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("%s\n", hearth::app::VersionLine("hearth").c_str());
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : hearth::client::Commands()) {
    if (c.name != name) continue;
    if (hearth::app::AsksForHelp(args)) {
      std::printf("usage: hearth %s %.*s\n\n%.*s\n", name.c_str(), static_cast<int>(c.usage.size()),
                  c.usage.data(), static_cast<int>(c.summary.size()), c.summary.data());
      return 0;
    }
    if (hearth::app::AsksForVersion(args)) {
      std::printf("%s\n", hearth::app::VersionLine("hearth " + name).c_str());
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "hearth: unknown command \"%s\"\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}
