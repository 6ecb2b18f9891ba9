// The compact manifest tables: merge rules (later manifests win, re-listed bundles get their
// new lists), keys in lower case and bundle names as written, empty names, dependency lists
// replaced from scripts, and growth checked against plain maps merged by the same rules.

#include "hearth/assets/manifest_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <unordered_map>

namespace hearth::test {
namespace {

using resfw::ManifestTables;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A bundle with an empty list and an unknown bundle both give an empty vector;
// DependencyEntryCount tells them apart.
std::vector<std::string> Deps(const ManifestTables& t, std::string_view bundle) {
  return t.Dependencies(bundle).ToVector();
}

// Copies the views into strings and keeps the visiting order, which the first test relies on.
std::vector<std::pair<std::string, std::string>> Assets(const ManifestTables& t) {
  std::vector<std::pair<std::string, std::string>> out;
  t.ForEachAsset([&](std::string_view p, std::string_view b) { out.emplace_back(p, b); });
  return out;
}

// Collects the error callback's messages in order, so a test can check both what was skipped and
// what was said about it.
struct Merged {
  ManifestTables tables;
  std::vector<std::string> errors;
  void Merge(const Manifest& m) {
    tables.Merge(m, [this](const std::string& e) { errors.push_back(e); });
  }
};

// Indices are local to their manifest: art.kiln3d is 0 in the first and 1 in the second. Lists
// therefore have to survive a merge as names, which keep.kiln3d shows by still leading to dep and
// art afterwards.
TEST(ManifestTablesTest, LaterManifestWinsAndRelistedBundlesGetTheirNewLists) {
  Merged t;
  Manifest art;
  art.dirs = {"Assets/UI", "Assets/Only"};
  art.bundles = {{"art.kiln3d", 0, {1}, 0, ""},
                 {"dep.kiln3d", 1, {}, 0, ""},
                 {"keep.kiln3d", 2, {1, 0}, 0, ""}};
  art.assets = {{"Icon.png", 0, 0}, {"Art.txt", 0, 1}};
  t.Merge(art);
  Manifest main;
  main.dirs = {"ASSETS/ui"};
  // Both zeros mean main.kiln3d here. The duplicate is kept, and the old list {dep.kiln3d} is
  // replaced, not extended.
  main.bundles = {{"main.kiln3d", 0, {}, 0, ""}, {"art.kiln3d", 1, {0, 0}, 0, ""}};
  main.assets = {{"ICON.PNG", 0, 0}};
  t.Merge(main);

  EXPECT_EQ(t.tables.FindBundle("assets/ui/icon.png"), "main.kiln3d");
  EXPECT_EQ(t.tables.FindBundle("assets/only/art.txt"), "art.kiln3d");
  EXPECT_THAT(Deps(t.tables, "art.kiln3d"), ElementsAre("main.kiln3d", "main.kiln3d"));
  EXPECT_THAT(Deps(t.tables, "keep.kiln3d"), ElementsAre("dep.kiln3d", "art.kiln3d"));
  EXPECT_THAT(Deps(t.tables, "main.kiln3d"), IsEmpty());
  // Art, dep, keep and main: art.kiln3d is listed twice but counted once, and bundles with empty
  // lists count too.
  EXPECT_EQ(t.tables.DependencyEntryCount(), 4u);
  // One entry per path, in the order the paths were first merged.
  EXPECT_THAT(
      Assets(t.tables),
      ElementsAre(std::pair<std::string, std::string>{"assets/ui/icon.png", "main.kiln3d"},
                  std::pair<std::string, std::string>{"assets/only/art.txt", "art.kiln3d"}));
  EXPECT_THAT(t.errors, IsEmpty());
}

// "A/B" with "c.txt" and "a" with "B/C.txt" both join to "a/b/c.txt". The key is the whole
// lower-case path, so storing directory and name apart must not make two entries of it.
TEST(ManifestTablesTest, OnePathFromDifferentDirectorySplitsIsOneEntry) {
  Merged t;
  Manifest a;
  a.dirs = {"A/B"};
  a.bundles = {{"one.kiln3d", 0, {}, 0, ""}};
  a.assets = {{"c.txt", 0, 0}};
  t.Merge(a);
  Manifest b;
  b.dirs = {"a"};
  b.bundles = {{"two.kiln3d", 0, {}, 0, ""}};
  b.assets = {{"B/C.txt", 0, 0}};
  t.Merge(b);
  EXPECT_EQ(t.tables.AssetCount(), 1u);
  EXPECT_EQ(t.tables.FindBundle("a/b/c.txt"), "two.kiln3d");
}

// Two bundles differing only in case stay apart, and "Ui.kiln3d" matches neither. Lookups do not
// fold case: the caller has to pass an asset path already in lower case.
TEST(ManifestTablesTest, PathsAreLowerCaseAndBundleNamesKeepTheirCase) {
  Merged t;
  Manifest m;
  m.dirs = {"Assets/UI"};
  m.bundles = {{"UI.kiln3d", 0, {1}, 0, ""}, {"ui.kiln3d", 1, {}, 0, ""}};
  m.assets = {{"Big.PNG", 0, 0}, {"small.png", 1, 0}};
  t.Merge(m);
  EXPECT_EQ(t.tables.FindBundle("assets/ui/big.png"), "UI.kiln3d");
  EXPECT_EQ(t.tables.FindBundle("assets/ui/small.png"), "ui.kiln3d");
  EXPECT_EQ(t.tables.FindBundle("Assets/UI/Big.PNG"), std::nullopt);  // compared as given
  EXPECT_THAT(Deps(t.tables, "UI.kiln3d"), ElementsAre("ui.kiln3d"));
  EXPECT_THAT(Deps(t.tables, "Ui.kiln3d"), IsEmpty());
  EXPECT_EQ(t.tables.DependencyEntryCount(), 2u);
}

// The joining slash is added even around empty parts, so an empty directory and name give "/", and
// "d" with an empty name gives "d/". Neither "" nor "d" is ever a key. An asset in the bundle
// named "" answers an empty string, which is distinct from nullopt.
TEST(ManifestTablesTest, EmptyNamesAreOrdinaryKeys) {
  Merged t;
  Manifest m;
  m.dirs = {"", "d"};
  m.bundles = {{"", 0, {1}, 0, ""}, {"x.kiln3d", 1, {0}, 0, ""}};
  m.assets = {{"", 0, 0}, {"", 1, 1}, {"f", 0, 0}};
  t.Merge(m);
  EXPECT_EQ(t.tables.FindBundle("/"), "");
  EXPECT_EQ(t.tables.FindBundle("d/"), "x.kiln3d");
  EXPECT_EQ(t.tables.FindBundle("/f"), "");
  EXPECT_EQ(t.tables.FindBundle(""), std::nullopt);
  EXPECT_EQ(t.tables.FindBundle("d"), std::nullopt);
  EXPECT_THAT(Deps(t.tables, ""), ElementsAre("x.kiln3d"));
  EXPECT_THAT(Deps(t.tables, "x.kiln3d"), ElementsAre(""));
}

// A bad index costs only its own item: of {7, 0, -2} the 0 stays, here the bundle depending on
// itself. Bundles are reported before assets. Messages show the path as written, or the bare name
// when the directory index is the bad one.
TEST(ManifestTablesTest, BadIndicesAreReportedAndSkipped) {
  Merged t;
  Manifest m;
  m.dirs = {"Assets/D"};
  m.bundles = {{"b.kiln3d", 0, {7, 0, -2}, 0, ""}};
  m.assets = {{"ok.txt", 0, 0}, {"far.txt", 3, 0}, {"neg.txt", -1, 0}, {"nodir.txt", 0, 4}};
  t.Merge(m);
  EXPECT_THAT(t.errors,
              ElementsAre("b.kiln3d dependency 7 not exist.", "b.kiln3d dependency -2 not exist.",
                          "Assets/D/far.txt bundle 3 not exist.",
                          "Assets/D/neg.txt bundle -1 not exist.", "nodir.txt dir 4 not exist."));
  EXPECT_EQ(t.tables.AssetCount(), 1u);
  EXPECT_THAT(Deps(t.tables, "b.kiln3d"), ElementsAre("b.kiln3d"));
}

TEST(ManifestTablesTest, ScriptsReplaceTheDependencyListsOnly) {
  Merged t;
  Manifest m;
  m.dirs = {"Assets"};
  m.bundles = {{"a.kiln3d", 0, {1}, 0, ""}, {"b.kiln3d", 1, {}, 0, ""}};
  m.assets = {{"x.txt", 0, 0}};
  t.Merge(m);
  // Drops the lists but not the bundle names, which the asset entries still need to answer
  // FindBundle.
  t.tables.ClearDependencies();
  EXPECT_EQ(t.tables.DependencyEntryCount(), 0u);
  EXPECT_THAT(Deps(t.tables, "a.kiln3d"), IsEmpty());
  EXPECT_EQ(t.tables.FindBundle("assets/x.txt"), "a.kiln3d");

  // Replacing one list many times leaves dead ranges behind; compacting them keeps the others.
  auto replaceMany = [&] {
    // Lengths run 0 to 6 and over, so one pass writes 8994 list elements, of which the last three
    // stay live.
    for (int i = 0; i < 3000; ++i) {
      const std::vector<std::string> deps(static_cast<size_t>(i % 7), "d" + std::to_string(i));
      t.tables.SetDependencies("b.kiln3d", deps);
    }
  };
  replaceMany();
  // A list set between the two passes, with a repeated name, so that compaction has live data to
  // move and must keep its order and duplicates.
  const std::vector<std::string> keep = {"new.kiln3d", "a.kiln3d", "new.kiln3d"};
  t.tables.SetDependencies("fresh.kiln3d", keep);
  // Measured once the first pass has stored all its names, so growth in the second can only come
  // from list storage.
  const size_t held = t.tables.HeapBytes();
  replaceMany();  // the same names again: only dead ranges could grow
  EXPECT_LE(t.tables.HeapBytes(), held + 16 * 1024);
  // An empty list is still an entry, which makes three with fresh and b.
  t.tables.SetDependencies("a.kiln3d", {});
  EXPECT_THAT(Deps(t.tables, "fresh.kiln3d"), ElementsAre("new.kiln3d", "a.kiln3d", "new.kiln3d"));
  EXPECT_THAT(Deps(t.tables, "b.kiln3d"), ElementsAre("d2999", "d2999", "d2999"));  // 2999 % 7
  EXPECT_EQ(t.tables.DependencyEntryCount(), 3u);
  std::map<std::string, std::vector<std::string>> entries;
  t.tables.ForEachDependencyEntry([&](std::string_view b, const resfw::DependencyList& d) {
    entries.emplace(b, d.ToVector());
  });
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_THAT(entries["a.kiln3d"], IsEmpty());
  EXPECT_THAT(Deps(t.tables, "new.kiln3d"), IsEmpty());  // a name only, no entry

  // Clearing must also leave the tables fit for use: the same manifest merges again below and its
  // path resolves.
  t.tables.Clear();
  EXPECT_EQ(t.tables.AssetCount(), 0u);
  EXPECT_EQ(t.tables.FindBundle("assets/x.txt"), std::nullopt);
  EXPECT_THAT(Deps(t.tables, "fresh.kiln3d"), IsEmpty());
  t.Merge(m);
  EXPECT_EQ(t.tables.FindBundle("assets/x.txt"), "a.kiln3d");
}

// The former tables: plain maps filled by the same rules.
struct MapModel {
  std::unordered_map<std::string, std::string> assetToBundles;
  std::unordered_map<std::string, std::vector<std::string>> bundleToDependencies;

  // The cast to unsigned char matters: tolower is undefined for negative values, which plain char
  // can hold.
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  void Merge(const Manifest& m) {
    const auto count = static_cast<std::int32_t>(m.bundles.size());
    for (const auto& b : m.bundles) {
      std::vector<std::string> deps;
      // Bad dependencies are dropped without a message; the model compares resulting tables, not
      // errors.
      for (std::int32_t d : b.deps)
        if (d >= 0 && d < count) deps.push_back(m.bundles[static_cast<size_t>(d)].name);
      // Assignment replaces the list, so the last listing of a bundle wins, within one manifest as
      // well as across several.
      bundleToDependencies[b.name] = std::move(deps);
    }
    for (const auto& a : m.assets) {
      // Both indices are checked before either is used, and an asset failing one leaves an earlier
      // entry for its path untouched.
      if (a.dir < 0 || static_cast<size_t>(a.dir) >= m.dirs.size()) continue;
      if (a.bundle < 0 || a.bundle >= count) continue;
      assetToBundles[Lower(m.dirs[static_cast<size_t>(a.dir)] + "/" + a.name)] =
          m.bundles[static_cast<size_t>(a.bundle)].name;
    }
  }
};

// The seed is fixed, so a failure repeats. Names come from small ranges to force collisions, and
// indices reach slightly out of range so the skipping rules are exercised along with the merging.
TEST(ManifestTablesTest, ManyMergesAgreeWithPlainMaps) {
  std::mt19937 rng(7);
  // Answers 0 to n - 1; n must be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto cased = [&](std::string s) {
    for (char& c : s)
      if (pick(3) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  Merged t;
  MapModel model;
  for (int round = 0; round < 12; ++round) {
    Manifest m;
    // Forty draws from sixty names in random case, so directories repeat within a manifest and
    // return in other spellings in later rounds.
    for (int d = 0; d < 40; ++d) m.dirs.push_back(cased("Assets/G" + std::to_string(pick(60))));
    const int bundles = 200 + pick(300);
    for (int b = 0; b < bundles; ++b) {
      BundleRef r;
      // The two prefixes are different bundles, which gives 1800 possible names, many listed again
      // in later rounds.
      r.name = (pick(2) ? "B" : "b") + std::to_string(pick(900)) + ".kiln3d";
      // Values run from -1 to bundles + 1, so three of them are invalid: -1, bundles and bundles +
      // 1.
      for (int k = pick(5); k > 0; --k) r.deps.push_back(pick(bundles + 3) - 1);
      m.bundles.push_back(std::move(r));
    }
    // The bundle index runs from -1 to `bundles`, invalid at both ends; the directory index runs
    // from 0 to 40, where 40 is one past the last.
    for (int a = 0, n = 4000 + pick(4000); a < n; ++a)
      m.assets.push_back({cased("item" + std::to_string(pick(60000)) + ".prefab"),
                          pick(bundles + 2) - 1, pick(41)});
    t.Merge(m);
    model.Merge(m);
    // Three more rounds follow, so merging is also checked on top of a table that scripts have
    // replaced.
    if (round == 8) {
      // Scripts replace the table between merges.
      t.tables.ClearDependencies();
      model.bundleToDependencies.clear();
      const std::vector<std::string> deps = {"b1.kiln3d", "B2.kiln3d"};
      t.tables.SetDependencies("b3.kiln3d", deps);
      model.bundleToDependencies["b3.kiln3d"] = deps;
    }
  }
  // Guards the test itself: with too few distinct paths the tables would hardly have to grow.
  ASSERT_GT(model.assetToBundles.size(), 30000u);
  EXPECT_EQ(t.tables.AssetCount(), model.assetToBundles.size());
  for (const auto& [path, bundle] : model.assetToBundles)
    ASSERT_EQ(t.tables.FindBundle(path), bundle) << path;
  size_t seen = 0;
  // The loop above shows that nothing is missing; this walk shows that nothing is extra. at()
  // throws on a path the model lacks, and the count catches a path visited twice.
  t.tables.ForEachAsset([&](std::string_view p, std::string_view b) {
    ++seen;
    EXPECT_EQ(model.assetToBundles.at(std::string(p)), b);
  });
  EXPECT_EQ(seen, model.assetToBundles.size());
  // Item numbers stay below 60000, so this path cannot have been merged.
  EXPECT_EQ(t.tables.FindBundle("assets/g1/item60001.prefab"), std::nullopt);

  EXPECT_EQ(t.tables.DependencyEntryCount(), model.bundleToDependencies.size());
  for (const auto& [bundle, deps] : model.bundleToDependencies)
    ASSERT_EQ(Deps(t.tables, bundle), deps) << bundle;
  // Probes all 1800 possible names. Those absent from the model, including ones dropped with the
  // clearing in round 8, must answer an empty list.
  for (int b = 0; b < 900; ++b) {
    for (const char* prefix : {"b", "B"}) {
      const std::string name = prefix + std::to_string(b) + ".kiln3d";
      if (!model.bundleToDependencies.contains(name)) {
        ASSERT_THAT(Deps(t.tables, name), IsEmpty());
      }
    }
  }
}

}  // namespace
}  // namespace hearth::test
