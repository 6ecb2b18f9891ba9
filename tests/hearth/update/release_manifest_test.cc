// Signing and checking releases: the Ed25519 helpers, the manifest a signed directory gets,
// the checks of a fetched manifest (signature, floor, version file) and of downloaded files.

#include "hearth/update/release_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hearth/runtime/runtime.h"
#include "hearth/update/binary_io.h"
#include "hearth/update/release_signing.h"
#include "hearth/update/release_trust.h"
#include "kiln/core/log.h"
#include "scratch_dir.h"

namespace hearth::resfw {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReleaseSigning, OnlyTheSignedTextUnderItsTagAndKeyVerifies) {
  const SigningKeyPair key = GenerateSigningKey();
  const SigningKeyPair other = GenerateSigningKey();
  ASSERT_TRUE(IsPublicKeyText(key.publicHex));
  EXPECT_EQ(PublicKeyOf(key.privatePem), key.publicHex);
  EXPECT_FALSE(PublicKeyOf("-----BEGIN PRIVATE KEY-----\nnope\n-----END PRIVATE KEY-----\n"));
  const std::string sig = SignMessage(key.privatePem, kReleaseSignTag, "res 2");
  std::string flipped = sig;
  flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string publicHex, tag, message, signature;
    bool verifies;
  } cases[] = {
      {"the signed text", key.publicHex, std::string(kReleaseSignTag), "res 2", sig, true},
      {"another text", key.publicHex, std::string(kReleaseSignTag), "res 3", sig, false},
      {"the same text as a patch", key.publicHex, std::string(kPatchSignTag), "res 2", sig, false},
      {"another key", other.publicHex, std::string(kReleaseSignTag), "res 2", sig, false},
      {"a changed signature", key.publicHex, std::string(kReleaseSignTag), "res 2", flipped, false},
      {"a short signature", key.publicHex, std::string(kReleaseSignTag), "res 2", sig.substr(2),
       false},
      {"no key", "", std::string(kReleaseSignTag), "res 2", sig, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifyMessage(c.publicHex, c.tag, c.message, c.signature), c.verifies) << c.what;
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class ReleaseTrustTest : public ::testing::Test {
 protected:
  ReleaseTrustTest() {
    log.SetStderr(false);
    dir = scratch::FreshDirectory("hearth_release_");
    Put(dir / "cdn/version", "res=4\ndll=2\napkFlag=0\napk0=1\n");
    Put(dir / "cdn/ver", "list");
    Put(dir / "cdn/lua/game.kiln3d", "bundle bytes");
    Put(dir / "cdn/Assembly-Ludo.patch.bytes", "patch bytes");
    written = SignRelease(dir / "cdn", key.privatePem);
  }
  ~ReleaseTrustTest() override { fs::remove_all(dir); }

  std::optional<ReleaseManifest> Accept(std::int32_t installed, std::string& why) {
    auto accepted = AcceptRelease(Get(dir / "cdn/release"), Get(dir / "cdn/release.sig"), installed,
                                  dir / "cdn/version");
    if (!accepted) {
      why = accepted.error().message;
      return std::nullopt;
    }
    return std::move(accepted).value();
  }

  kiln::Log log;
  SigningKeyPair key = GenerateSigningKey();
  Settings settings = [this] {
    Settings s;
    s.updatePublicKey = key.publicHex;
    return s;
  }();
  Runtime rt{log, settings};
  fs::path dir;
  int written = 0;
};

TEST_F(ReleaseTrustTest, ASignedDirectoryListsEveryFileAndItsNumbers) {
  EXPECT_EQ(written, 3);  // the manifest, its signature and the patch's
  const ReleaseManifest m = ParseReleaseManifest(Get(dir / "cdn/release"));
  EXPECT_EQ(m.res, 4);
  EXPECT_EQ(m.dll, 2);
  EXPECT_EQ(m.apk.at("apk0"), 1);
  EXPECT_FALSE(m.apk.contains("apkFlag"));
  ASSERT_EQ(m.files.size(), 4u);  // never the manifest or a signature
  EXPECT_EQ(m.files.at("lua/game.kiln3d").len, 12);
  EXPECT_EQ(m.files.at("lua/game.kiln3d").sha256, Sha256Hex("bundle bytes"));
  EXPECT_EQ(ParseReleaseManifest(ReleaseManifestText(m)).files.at("ver").sha256, Sha256Hex("list"));
  for (const char* bad : {"[]", R"({"res":1,"dll":0,"apk":{},"files":{"a":{"len":1}}})",
                          R"({"res":1,"dll":0,"apk":{},"files":{"a":{"len":-1,"sha256":"00"}}})",
                          R"({"res":"1","dll":0,"apk":{},"files":{}})"})
    EXPECT_THROW((void)ParseReleaseManifest(bad), FormatError) << bad;
}

TEST_F(ReleaseTrustTest, AFetchedManifestIsTakenOnlySignedCurrentAndMatchingItsVersionFile) {
  std::string why;
  EXPECT_TRUE(Accept(4, why)) << why;
  EXPECT_FALSE(Accept(5, why));
  EXPECT_EQ(why, "release manifest refused: res 4 is below the installed 5");
  Put(dir / "cdn/version", "res=9\ndll=2\napkFlag=0\napk0=1\n");
  EXPECT_FALSE(Accept(0, why));
  EXPECT_EQ(why,
            "release manifest refused: the version file is not the release's: SHA-256 does not "
            "match the release manifest: version");
  Put(dir / "cdn/release", Get(dir / "cdn/release") + "\n");
  EXPECT_FALSE(Accept(0, why));
  EXPECT_EQ(why, "release manifest refused: its signature does not verify");
}

TEST_F(ReleaseTrustTest, DownloadsAreCheckedAgainstTheVerifiedManifest) {
  std::string why;
  auto m = Accept(0, why);
  ASSERT_TRUE(m) << why;
  // Without a verified manifest nothing passes while a key is set.
  Put(dir / "got", "bundle bytes");
  EXPECT_EQ(ErrorText(CheckReleaseFile("lua/game.kiln3d", dir / "got")),
            "no verified release manifest for lua/game.kiln3d");
  SetVerifiedRelease(std::move(m));
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;  // empty: accepted
  } cases[] = {
      {"lua/game.kiln3d", "bundle bytes", ""},
      {"lua/game.kiln3d", "bundle bytez",
       "SHA-256 does not match the release manifest: lua/game.kiln3d"},
      {"lua/game.kiln3d", "bundle", "length 6 is not the release manifest's 12: lua/game.kiln3d"},
      {"lua/other.kiln3d", "bundle bytes", "not in the release manifest: lua/other.kiln3d"},
  };
  for (const auto& c : cases) {
    Put(dir / "got", c.bytes);
    EXPECT_EQ(ErrorText(CheckReleaseFile(c.name, dir / "got")), c.problem)
        << c.name << " " << c.bytes;
  }
  // The code patch needs its own signature beside where it goes.
  const std::string patch = (dir / "cdn/Assembly-Ludo.patch.bytes").string();
  Put(dir / "got", "patch bytes");
  EXPECT_TRUE(
      CheckDownloadTrust("Assembly-Ludo.patch.bytes", (dir / "got").string(), patch, true).ok());
  EXPECT_TRUE(CheckInstalledCodePatch(patch).ok());
  Put(dir / "got", "patch bytez");
  EXPECT_EQ(ErrorText(CheckDownloadTrust("Assembly-Ludo.patch.bytes", (dir / "got").string(), patch,
                                         true)),
            "code patch refused: its signature does not verify: " + (dir / "got").string());
  fs::remove(patch + ".sig");
  EXPECT_EQ(ErrorText(CheckInstalledCodePatch(patch)),
            "code patch refused: no signature " + patch + ".sig");
}

TEST(ReleaseTrust, WithoutAKeyFilesPassAndEveryCodePatchIsRefused) {
  kiln::Log log;
  log.SetStderr(false);
  Runtime rt{log};
  const fs::path dir = scratch::FreshDirectory("hearth_release_nokey_");
  Put(dir / "p", "patch");
  Put(dir / "p.sig", std::string(128, '0'));
  EXPECT_TRUE(CheckReleaseFile("anything", dir / "p").ok());
  EXPECT_EQ(ErrorText(CheckInstalledCodePatch((dir / "p").string())),
            "code patch refused: no public key is set (update.publicKey)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hearth::resfw

namespace hearth::resfw {
namespace {

TEST(ReleaseManifestText, NamesWithAnyBytesComeBackFromTheirOwnText) {
  // The fuzzer's find: an apk name holding a NUL was written cut at the NUL.
  const std::string text =
      "{\"res\":3,\"dll\":2,\"apk\":{\"a\\u0000b\":4},\"files\":{\"v\\u0000w\":{\"len\":4,"
      "\"sha256\":\"" +
      std::string(64, 'f') + "\"}}}";
  const ReleaseManifest m = ParseReleaseManifest(text);
  ASSERT_EQ(m.apk.size(), 1u);
  EXPECT_EQ(m.apk.begin()->first, std::string("a\0b", 3));
  const ReleaseManifest again = ParseReleaseManifest(ReleaseManifestText(m));
  EXPECT_EQ(again.apk, m.apk);
  ASSERT_EQ(again.files.size(), 1u);
  EXPECT_EQ(again.files.begin()->first, std::string("v\0w", 3));
}

}  // namespace
}  // namespace hearth::resfw
