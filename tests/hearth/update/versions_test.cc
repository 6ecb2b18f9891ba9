#include "hearth/update/versions.h"

#include <gtest/gtest.h>

#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/version_list.h"
#include "test_support.h"

namespace {

using namespace hearth::resfw;

// The update path is the scratch root and the package root lies inside it as pkg/, so a file can
// be placed in either with Write.
class VersionsTest : public hearth::test::UpdateTest {
 protected:
  VersionsTest() {
    Versions::state().config.basePath = Root() + "pkg/";
    Versions::state().config.updatePath = Root();
    std::filesystem::create_directories(dir / "pkg");
  }
  void WriteList(const std::string& name, const std::vector<VFile>& files, std::int32_t v = 3) {
    Write(name, SerializeVersionList({v, files}));
  }
};

TEST_F(VersionsTest, LoadVersionsFillsItsMapAndCreatesDirectories) {
  WriteList(
      "ver",
      {{"res", 0, "00000000", 0}, {"ui/x/a.kiln3d", 1, "0000000a", 1}, {"b", 2, "0000000a", 2}});
  auto files = Versions::LoadVersions(Path("ver"), true);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Versions::state().lists.installed.size(), 3u);
  EXPECT_TRUE(Versions::state().lists.base.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "ui/x"));
  WriteList("ver.base", {{"res", 0, "00000000", 0}});
  (void)Versions::LoadVersions(Path("ver.base"), false);
  EXPECT_EQ(Versions::state().lists.base.size(), 1u);
  (void)Versions::LoadVersions(Path("ver.base"), true);
  EXPECT_EQ(Versions::state().lists.installed.size(), 1u);
  EXPECT_EQ(Versions::LoadVer(Path("ver")).size(), 3u);
  EXPECT_EQ(Versions::LoadVersion(Path("ver")), 3);
  EXPECT_TRUE(errors.empty());
}

TEST_F(VersionsTest, UnsafeListNamesAreSkippedWithAnErrorAndNoDirectory) {
  std::filesystem::create_directories(dir / "lists");
  WriteList("lists/ver", {{"res", 0, "00000000", 0},
                          {"../escape/a", 1, "0000000a", 1},
                          {"/abs/b", 1, "0000000a", 1},
                          {"a//b", 1, "0000000a", 1},
                          {"a\\..\\b", 1, "0000000a", 1},
                          {"ok/c", 1, "0000000a", 1}});
  auto files = Versions::LoadVersions(Path("lists/ver"), true);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "ok/c");
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "unsafe file name skipped: \"../escape/a\" in " + Path("lists/ver"));
  EXPECT_FALSE(Exists("escape"));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "lists/ok"));
}

// Partial downloads are named after the hash: only the list's 8 hexadecimal digits are taken,
// and a name too long to store is skipped with the reason rather than failing later.
TEST_F(VersionsTest, MalformedHashesAndOverlongNamesSkipTheirEntry) {
  const std::string longPart(300, 'n');
  WriteList("ver", {{"res", 0, "00000000", 0},
                    {"a.kiln3d", 1, "/../../victim/X", 1},
                    {"b.kiln3d", 1, "0000000g", 1},
                    {"c.kiln3d", 1, "1234567", 1},
                    {"d.kiln3d", 1, "", 1},
                    {"e.kiln3d", 1, "123456789", 1},
                    {longPart + ".kiln3d", 1, "0000000a", 1},
                    {std::string(1500, 'x'), 1, "0000000a", 1},
                    {"ok.kiln3d", 1, "ABCDEF01", 1},
                    {"ok2.kiln3d", 1, "abcdef01", 1}});
  auto files = Versions::LoadVersions(Path("ver"), true);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].name, "ok.kiln3d");
  EXPECT_EQ(files[2].name, "ok2.kiln3d");
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0],
            "malformed entry skipped: \"a.kiln3d\" has the hash \"/../../victim/X\", "
            "not 8 hexadecimal digits, in " +
                Path("ver"));
  EXPECT_NE(errors[5].find("file name too long (a part of 307 bytes"), std::string::npos)
      << errors[5];
  EXPECT_NE(errors[6].find("file name too long (1500 bytes"), std::string::npos) << errors[6];
  // Entry 0 is the disk: a malformed one is a damaged list, not a shifted one.
  WriteList("bad0", {{"res", 0, "../x", 0}, {"ok.kiln3d", 1, "abcdef01", 1}});
  EXPECT_THROW((void)Versions::LoadVersions(Path("bad0"), true), FormatError);
}

TEST_F(VersionsTest, MissingOrBrokenListsRaiseAndLoadVersionAnswersMinusOne) {
  EXPECT_THROW((void)Versions::LoadVersions(Path("nope"), true), std::system_error);
  // The explicit length is needed because the literal contains zero bytes, and without it the
  // string would end at the first of them.
  Write("short", std::string("\3\0\0\0\5\0\0\0", 8));
  EXPECT_THROW((void)Versions::LoadVersions(Path("short"), true), FormatError);
  EXPECT_EQ(Versions::LoadVersion(Path("nope")), -1);
  Write("tiny", "ab");
  EXPECT_EQ(Versions::LoadVersion(Path("tiny")), -1);
  // Four calls have failed by now but just two errors are logged. An empty list, tried next, is
  // valid and raises nothing.
  EXPECT_EQ(errors.size(), 2u);
  WriteList("empty", {});
  EXPECT_TRUE(Versions::LoadVersions(Path("empty"), true).empty());
}

TEST_F(VersionsTest, DownloadedListFlushesAtThirtyNames) {
  Versions::GetDownloadedList();
  EXPECT_TRUE(Versions::state().downloaded.isDownloadedInit);
  EXPECT_EQ(Read("downloaded"), "");
  for (int i = 0; i < 29; ++i) Versions::AddDownloadedList("f" + std::to_string(i), 1024);
  EXPECT_EQ(Read("downloaded"), "");
  EXPECT_TRUE(Versions::IsDownloaded("f3"));
  Versions::AddDownloadedList("f29", 1024);
  std::string expected = "\xEF\xBB\xBF";
  for (int i = 0; i < 30; ++i) expected += "f" + std::to_string(i) + "\n";
  EXPECT_EQ(Read("downloaded"), expected);
  EXPECT_TRUE(Versions::state().downloaded.tempDownloadList.empty());
  EXPECT_EQ(Versions::state().downloaded.saveDownloadLenTotal, 0);
  // Appending to a non-empty file adds no second mark.
  Versions::AddDownloadedList("g", 1);
  Versions::CheckAddDownloadedList(true);
  EXPECT_EQ(Read("downloaded"), expected + "g\n");
}

TEST_F(VersionsTest, DownloadedListFlushesAtFiveMebibytesAndReadsBack) {
  Versions::state().later.laterUpdateFileList["big"] = VFile{"big", 5242880, "0000000a", 2};
  EXPECT_TRUE(Versions::IsNeedDownload("big"));
  ASSERT_TRUE(Versions::GetLaterUpdateVFile("big"));
  Versions::AddDownloadedList("big", 5242880);
  EXPECT_FALSE(Versions::IsNeedDownload("big"));
  EXPECT_FALSE(Versions::GetLaterUpdateVFile("big"));
  EXPECT_EQ(Read("downloaded"),
            "\xEF\xBB\xBF"
            "big\n");
  Versions::CheckAddDownloadedList(true);  // nothing pending: no change
  EXPECT_EQ(Read("downloaded"),
            "\xEF\xBB\xBF"
            "big\n");

  Write("downloaded",
        "\xEF\xBB\xBF"
        "a\r\nb\nb\n\nc");
  Versions::GetDownloadedList();
  EXPECT_EQ(Versions::state().downloaded.names.size(), 3u);
  EXPECT_TRUE(Versions::IsDownloaded("a"));
  EXPECT_FALSE(Versions::IsDownloaded("big"));
  Versions::RemoveDownloadedList("b");
  EXPECT_EQ(Read("downloaded"),
            "\xEF\xBB\xBF"
            "a\r\nb\nb\n\nc");
  Versions::SaveDownloadedList();
  EXPECT_EQ(Read("downloaded"),
            "\xEF\xBB\xBF"
            "a\nc\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"downloaded"}));
}

TEST_F(VersionsTest, ChangedThresholdsApply) {
  Versions::state().downloaded.saveDownloadNum = 2;
  Versions::AddDownloadedList("a", 1);
  EXPECT_FALSE(Exists("downloaded"));
  Versions::AddDownloadedList("b", 1);
  EXPECT_EQ(Read("downloaded"),
            "\xEF\xBB\xBF"
            "a\nb\n");
}

TEST_F(VersionsTest, CheckDownFileErrorMessages) {
  Write("ok.tmp", "123456789");
  struct Case {
    const char* path;
    std::string hash;
    std::int64_t len;
    bool apk;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"none.tmp", "cbf43926", 9, false, "下载的f文件不存在:"},
      {"ok.tmp", "cbf43926", 8, false, "下载的f文件长度异常:9"},
      {"ok.tmp", "00000000", 9, false, "下载的f文件哈希异常:00000000"},
      {"ok.tmp", "CBF43926", 9, false, ""},
      {"ok.tmp", "00000000", 9, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        ErrorText(Versions::CheckDownFileError(Path(c.path), "f", c.hash, c.len, c.apk, false)),
        c.error)
        << c.path << " " << c.hash;
  EXPECT_TRUE(Versions::CheckDownFileError(Path("ok.tmp"), "f", "0", 9, false, true).ok());
  Versions::state().verifyBy = VerifyBy::Size;
  EXPECT_TRUE(Versions::CheckDownFileError(Path("ok.tmp"), "f", "0", 9, false, false).ok());
  EXPECT_TRUE(errors.empty());
}

class GameResTest : public VersionsTest {
 protected:
  // Packs the images into pack "1" under the package root and writes the encrypted index.
  void MakePacks(const std::vector<std::pair<std::string, std::string>>& images,
                 std::string extraIndexText = {}) {
    std::string pack;
    std::vector<PackedEntry> entries;
    const std::string packName = HashUtility::GetHashName("1");
    for (auto& [name, plain] : images) {
      auto enc = HashUtility::AESEncrypt(AsBytes(plain));
      // Must come before the append, since the pack's current size is this image's offset. The
      // length is that of the encrypted bytes, because each image is encrypted separately and is
      // read back by that range.
      entries.push_back({name, packName, static_cast<std::int64_t>(pack.size()),
                         static_cast<std::int64_t>(enc.size())});
      pack.append(enc.begin(), enc.end());
    }
    Write("pkg/" + packName, pack);
    // The extra text goes in before encryption, so bad lines reach the index parser and not the
    // decryption.
    auto index = HashUtility::AESEncrypt(AsBytes(PackedIndexText(entries) + extraIndexText));
    Write("pkg/" + HashUtility::GetHashName("index"), std::string(index.begin(), index.end()));
  }
};

TEST_F(GameResTest, IndexLoadsAndImagesDecrypt) {
  MakePacks({{"ui/a.kiln3d", "bundle A"}, {"b.kiln3d", std::string(10000, 'b')}});
  Versions::InitGameRes(Root() + "pkg/");
  EXPECT_EQ(Versions::state().packed.size(), 2u);
  EXPECT_TRUE(errors.empty());
  auto a = Versions::ReadFromFile("ui/a.kiln3d");
  EXPECT_EQ(std::string(a.begin(), a.end()), "bundle A");
  EXPECT_EQ(Versions::ReadFromFile("b.kiln3d").size(), 10000u);
  EXPECT_THROW((void)Versions::ReadFromFile("nope"), std::out_of_range);
  // A missing index changes nothing.
  Versions::InitGameRes(Root() + "none/");
  EXPECT_EQ(Versions::state().packed.size(), 2u);
}

TEST_F(GameResTest, IndexErrorsKeepEarlierEntries) {
  MakePacks({{"a", "A"}}, "three fields only\nlater P 0 1\n");
  Versions::InitGameRes(Root() + "pkg/");
  EXPECT_EQ(Versions::state().packed.size(), 1u);
  EXPECT_EQ(errors, (std::vector<std::string>{"read index error"}));
  errors.clear();
  Write("bad/" + HashUtility::GetHashName("index"), "not encrypted at all");
  Versions::InitGameRes(Root() + "bad/");
  EXPECT_EQ(errors, (std::vector<std::string>{"read index error"}));
}

TEST_F(GameResTest, UnsafeIndexNamesAndRangesAreRefused) {
  MakePacks({{"a", "A"}}, "../../x " + HashUtility::GetHashName("1") + " 0 16\nb ../pack 0 16\n" +
                              "c " + HashUtility::GetHashName("1") + " 0 99999\n");
  Versions::InitGameRes(Root() + "pkg/");
  EXPECT_EQ(Versions::state().packed.size(), 2u);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_THROW((void)Versions::ReadFromFile("c"), FormatError);
}

// Keeps the source it was opened from, so a test can see where the lookup decided to read.
class FakeBundle : public Bundle {
 public:
  explicit FakeBundle(BundleSource s) : source(std::move(s)) {}
  BundleSource source;
};

class FakeOpener : public BundleOpener {
 public:
  std::shared_ptr<Bundle> Open(BundleSource s) override {
    return std::make_shared<FakeBundle>(std::move(s));
  }
  std::shared_ptr<BundleLoad> OpenAsync(BundleSource s) override {
    // Reports done from the start, so the asynchronous path can be checked without running frames.
    struct Load : BundleLoad {
      std::shared_ptr<Bundle> b;
      bool isDone() const override { return true; }
      float progress() const override { return 1; }
      std::shared_ptr<Bundle> bundle() const override { return b; }
    };
    auto l = std::make_shared<Load>();
    l->b = std::make_shared<FakeBundle>(std::move(s));
    return l;
  }
};

TEST_F(GameResTest, BundleLookupPrefersDiskThenPacksThenTheFile) {
  auto& cfg = Versions::state().config;
  Versions::Install({.bundleOpener = std::make_shared<FakeOpener>()});
  const std::string base = cfg.basePath;
  // Disk in the update path holding "d.kiln3d".
  std::vector<VFile> e = {{"d.kiln3d", 2, "0000000a", 0}};
  std::string header = SerializeDiskHeader(e);
  Write("res", header + "DD");
  ASSERT_TRUE(Versions::LoadDisk(Path("res")));
  MakePacks({{"p.kiln3d", "packed"}});
  Versions::InitGameRes(base);
  Write("pkg/loose.kiln3d", "L");
  Write("pkg/d.kiln3d", "shadowed");

  auto open = [](const std::string& url) {
    auto b = Versions::LoadAssetBundleFromFile(url);
    return static_cast<FakeBundle&>(*b).source;
  };
  struct Case {
    bool vfs, gameRes;
    std::string url;
    BundleSource::Kind kind;
  };
  const Case cases[] = {
      {false, true, base + "d.kiln3d", BundleSource::Kind::File},  // loose file exists
      {true, true, base + "d.kiln3d", BundleSource::Kind::FileAtOffset},
      {false, true, base + "p.kiln3d", BundleSource::Kind::Memory},
      {false, false, base + "p.kiln3d", BundleSource::Kind::File},
      {true, true, base + "loose.kiln3d", BundleSource::Kind::File},
      // A download merged into the disk keeps its update-path address.
      {true, true, cfg.updatePath + "d.kiln3d", BundleSource::Kind::FileAtOffset},
      {false, false, cfg.updatePath + "d.kiln3d", BundleSource::Kind::FileAtOffset},
  };
  for (const auto& c : cases) {
    cfg.enableVFS = c.vfs;
    cfg.initGameRes = c.gameRes;
    auto s = open(c.url);
    EXPECT_EQ(s.kind, c.kind) << c.url << " vfs " << c.vfs;
    if (s.kind == BundleSource::Kind::FileAtOffset) {
      EXPECT_EQ(s.path, Path("res"));
      EXPECT_EQ(s.offset, header.size());
    } else if (s.kind == BundleSource::Kind::Memory) {
      EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), "packed");
    } else {
      EXPECT_EQ(s.path, c.url);
    }
  }
  cfg.enableVFS = true;
  auto load = Versions::LoadAssetBundleFromFileAsync(base + "d.kiln3d");
  ASSERT_TRUE(load->isDone());
  EXPECT_EQ(static_cast<FakeBundle&>(*load->bundle()).source.offset, header.size());
}

// Stays open until the test clears isVisible, standing in for a user who takes several frames to
// answer.
class FakeBox : public MessageBox {
 public:
  void Show(const std::string& t, const std::string& m, const std::string& ok,
            const std::string& no) override {
    shown = t + "|" + m + "|" + ok + "|" + no;
    isVisible = true;
  }
  bool visible() const override { return isVisible; }
  bool isOk() const override { return ok; }
  std::string shown;
  bool isVisible = false;
  bool ok = false;
};

TEST_F(VersionsTest, ShowMessageRunsOneCallbackAfterTheBoxCloses) {
  auto box = std::make_shared<FakeBox>();
  Versions::Install({.messageBox = box});
  for (bool okPressed : {true, false}) {
    int oks = 0, nos = 0;
    auto wait = Versions::ShowMessage(
        "t", "m", "ok", "no", [&] { ++oks; }, [&] { ++nos; });
    EXPECT_EQ(box->shown, "t|m|ok|no");
    EXPECT_TRUE(wait.Step());
    EXPECT_TRUE(wait.Step());
    box->ok = okPressed;
    box->isVisible = false;
    EXPECT_FALSE(wait.Step());
    EXPECT_FALSE(wait.Step());
    EXPECT_EQ(oks, okPressed ? 1 : 0);
    EXPECT_EQ(nos, okPressed ? 0 : 1);
  }
  struct Counted final : AppQuit {
    void Quit() override { ++quits; }
    int quits = 0;
  };
  auto counted = std::make_shared<Counted>();
  Versions::Install({.quit = counted});
  Versions::Quit();
  EXPECT_EQ(counted->quits, 1);
}

}  // namespace
