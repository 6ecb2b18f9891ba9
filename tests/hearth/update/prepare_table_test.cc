#include "hearth/update/prepare_table.h"

#include <gtest/gtest.h>

#include <string>

#include "hearth/update/vfile.h"

namespace {

using namespace hearth::resfw;

// The device's side of one name: absent, in "ver" as a non-builtIn entry with the same or a
// changed hash, or as a builtIn entry with the same or a changed hash; each with and
// without a downloaded-list entry.
struct Local {
  const char* label;
  bool inOld;
  bool builtIn;
  bool sameHash;
  bool downloaded;
};
constexpr Local kLocals[] = {
    {"absent", false, false, false, false},       {"absent+D", false, false, false, true},
    {"same", true, false, true, false},           {"same+D", true, false, true, true},
    {"changed", true, false, false, false},       {"changed+D", true, false, false, true},
    {"builtIn", true, true, true, false},         {"builtIn+D", true, true, true, true},
    {"builtInChanged", true, true, false, false}, {"builtInChanged+D", true, true, false, true},
};

// One code per local state above: '-' nothing, 'Q' queue and forget, 'F' forget only.
struct Row {
  std::int32_t type;
  const char* expected;
};
constexpr Row kRows[] = {
    {static_cast<std::int32_t>(UpdateType::update), "QQQ-QQQ-QQ"},
    {static_cast<std::int32_t>(UpdateType::builtIn), "QQQ-QQ--QQ"},
    {static_cast<std::int32_t>(UpdateType::laterUpdate), "FFF-FF--FF"},
    {static_cast<std::int32_t>(UpdateType::laterSelectUpdate), "----------"},
    {9, "----------"},
};

TEST(DecideEntry, EveryUpdateTypeAgainstEveryLocalState) {
  const std::string_view serverHash = "0a1b2c3d";
  const std::string_view otherHash = "99999999";
  for (const auto& row : kRows) {
    for (std::size_t i = 0; i < std::size(kLocals); ++i) {
      const Local& l = kLocals[i];
      const std::string_view localHash = l.sameHash ? serverHash : otherHash;
      LocalEntry local;
      if (l.inOld) local.oldHash = &localHash;
      if (l.builtIn) local.builtInHash = &localHash;
      local.downloaded = l.downloaded;
      const char code = row.expected[i];
      const EntryDecision want{.queue = code == 'Q', .forget = code == 'Q' || code == 'F'};
      EXPECT_EQ(DecideEntry(row.type, serverHash, local), want)
          << "type " << row.type << ", local " << l.label;
    }
  }
}

TEST(DecideEntry, HashesCompareExactly) {
  const std::string_view upper = "0A1B2C3D";
  LocalEntry local{.oldHash = &upper, .builtInHash = &upper, .downloaded = true};
  const auto update = static_cast<std::int32_t>(UpdateType::update);
  const auto builtIn = static_cast<std::int32_t>(UpdateType::builtIn);
  const auto later = static_cast<std::int32_t>(UpdateType::laterUpdate);
  EXPECT_EQ(DecideEntry(update, "0A1B2C3D", local), EntryDecision{});
  EXPECT_EQ(DecideEntry(update, "0a1b2c3d", local), (EntryDecision{true, true}));
  EXPECT_EQ(DecideEntry(builtIn, "0a1b2c3d", local), (EntryDecision{true, true}));
  EXPECT_EQ(DecideEntry(later, "0a1b2c3d", local), (EntryDecision{false, true}));
  EXPECT_EQ(DecideEntry(update, "0A1B2C3D ", local), (EntryDecision{true, true}));
}

}  // namespace
