// hearth-pack rebuilds into the same --out: the result is the bytes a fresh build of the same
// input makes, unchanged files keep their bytes and identity, and the build cache beside the
// trees is never trusted when it is damaged or its sources changed under it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "hearth-pack/cli.h"
#include "scratch_dir.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of the published trees (cdn/ and package/), by relative name.
std::map<std::string, std::string> Trees(const fs::path& out) {
  std::map<std::string, std::string> files;
  for (const char* tree : {"cdn", "package"})
    for (auto& e : fs::recursive_directory_iterator(out / tree))
      if (e.is_regular_file())
        files[fs::relative(e.path(), out).generic_string()] = ReadAll(e.path());
  return files;
}

// The differences of two trees as text, empty when they are the same.
std::string Differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.contains(name))
      out += "only in the first: " + name + "\n";
    else if (b.at(name) != bytes)
      out += "differs: " + name + "\n";
  for (const auto& [name, _] : b)
    if (!a.contains(name)) out += "only in the second: " + name + "\n";
  return out;
}

struct Identity {
  ino_t ino;
  std::int64_t mtimeNs;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// The three forms a content tree takes: loose files, the virtual disk, encrypted packs.
struct Form {
  const char* name;
  const char* options;
};
constexpr Form kForms[] = {
    {"loose files", R"("virtualDisk": false)"},
    {"virtual disk", R"("virtualDisk": true)"},
    {"disk and packs", R"("virtualDisk": true, "packedResources": true,
       "settings": {"hash.key": "0123456789abcdef", "hash.salt": "pepper42"})"},
};

class IncrementalBuildTest : public ::testing::Test {
 protected:
  IncrementalBuildTest() : dir_(scratch::FreshDirectory("hearth_pack_incremental_")) {}
  ~IncrementalBuildTest() override { fs::remove_all(dir_); }

  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << bytes;
  }

  // A description of everything under src/lua and src/ui, plus one bundle.
  void Describe(const Form& form) {
    Write("content.json", std::string(R"({"platform": "Android", "source": "src",
      "version": {"res": 4},
      "files": [{"dir": "lua"}, {"dir": "ui", "updateType": "update"}],
      "bundles": [{"name": "art", "assets": [{"dir": "Assets/Art", "source": "art"}]}],
      )") + form.options + "}");
  }

  void MakeSources() {
    Write("src/lua/game.lua", "print('game')");
    Write("src/lua/sub/quest.lua", "return {}");
    Write("src/lua/hero.kiln3d", std::string(3000, 'h'));
    Write("src/lua/gone.txt", "removed later");
    Write("src/ui/icon.png", std::string(700, '\x89'));
    Write("src/art/a.txt", "art a");
  }

  // Edits rebuilt in place, not releases, over fixtures that are not real pictures or scripts:
  // without the checks of assets and of the content version.
  void Build(const std::string& out, bool inPlace = false) {
    std::ostringstream o, e;
    std::vector<std::string> args = {"build", Path("content.json"), "--out", Path(out),
                                     "--no-check"};
    if (inPlace) args.push_back("--in-place");
    ASSERT_EQ(hearth::pack::Main(args, o, e), 0) << e.str();
  }

  // The cache trusts a source's stamp only when it is older than the build's start, so the
  // file system's clock (a few milliseconds a step) must have moved on since the writes.
  static void LetTheClockTick() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }

  fs::path dir_;
};

TEST_F(IncrementalBuildTest, RebuildsMatchFreshBuildsByteForByte) {
  for (const bool inPlace : {false, true})
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(form.name) + (inPlace ? ", --in-place" : ""));
      fs::remove_all(dir_);
      MakeSources();
      Describe(form);
      Build("a", inPlace);
      Build("b");
      EXPECT_EQ(Differences(Trees(dir_ / "a"), Trees(dir_ / "b")), "") << "two fresh builds";
      // Rebuilt with nothing changed, then after edits of every kind: content (same length and
      // longer), a file added, one removed, a bundle's asset changed.
      Build("a", inPlace);
      EXPECT_EQ(Differences(Trees(dir_ / "a"), Trees(dir_ / "b")), "") << "nothing changed";
      Write("src/lua/game.lua", "print('GAME')");
      Write("src/lua/sub/quest.lua", "return { longer = true }");
      Write("src/lua/new.lua", "new");
      fs::remove(dir_ / "src/lua/gone.txt");
      Write("src/art/a.txt", "art a, second release");
      Build("a", inPlace);
      fs::remove_all(dir_ / "b");
      Build("b");
      EXPECT_EQ(Differences(Trees(dir_ / "a"), Trees(dir_ / "b")), "") << "after the edits";
      EXPECT_FALSE(fs::exists(dir_ / "a/cdn/Android/lua/gone.txt"));
      EXPECT_FALSE(fs::exists(dir_ / "a/cdn/Android/build-cache"));
      EXPECT_FALSE(fs::exists(dir_ / "a/package/build-cache"));
      EXPECT_TRUE(fs::exists(dir_ / "a/build-cache"));
    }
}

// One edit after another, each rebuilt into the same output and set beside a fresh build of
// the same sources. By default the disk is replaced by a new file; with --in-place it is
// rewritten in place while its header keeps its size (the same names): bytes after a changed length
// move, over each other when the shift is smaller than the file (map.bin is larger than the move's
// chunk), up or down.
TEST_F(IncrementalBuildTest, EveryKindOfEditRebuildsToTheFreshBytes) {
  struct Edit {
    const char* what;
    std::map<std::string, std::string> write;  // empty text: removed
    bool sameNames;                            // the disk's header keeps its size
  };
  const std::string map = [] {
    std::string m(1'200'000, '\0');
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<char>(i * 31 % 251);
    return m;
  }();
  const Edit kEdits[] = {
      {"same length, other bytes", {{"src/lua/game.lua", "print('GAME')"}}, true},
      {"longer, so later bytes move up", {{"src/lua/game.lua", "print('game, longer')"}}, true},
      {"shorter, so later bytes move down", {{"src/lua/game.lua", "p()"}}, true},
      {"one longer, one shorter",
       {{"src/lua/gone.txt", "removed later, but longer first"}, {"src/lua/sub/quest.lua", "r"}},
       true},
      {"the big one shorter", {{"src/lua/map.bin", map.substr(0, 1'100'000)}}, true},
      {"emptied", {{"src/lua/game.lua", "@empty"}}, true},
      {"a file added", {{"src/lua/added.lua", "added"}}, false},
      {"a file removed", {{"src/lua/gone.txt", ""}}, false},
  };
  for (const bool inPlace : {false, true})
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(form.name) + (inPlace ? ", --in-place" : ""));
      fs::remove_all(dir_);
      MakeSources();
      Write("src/lua/map.bin", map);
      Describe(form);
      LetTheClockTick();
      Build("a");
      const fs::path disk = dir_ / "a/cdn/Android/res";
      for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.what);
        const bool hasDisk = fs::exists(disk);
        const ino_t before = hasDisk ? IdentityOf(disk).ino : 0;
        for (const auto& [name, bytes] : edit.write)
          if (bytes.empty())
            fs::remove(dir_ / name);
          else
            Write(name, bytes == "@empty" ? "" : bytes);
        LetTheClockTick();
        Build("a", inPlace);
        fs::remove_all(dir_ / "b");
        Build("b");
        EXPECT_EQ(Differences(Trees(dir_ / "a"), Trees(dir_ / "b")), "");
        // Readers of the old disk keep whole bytes unless the build was asked to rewrite it.
        if (hasDisk && edit.sameNames && inPlace) {
          EXPECT_EQ(IdentityOf(disk).ino, before);
        }
        if (hasDisk && !inPlace) {
          EXPECT_NE(IdentityOf(disk).ino, before) << "replaced whole";
        }
      }
    }
}

// A build that began to rewrite the disk in place and stopped leaves a note in the cache;
// until a build records the disk again, it is written anew, whatever its stamps say.
TEST_F(IncrementalBuildTest, ADiskLeftHalfRewrittenIsBuiltAnew) {
  MakeSources();
  Describe(kForms[1]);
  LetTheClockTick();
  Build("out", true);
  const fs::path disk = dir_ / "out/cdn/Android/res";
  std::ofstream(dir_ / "out/build-cache/rewriting") << "cdn/Android/res\npackage/res\n";
  const ino_t before = IdentityOf(disk).ino;
  Write("src/lua/game.lua", "print('GAME')");
  LetTheClockTick();
  Build("out", true);
  EXPECT_NE(IdentityOf(disk).ino, before);
  EXPECT_FALSE(fs::exists(dir_ / "out/build-cache/rewriting"));
  Build("fresh");
  EXPECT_EQ(Differences(Trees(dir_ / "out"), Trees(dir_ / "fresh")), "");
  // Recorded again: the next change is made in place.
  const ino_t now = IdentityOf(disk).ino;
  Write("src/lua/game.lua", "print('gAME')");
  LetTheClockTick();
  Build("out", true);
  EXPECT_EQ(IdentityOf(disk).ino, now);
}

TEST_F(IncrementalBuildTest, UnchangedFilesKeepTheirBytesAndIdentity) {
  MakeSources();
  Describe(kForms[0]);
  Build("out");
  const fs::path cdn = dir_ / "out/cdn/Android";
  const Identity icon = IdentityOf(cdn / "ui/icon.png");
  const Identity quest = IdentityOf(cdn / "lua/sub/quest.lua");
  const Identity loose = IdentityOf(dir_ / "out/package/lua/sub/quest.lua");
  const Identity version = IdentityOf(cdn / "version");
  const std::string ver = ReadAll(cdn / "ver");
  Write("src/lua/game.lua", "print('changed')");
  Build("out");
  EXPECT_EQ(IdentityOf(cdn / "ui/icon.png"), icon);
  EXPECT_EQ(IdentityOf(cdn / "lua/sub/quest.lua"), quest);
  EXPECT_EQ(IdentityOf(dir_ / "out/package/lua/sub/quest.lua"), loose);
  EXPECT_EQ(IdentityOf(cdn / "version"), version);
  EXPECT_EQ(ReadAll(cdn / "lua/game.lua"), "print('changed')");
  // The list changes where the content did: the entry's length and hash, nothing else.
  const std::string now = ReadAll(cdn / "ver");
  ASSERT_EQ(now.size(), ver.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < ver.size(); ++i)
    if (ver[i] != now[i]) changed.push_back(i);
  const std::size_t entry = ver.find("lua/game.lua");
  ASSERT_NE(entry, std::string::npos);
  ASSERT_FALSE(changed.empty());
  // The name, then its length (8 bytes), hash (prefix and 8 digits) and update type.
  EXPECT_GE(changed.front(), entry + 12);
  EXPECT_LT(changed.back(), entry + 12 + 8 + 9);
}

TEST_F(IncrementalBuildTest, NeverTrustsADamagedCacheOrChangedFiles) {
  MakeSources();
  Describe(kForms[1]);
  LetTheClockTick();
  Build("out");
  Build("fresh");
  const fs::path cdn = dir_ / "out/cdn/Android";
  const fs::path cache = dir_ / "out/build-cache/hearth-pack.cache";

  // A record's CRC altered in the cache file (of a file off the disk, which is not read
  // again): the cache fails its digest and is dropped, so the list still holds the true CRC.
  const std::string icon = ReadAll(dir_ / "src/ui/icon.png");
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(icon.data()), static_cast<uInt>(icon.size())));
  std::string bytes = ReadAll(cache);
  const std::string pattern(reinterpret_cast<const char*>(&crc), 4);
  const std::size_t at = bytes.find(pattern);
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x5A;
  std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes;
  Build("out");
  EXPECT_EQ(Differences(Trees(dir_ / "out"), Trees(dir_ / "fresh")), "") << "altered cache";

  // Cut short, emptied: dropped the same way.
  for (std::size_t keep : {bytes.size() / 2, std::size_t{0}}) {
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << ReadAll(cache).substr(0, keep);
    Build("out");
    EXPECT_EQ(Differences(Trees(dir_ / "out"), Trees(dir_ / "fresh")), "") << keep;
  }

  // A source rewritten with the same length and given back its old times: its change time
  // still moved, so it is read again.
  struct stat before {};
  ASSERT_EQ(::stat((dir_ / "src/lua/game.lua").c_str(), &before), 0);
  Write("src/lua/game.lua", "print('gamf')");
  LetTheClockTick();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "src/lua/game.lua").c_str(), times, 0), 0);
  // A published copy damaged by hand, with its old times too: rewritten.
  struct stat copy {};
  ASSERT_EQ(::stat((cdn / "ui/icon.png").c_str(), &copy), 0);
  std::ofstream(cdn / "ui/icon.png", std::ios::binary | std::ios::trunc) << std::string(700, 'X');
  const timespec iconTimes[2] = {copy.st_atim, copy.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (cdn / "ui/icon.png").c_str(), iconTimes, 0), 0);
  Build("out");
  fs::remove_all(dir_ / "fresh");
  Build("fresh");
  EXPECT_EQ(ReadAll(cdn / "lua/game.lua"), "print('gamf')");
  EXPECT_EQ(ReadAll(cdn / "ui/icon.png"), std::string(700, '\x89'));
  EXPECT_EQ(Differences(Trees(dir_ / "out"), Trees(dir_ / "fresh")), "") << "changed files";
}

}  // namespace
}  // namespace hearth::test
