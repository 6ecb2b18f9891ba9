// Signed releases end to end: hearth-pack makes a key and signs a small game's package (v1),
// a good server tree (v2) and a newer one (v3); `hearth run` against hearth-serve meets each
// changed form of the good tree and must refuse it with its own log text, install nothing of
// it and leave the game unstarted; the same data directory then updates from the good tree.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/version_list.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::RandomBytes;
using hearth::e2e::ReadFile;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;

// Plays a publisher, its servers and a player's device against each other using the real binaries.
// The SignedRelease fixture makes a key, then builds three trees signed with it; Variant() copies
// a tree and alters it before or after signing, Data() gives each scenario its own update
// directory, and Run() serves a tree and starts the game on it. The tests search the text Run()
// returns and compare installed files with the served ones. An update directory keeps its state
// between runs, so the order of runs within a test is part of what is tested.
constexpr const char* kPatch = "Assembly-Ludo.patch.bytes";
// The game script prints this followed by the name of its tree, so a search of the log tells both
// whether the game started and which release it came from.
constexpr const char* kStarted = "[signed] game started, content ";

// The hash comes as hexadecimal text; it is turned into a number so that CRCs can be combined with
// XOR.
std::uint32_t Crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      std::stoul(hearth::resfw::HashUtility::GetCRC32Hash(bytes), nullptr, 16));
}

// Changes `bytes` at `at` and then four bytes after it so the CRC-32 and the length stay
// those of the original: only a stronger hash tells the two apart. CRC-32 is affine over
// GF(2), so the four bytes come from a 32x32 linear system.
std::string ForgeSameCrc(std::string bytes, std::size_t at) {
  const std::uint32_t want = Crc(bytes);
  // XOR with a value other than zero always gives a different byte, so the content is sure to
  // differ from the original.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  const std::size_t window = at + 1;
  const std::uint32_t base = Crc(bytes);
  std::array<std::uint32_t, 32> effect{};  // CRC change when window bit i flips
  // Flips each of the 32 window bits alone and records how the CRC moves. Since the length is
  // fixed, flipping several bits at once moves the CRC by the XOR of their single effects, which
  // is what makes the system linear.
  for (int i = 0; i < 32; ++i) {
    std::string flipped = bytes;
    flipped[window + i / 8] = static_cast<char>(flipped[window + i / 8] ^ (1 << (i % 8)));
    effect[i] = Crc(flipped) ^ base;
  }
  // Gaussian elimination: rows are (effect, which bits) pairs.
  std::array<std::uint32_t, 32> row = effect, combo{};
  // combo[i] remembers which window bits were XORed together to make row[i]; at the start that is
  // only bit i.
  for (int i = 0; i < 32; ++i) combo[i] = 1u << i;
  // `target` is the CRC change still to be produced and `pick` collects the window bits that
  // produce it.
  std::uint32_t target = want ^ base, pick = 0;
  // Takes one CRC bit at a time, with r counting the rows already fixed as pivots. The search
  // starts at r because the rows above it are used up.
  for (int bit = 0, r = 0; bit < 32 && r < 32; ++bit) {
    int p = r;
    while (p < 32 && !(row[p] >> bit & 1)) ++p;
    // No remaining row can change this bit. With CRC-32 the effects of 32 neighbouring bits are
    // independent, so a pivot is found for each bit.
    if (p == 32) continue;
    std::swap(row[p], row[r]);
    std::swap(combo[p], combo[r]);
    // Clears the bit from every other row, so that a pivot used later cannot bring back a target
    // bit that is already settled. Row and combo must change together or the record of window bits
    // becomes wrong.
    for (int k = 0; k < 32; ++k)
      if (k != r && (row[k] >> bit & 1)) {
        row[k] ^= row[r];
        combo[k] ^= combo[r];
      }
    // Uses the pivot only if the target still has this bit; its combination is added to the pick
    // by XOR, so a bit chosen twice cancels out.
    if (target >> bit & 1) {
      target ^= row[r];
      pick ^= combo[r];
    }
    ++r;
  }
  // Bit i is numbered as in the measuring loop above: i = 13 is bit 5 of the second window byte, a
  // flip by 0x20. Both loops have to keep the same numbering.
  for (int i = 0; i < 32; ++i)
    if (pick >> i & 1)
      bytes[window + i / 8] = static_cast<char>(bytes[window + i / 8] ^ (1 << (i % 8)));
  return bytes;
}

class SignedRelease : public ::testing::Test {
 protected:
  // The key comes first because every Build() signs with it. Failures here are EXPECT_* since
  // ASSERT_* cannot be used in a constructor.
  SignedRelease() {
    root_ = scratch::FreshDirectory("hearth_e2e_signed_");
    key_ = root_ / "key/release.pem";
    fs::create_directories(key_.parent_path());
    EXPECT_EQ(Pack({"keygen", "--out", key_.string()}), 0) << ReadFile(root_ / "pack.err");
    // keygen prints the public key. It must be read now, as the next Pack() call overwrites
    // pack.out.
    publicKey_ = ReadFile(root_ / "pack.out");
    // Only the package of v1 is used, as the installed game; of the two later builds only the
    // server tree is used.
    package_ = Build(1, "v1") / "package";
    good_ = Build(2, "good") / "cdn";
    newer_ = Build(3, "newer") / "cdn";
    // Short timeouts in milliseconds, passed to every Run().
    WriteFile(root_ / "settings.json",
              R"({"web.stallTimeoutMs": 1000, "web.connectTimeoutMs": 2000})");
  }
  ~SignedRelease() override {
    // After a failure the whole tree stays on disk, with the logs of each run.
    if (!HasFailure()) fs::remove_all(root_);
  }

  // Returns the tool's exit code. Its output files are shared by all calls, so they describe only
  // the latest one.
  int Pack(const std::vector<std::string>& args) {
    return SpawnToEnd(HEARTH_PACK_BIN, args, root_ / "pack.out", root_ / "pack.err");
  }

  // Builds and signs one release, with `res` as its resource version and `text` as its name in the
  // paths and in the file contents. The result directory holds both forms: "package" for the
  // installed game and "cdn" for the server.
  fs::path Build(int res, const std::string& text) {
    const fs::path src = root_ / "src" / text;
    // The script prints the marker and then quits, so a run that gets as far as the game ends by
    // itself and does not wait for its time limit.
    WriteFile(src / "lua/Game.lua",
              std::string("print('") + kStarted + text +
                  "')\n"
                  "Game = { OnDestroy = function() end, ClickEffect = function() end }\n"
                  "kiln.Application.Quit()\n");
    WriteFile(src / "data/a.txt", "file a of " + text);
    // The version is the random seed, so big.bin has the same length in every release but
    // different bytes.
    WriteFile(src / "data/big.bin", RandomBytes(20000, static_cast<unsigned>(res)));
    fs::create_directories(src / "ui");
    for (const char* prefab : {"Updatewindow.prefab", "MessageBox.prefab"})
      fs::copy_file(fs::path(HEARTH_DEMO_DIR) / "src/ui" / prefab, src / "ui" / prefab,
                    fs::copy_options::overwrite_existing);
    const fs::path description = root_ / "desc" / (text + ".json");
    WriteFile(description, R"({"platform": "Android", "source": ")" + src.string() + R"(",
      "version": {"res": )" + std::to_string(res) +
                               R"(, "dll": 1, "apkFlag": 0, "apk": 1},
      "files": [{"name": "data/a.txt"}, {"name": "data/big.bin", "updateType": "update"}],
      "bundles": [{"name": "lua/game", "assets": [
        {"path": "Assets/Lua/Game/Game.lua", "source": "lua/Game.lua", "type": "TextAsset"}]},
        {"name": "ui/update", "assets": [
        {"path": "Assets/UI/Prefab/Update/Updatewindow.prefab", "source": "ui/Updatewindow.prefab"},
        {"path": "Assets/UI/Prefab/Update/MessageBox.prefab", "source": "ui/MessageBox.prefab"}]}],
      "sdkConfig": {"channel": "nosdk", "package": "7"},
      "startScene": {"name": "Start", "objects": [{"name": "Boot", "components": [
        {"type": "GameInit", "EnvConfig": {"checkVersion": true, "version": "1.0.0",
                                           "isOpenBugly": false}}]}]}})");
    const fs::path out = root_ / text;
    EXPECT_EQ(
        Pack({"build", description.string(), "--out", out.string(), "--sign-key", key_.string()}),
        0)
        << ReadFile(root_ / "pack.err");
    return out;
  }

  // A copy of `from` changed by `change`; `resign` signs it again before the change that
  // follows the signing (`after`).
  fs::path Variant(const std::string& name, const fs::path& from,
                   const std::function<void(const fs::path&)>& change,
                   const std::function<void(const fs::path&)>& after = {}) {
    // Any earlier copy of this name is removed first, so leftovers cannot mix with the new tree.
    const fs::path cdn = root_ / "variants" / name;
    fs::remove_all(cdn);
    fs::create_directories(cdn);
    fs::copy(from, cdn, fs::copy_options::recursive);
    // Signing happens only when there is a `change`; otherwise the copy keeps the signature it was
    // built with.
    if (change) {
      change(cdn / "Android");
      EXPECT_EQ(Pack({"sign", (cdn / "Android").string(), "--sign-key", key_.string()}), 0)
          << ReadFile(root_ / "pack.err");
    }
    // Runs last, so whatever it alters no longer agrees with the signed release.
    if (after) after(cdn / "Android");
    return cdn;
  }

  // One `hearth run` against `cdn`; answers its log.
  std::string Run(const fs::path& cdn, const fs::path& data, const std::string& name,
                  int seconds = 30) {
    // Logs and replies go beside the data directory, not into it, so the update directory contains
    // only what the game puts there.
    const fs::path dir = data.parent_path();
    // The content server has to start before the central one, because the central reply carries
    // its address as cdn_url.
    auto content = std::make_unique<ListeningProcess>(
        HEARTH_SERVE_BIN, std::vector<std::string>{"--root", cdn.string()}, dir / "content.log");
    EXPECT_FALSE(content->url().empty()) << ReadFile(dir / "content.log");
    WriteFile(dir / "reply.json", R"({"cdn_url": ")" + content->url() + R"(/", "openBugly": 0})");
    ListeningProcess central(HEARTH_SERVE_BIN, {"--central", (dir / "reply.json").string()},
                             dir / "central.log");
    const fs::path log = dir / (name + ".log");
    // The exit code is not used: callers judge by the log. The time limit ends a run whose update
    // was refused, and the dialogs are answered from the command line because nobody is there to
    // press a button.
    SpawnToEnd(HEARTH_BIN,
               {"run", "--package", package_.string(), "--data", data.string(), "--platform",
                "Android", "--fps", "0", "--seconds", std::to_string(seconds), "--settings",
                (root_ / "settings.json").string(), "--dialogs", "cancel,902=ok,916=ok", "--log",
                log.string(), "--set", "centerServerUrl=" + central.url()},
               dir / (name + ".out"), dir / (name + ".err"));
    // The log and stdout are joined, so a test finds its text in whichever of the two it was
    // written to.
    return ReadFile(log) + ReadFile(dir / (name + ".out"));
  }

  // Creates the directory at once, because Run() writes its logs and the reply into the parent.
  fs::path Data(const std::string& name) {
    const fs::path data = root_ / "runs" / name / "data";
    fs::create_directories(data);
    return data;
  }

  fs::path root_, key_, package_, good_, newer_;
  std::string publicKey_;
};

// The server's version names a code patch one above the package's.
void PublishPatch(const fs::path& android, const std::string& bytes) {
  // res stays 2 as in the good tree, so the code version is what differs from it. When used as the
  // `change` of Variant(), this runs before signing and the patch is covered by the signature.
  WriteFile(android / "version", "res=2\ndll=2\napkFlag=0\napk0=1\n");
  WriteFile(android / kPatch, bytes);
}

TEST_F(SignedRelease, TheKeyIsPrivateAndItsPublicHalfIsInThePackage) {
  // Exactly read and write for the owner (0600): any further permission bit fails the comparison.
  EXPECT_EQ(fs::status(key_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The first 64 characters are the key; the last one is not part of it and is cut off wherever
  // the key is used.
  ASSERT_EQ(publicKey_.size(), 65u);
  EXPECT_NE(ReadFile(package_ / "settings.json")
                .find("\"update.publicKey\": \"" + publicKey_.substr(0, 64) + "\""),
            std::string::npos);
  // Keys inside a published tree, or readable by others, are refused.
  const fs::path inside = root_ / "v1/key.pem";
  fs::copy_file(key_, inside);
  EXPECT_EQ(Pack({"sign", (root_ / "v1").string(), "--sign-key", inside.string()}), 1);
  EXPECT_NE(ReadFile(root_ / "pack.err").find("lies inside a published tree"), std::string::npos);
  const fs::path open = root_ / "key/open.pem";
  fs::copy_file(key_, open);
  fs::permissions(open, fs::perms::others_read, fs::perm_options::add);
  // This key lies outside the published tree, so its permissions are the only reason left to
  // refuse it.
  EXPECT_EQ(Pack({"sign", (root_ / "v1/cdn/Android").string(), "--sign-key", open.string()}), 1);
  EXPECT_NE(ReadFile(root_ / "pack.err").find("readable by others"), std::string::npos);
}

TEST_F(SignedRelease, ChangedReleasesAreRefusedAndTheGoodOneInstalls) {
  const std::string bundle = "lua/game.kiln3d";
  // `change` runs before the tree is signed again and `after` runs on the signed tree; `log` is
  // the text the refusal must produce.
  struct Form {
    std::string name;
    std::function<void(const fs::path&)> change{}, after{};
    std::string log;
  };
  const std::vector<Form> forms = {
      {.name = "a bundle changed with its length and CRC-32 kept",
       .after =
           [&](const fs::path& android) {
             // Only bytes 40 to 44 can differ, and length and CRC-32 stay as listed, so the
             // refusal has to come from the SHA-256 in the signed manifest.
             WriteFile(android / bundle, ForgeSameCrc(ReadFile(android / bundle), 40));
           },
       .log = "SHA-256 does not match the release manifest: " + bundle},
      {.name = "a list naming one more file",
       .after =
           [](const fs::path& android) {
             const std::string bytes = ReadFile(android / "ver");
             auto list = hearth::resfw::ParseVersionList(
                 {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
             // The entry matches the 3 bytes of "new.txt", but it makes the list longer than the
             // signed one, which is why the expected refusal speaks of length.
             list.entries.push_back({"data/new.txt", 3, "0000000a", 1});
             WriteFile(android / "data/new.txt", "new");
             WriteFile(android / "ver", hearth::resfw::SerializeVersionList(list));
           },
       .log = "version list refused: length "},
      {.name = "a signature of another text",
       .after =
           [](const fs::path& android) {
             std::string sig = ReadFile(android / "release.sig");
             // Swaps in a character that is certain to differ, leaving the length of the signature
             // unchanged.
             sig[10] = sig[10] == '0' ? '1' : '0';
             WriteFile(android / "release.sig", sig);
           },
       .log = "release manifest refused: its signature does not verify"},
      {.name = "a manifest changed after signing",
       .after =
           [](const fs::path& android) {
             // The new bytes have the listed length of 20000. The space added to the manifest
             // below is enough to make its signature fail, so the run must stop there.
             WriteFile(android / "data/big.bin", RandomBytes(20000, 99));
             std::string manifest = ReadFile(android / "release");
             WriteFile(android / "release", manifest + " ");
           },
       .log = "release manifest refused: its signature does not verify"},
      {.name = "a server without a signed release",
       .after = [](const fs::path& android) { fs::remove(android / "release"); },
       .log = "release manifest refused: cannot fetch it: HTTP/1.1 404 Not Found"},
      {.name = "a downloaded code patch changed after signing",
       .change = [](const fs::path& android) { PublishPatch(android, RandomBytes(3000, 5)); },
       .after = [](const fs::path& android) { WriteFile(android / kPatch, RandomBytes(3000, 6)); },
       .log = "code patch refused: its signature does not verify"},
  };
  // The index names the directories, so each form has its own server tree and its own device.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const Form& f = forms[i];
    SCOPED_TRACE(f.name);
    const fs::path cdn = Variant("form" + std::to_string(i), good_, f.change, f.after);
    const fs::path data = Data("form" + std::to_string(i));
    // A refused run never reaches the script's Quit, so it gets 8 seconds and not the default 30.
    const std::string log = Run(cdn, data, "hostile", 8);
    EXPECT_NE(log.find(f.log), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(kStarted) + "good"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(data / kPatch)) << "a refused patch was kept";
    // The same device then takes the good release.
    const std::string good = Run(good_, data, "good");
    // Running again on the same data directory shows that the refusal left nothing behind that
    // blocks a proper update.
    EXPECT_NE(good.find(std::string(kStarted) + "good"), std::string::npos) << good;
    EXPECT_EQ(ReadFile(data / bundle), ReadFile(good_ / "Android" / bundle));
    EXPECT_EQ(ReadFile(data / "data/big.bin"), ReadFile(good_ / "Android/data/big.bin"));
  }
}

TEST_F(SignedRelease, AnOlderSignedReleaseIsAReplay) {
  const fs::path data = Data("replay");
  const std::string newer = Run(newer_, data, "newer");
  ASSERT_NE(newer.find(std::string(kStarted) + "newer"), std::string::npos) << newer;
  // The good tree is unaltered and validly signed; only its lower version, 2 against the installed
  // 3, can get it refused.
  const std::string replay = Run(good_, data, "replay", 8);
  EXPECT_NE(replay.find("release manifest refused: res 2 is below the installed 3"),
            std::string::npos)
      << replay;
  // Searches for the marker without a tree name: neither the old release nor the installed one may
  // start.
  EXPECT_EQ(replay.find(std::string(kStarted)), std::string::npos) << replay;
  EXPECT_EQ(ReadFile(data / "data/a.txt"), "file a of newer");
}

TEST_F(SignedRelease, APatchChangedOnDiskIsNeverLoadedAndIsFetchedAgain) {
  const std::string patch = RandomBytes(3000, 5);
  const fs::path cdn =
      Variant("patch", good_, [&](const fs::path& android) { PublishPatch(android, patch); });
  const fs::path data = Data("patch");
  const std::string first = Run(cdn, data, "first");
  const std::string loaded = "code patch handed over: " + (data / kPatch).string();
  EXPECT_NE(first.find(loaded), std::string::npos) << first;  // handed to the (absent) runtime
  // Fatal if it fails, because the rest of the test starts from a correctly installed patch.
  ASSERT_EQ(ReadFile(data / kPatch), patch);

  // Replaces the installed patch with other bytes of the same length, so its size gives nothing
  // away.
  WriteFile(data / kPatch, RandomBytes(3000, 7));
  const std::string second = Run(cdn, data, "second");
  const auto refused = second.find("the code patch in the update path is refused");
  ASSERT_NE(refused, std::string::npos) << second;
  // Only the fetched, verified patch reaches the runtime, after the refusal.
  EXPECT_EQ(second.find(loaded), second.rfind(loaded));
  // Position in the log stands for order in time: the refusal must come before the hand-over.
  EXPECT_GT(second.find(loaded), refused) << second;
  EXPECT_EQ(ReadFile(data / kPatch), patch);
  EXPECT_NE(second.find(std::string(kStarted) + "good"), std::string::npos) << second;
}

// `hearth fetch` with the key in its settings checks what it fetches the same way.
TEST_F(SignedRelease, FetchTakesTheSignedReleaseAndRefusesAChangedFile) {
  const fs::path settings = root_ / "keyed-settings.json";
  // The key has to be given in the settings here, since `hearth fetch` is not pointed at a package
  // that would carry it.
  WriteFile(settings, R"({"update.publicKey": ")" + publicKey_.substr(0, 64) + R"("})");
  // With an empty `change` the tree is not signed again, so the altered bundle still stands
  // against the original manifest.
  const fs::path changed = Variant("fetch", good_, {}, [](const fs::path& android) {
    WriteFile(android / "lua/game.kiln3d", ForgeSameCrc(ReadFile(android / "lua/game.kiln3d"), 40));
  });
  for (const bool good : {false, true}) {
    SCOPED_TRACE(good);
    // Each round has its own directory, so the file installed by one cannot hide the result of the
    // other.
    const fs::path dir = root_ / "runs" / (good ? "fetch-good" : "fetch-changed");
    fs::create_directories(dir / "data");
    ListeningProcess content(HEARTH_SERVE_BIN, {"--root", (good ? good_ : changed).string()},
                             dir / "content.log");
    // The address includes the platform directory, and no central server takes part.
    const int exit = SpawnToEnd(HEARTH_BIN,
                                {"fetch", content.url() + "/Android", "--data",
                                 (dir / "data").string(), "--settings", settings.string()},
                                dir / "fetch.out", dir / "fetch.err");
    const std::string err = ReadFile(dir / "fetch.err");
    if (good) {
      EXPECT_EQ(exit, 0) << err;
      EXPECT_EQ(ReadFile(dir / "data/lua/game.kiln3d"),
                ReadFile(good_ / "Android/lua/game.kiln3d"));
    } else {
      EXPECT_EQ(exit, 1) << err;
      EXPECT_NE(err.find("SHA-256 does not match the release manifest: lua/game.kiln3d"),
                std::string::npos)
          << err;
      // The refused file must not be left in the data directory under its final name.
      EXPECT_FALSE(fs::exists(dir / "data/lua/game.kiln3d"));
    }
  }
}

}  // namespace
