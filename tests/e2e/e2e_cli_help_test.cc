// Every program and subcommand answers --help and -h with its usage on standard output and exit
// 0, and --version with the version and commit; every option its usage names is on its docs
// page.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ReadFile;
using hearth::e2e::SpawnToEnd;

// One row of the table below. `args` goes before the flag under test, so the row with `--game 0`
// runs `hearth-serve --game 0 --help`.
struct Command {
  std::string bin, program;       // the binary, and the name its --version gives
  std::vector<std::string> args;  // the subcommand (and what its mode needs)
  std::string page;               // docs/ page naming every option
};

TEST(CliHelp, EveryCommandAnswersHelpAndVersionAndDocumentsItsOptions) {
  const fs::path dir = scratch::FreshDirectory("hearth_e2e_help_");
  const std::string docs = HEARTH_DOCS_DIR;
  const Command commands[] = {
      {HEARTH_BIN, "hearth", {}, "hearth.md"},
      {HEARTH_BIN, "hearth new", {"new"}, "hearth.md"},
      {HEARTH_BIN, "hearth demo", {"demo"}, "hearth.md"},
      {HEARTH_BIN, "hearth run", {"run"}, "hearth.md"},
      {HEARTH_BIN, "hearth script", {"script"}, "hearth.md"},
      {HEARTH_BIN, "hearth fetch", {"fetch"}, "hearth.md"},
      {HEARTH_BIN, "hearth verify", {"verify"}, "hearth.md"},
      {HEARTH_PACK_BIN, "hearth-pack", {}, "hearth-pack.md"},
      {HEARTH_PACK_BIN, "hearth-pack build", {"build"}, "hearth-pack.md"},
      {HEARTH_PACK_BIN, "hearth-pack inspect", {"inspect"}, "hearth-pack.md"},
      {HEARTH_PACK_BIN, "hearth-pack extract", {"extract"}, "hearth-pack.md"},
      {HEARTH_PACK_BIN, "hearth-pack keygen", {"keygen"}, "hearth-pack.md"},
      {HEARTH_PACK_BIN, "hearth-pack sign", {"sign"}, "hearth-pack.md"},
      {HEARTH_SERVE_BIN, "hearth-serve", {}, "hearth-serve.md"},
      {HEARTH_SERVE_BIN, "hearth-serve", {"--game", "0"}, "hearth-serve.md"},
  };
  // Matches long options only: `-h` is passed over, while `--help` counts as an option the page
  // must name too.
  const std::regex option("--[a-z][a-z0-9-]*");
  // Either a three-part version with a hexadecimal commit, as in "hearth-pack build 1.2.3 (commit
  // 0a1f)", or any text before "(commit unknown)". Both forms need the closing newline.
  const std::regex version(
      R"(^[a-z -]+ \d+\.\d+\.\d+ \(commit [0-9a-f]+\)\n$|^.* \(commit unknown\)\n$)");
  for (const Command& c : commands) {
    std::string name = c.bin + " ";
    for (const auto& a : c.args) name += a + " ";
    // The checks in this loop don't stop the test, so the trace tells which command a failure
    // belongs to.
    SCOPED_TRACE(name);
    const std::string page = ReadFile(fs::path(docs) / c.page);
    for (const char* flag : {"--help", "-h"}) {
      // A fresh copy for each flag; otherwise the second run would get `--help -h`.
      std::vector<std::string> args = c.args;
      args.push_back(flag);
      EXPECT_EQ(SpawnToEnd(c.bin, args, dir / "out", dir / "err"), 0) << flag;
      const std::string usage = ReadFile(dir / "out");
      EXPECT_TRUE(usage.starts_with("usage: ")) << flag << ": " << usage;
      EXPECT_EQ(ReadFile(dir / "err"), "") << flag;
      // A set, so an option the usage repeats is looked up, and reported, once.
      std::set<std::string> named;
      // The default-constructed `end` marks the end of the matches. The iterator points into
      // `usage`, which must stay alive and unchanged during the loop.
      for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it)
        named.insert(it->str());
      for (const auto& o : named)
        EXPECT_NE(page.find(o), std::string::npos) << o << " in " << c.page;
    }
    std::vector<std::string> args = c.args;
    args.push_back("--version");
    EXPECT_EQ(SpawnToEnd(c.bin, args, dir / "out", dir / "err"), 0);
    const std::string line = ReadFile(dir / "out");
    // The added space ends the name: "hearth-pack 1.2.3" does not pass for "hearth".
    EXPECT_TRUE(line.starts_with(c.program + " ")) << line;
    EXPECT_TRUE(std::regex_search(line, version)) << line;
  }
  // Reached after failed expectations too, so the failure messages carry the output themselves.
  fs::remove_all(dir);
}

}  // namespace
