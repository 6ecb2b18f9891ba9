/*
 * Feeds argument lists to ParseCommandLine and compares what comes back. The table test goes
 * through Read, which flattens either outcome, a parsed line or a problem, into one string, so
 * order, values and error kind are checked together. The second test queries a CommandLine
 * directly, because lookup by name is lost in that flattened text.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace hearth::app {
namespace {

using Kind = CommandLineProblem::Kind;

// An entry with false takes no value: "--strict" reads as "strict=" and "--strict=yes" is an
// unexpected value. The others need one, inline or as the next argument.
constexpr OptionSpec kSpecs[] = {{"out"}, {"set"}, {"strict", false}};

// "name=value" per option, the positional itself, then "| rest..." — or "!KIND name".
std::string Read(std::vector<std::string> args, bool dashDash = false) {
  auto parsed = ParseCommandLine(args, kSpecs, dashDash);
  if (auto* p = std::get_if<CommandLineProblem>(&parsed)) {
    const char* kind = p->kind == Kind::kUnknownOption  ? "unknown"
                       : p->kind == Kind::kMissingValue ? "missing"
                                                        : "unexpected";
    return std::string("!") + kind + " " + p->name;
  }
  const auto& line = std::get<CommandLine>(parsed);
  std::string out;
  // The space follows each item, so expected texts without a bar end in a space.
  for (const auto& item : line.items)
    out += (item.positional() ? item.value : item.name + "=" + item.value) + " ";
  // The bar appears whenever dashDash is on, even with nothing after it: "f.lua --" reads "f.lua
  // |".
  if (!line.rest.empty() || dashDash) out += "|";
  for (const auto& r : line.rest) out += " " + r;
  return out;
}

TEST(CommandLine, ReadsOptionsFlagsAndPositionalsInTheirOrder) {
  const struct {
    std::vector<std::string> args;
    bool dashDash;
    std::string read;
  } cases[] = {
      {{"a", "--out", "DIR", "b"}, false, "a out=DIR b "},
      {{"--out=DIR", "--set", "x=1", "--set=y=2"}, false, "out=DIR set=x=1 set=y=2 "},
      {{"--out="}, false, "out= "},  // an empty value given inline
      {{"--strict", "-h", "-"}, false, "strict= -h - "},
      {{"--out", "--strict"}, false, "out=--strict "},  // a value may look like an option
      {{"f.lua", "--", "--out", "x"}, true, "f.lua | --out x"},
      {{"f.lua", "--"}, true, "f.lua |"},
      {{"--"}, false, "!unknown "},
      {{"--bogus", "1"}, false, "!unknown bogus"},
      {{"--bogus=1"}, false, "!unknown bogus"},
      {{"a", "--out"}, false, "!missing out"},
      {{"--strict=yes"}, false, "!unexpected strict"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Read(c.args, c.dashDash), c.read) << joined;
  }
}

TEST(CommandLine, TheLastOfARepeatedOptionIsTheOneLastAnswers) {
  const std::vector<std::string> args = {"--out", "a", "p", "--out=b", "q"};
  auto parsed = ParseCommandLine(args, kSpecs);
  const auto& line = std::get<CommandLine>(parsed);
  // A fatal assertion, because the next line dereferences the pointer.
  ASSERT_NE(line.Last("out"), nullptr);
  EXPECT_EQ(*line.Last("out"), "b");
  EXPECT_FALSE(line.Has("strict"));
  EXPECT_EQ(line.Positionals(), (std::vector<std::string>{"p", "q"}));
}

}  // namespace
}  // namespace hearth::app
