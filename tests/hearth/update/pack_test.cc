// hearth-pack end to end: build a small content description, read every output back with
// inspect and with the version store, and make inspect refuse malformed files.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>

#include "hearth-pack/cli.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "test_support.h"

namespace {

using namespace hearth::resfw;

// Runs the hearth-pack command line inside the test process, with string streams in place of the
// console, so a test can check the exit code, the output and the error text of a run.
class PackTest : public hearth::test::UpdateTest {
 protected:
  // Both streams are emptied first, so out and err hold the text of the latest run alone. A check
  // on either has to come before the next Run.
  int Run(std::vector<std::string> args) {
    out.str({});
    err.str({});
    return hearth::pack::Main(args, out, err);
  }
  // Expects exit code 0 and parses what the run printed. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value, so the document is returned even after a
  // failed parse. The raw text stays in out for callers that compare it exactly.
  rapidjson::Document Inspect(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"inspect", file};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(Run(args), 0) << file << ": " << err.str();
    rapidjson::Document d;
    d.Parse(out.str().c_str());
    EXPECT_FALSE(d.HasParseError()) << out.str();
    return d;
  }

  // Mixes several ways to list a file: a directory without updateType, a directory with one, a
  // single file with a named type and one with a numeric type. The extra file is listed as "dlc"
  // and lives at src/extra/7/dlc.kiln3d.
  void MakeSource() {
    Write("src/ui/main.kiln3d", "MAIN BUNDLE");
    Write("src/ui/atlas.kiln3d", std::string(5000, 'a'));
    Write("src/config/table.txt", "builtin text");
    Write("src/config/lang.txt", "语言");
    Write("src/lua/game.kiln3d", "scripts");
    Write("src/later/boss.kiln3d", "later boss");
    Write("src/extra/7/dlc.kiln3d", "dlc bytes");
    Write("content.json", R"({
      "platform": "Android", "source": "src",
      "version": {"res": 12, "dll": 3, "apkFlag": 0, "apk": 5},
      "files": [
        {"dir": "ui"},
        {"dir": "config", "updateType": "builtIn"},
        {"name": "lua/game.kiln3d", "updateType": "update"},
        {"name": "later/boss.kiln3d", "updateType": 2}
      ],
      "virtualDisk": true, "packedResources": true,
      "extra": {"package": 7, "version": 4, "files": ["dlc"]},
      "settings": {"hash.key": "0123456789abcdef", "hash.salt": "pepper42"}
    })");
  }

  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(PackTest, BuildThenEveryOutputReadsBack) {
  MakeSource();
  ASSERT_EQ(Run({"build", Path("content.json"), "--out", Path("out")}), 0) << err.str();
  const std::string cdn = Path("out/cdn/Android/");
  const std::string pkg = Path("out/package/");

  auto ver = Inspect(cdn + "ver");
  EXPECT_EQ(std::string(ver["kind"].GetString()), "ver");
  EXPECT_EQ(ver["version"].GetInt(), 12);
  const auto& entries = ver["entries"];
  ASSERT_EQ(entries.Size(), 7u);
  EXPECT_EQ(std::string(entries[0]["name"].GetString()), "res");
  std::map<std::string, int> types;
  for (auto& e : entries.GetArray()) {
    std::string name = e["name"].GetString();
    types[name] = e["updateType"].GetInt();
    std::string bytes = Read("out/cdn/Android/" + name);
    EXPECT_EQ(e["len"].GetInt64(), static_cast<std::int64_t>(bytes.size())) << name;
    EXPECT_EQ(std::string(e["hash"].GetString()), HashUtility::GetCRC32Hash(bytes)) << name;
  }
  EXPECT_EQ(types["lua/game.kiln3d"], 1);
  EXPECT_EQ(types["later/boss.kiln3d"], 2);
  EXPECT_EQ(types["config/lang.txt"], 0);
  EXPECT_EQ(Read("out/package/ver"), Read("out/cdn/Android/ver"));

  // The disk holds the built-in files that are not packed bundles.
  auto res = Inspect(pkg + "res");
  std::string disk = Read("out/package/res");
  std::vector<std::string> onDisk;
  for (auto& e : res["entries"].GetArray()) {
    onDisk.push_back(e["name"].GetString());
    EXPECT_EQ(disk.substr(e["offset"].GetInt64(), e["len"].GetInt64()),
              Read(std::string("src/") + e["name"].GetString()));
  }
  EXPECT_EQ(onDisk, (std::vector<std::string>{"config/lang.txt", "config/table.txt"}));

  auto version = Inspect(pkg + "version");
  EXPECT_EQ(out.str(),
            "{\"kind\":\"version\",\"pairs\":{\"res\":12,\"dll\":3,\"apkFlag\":0,"
            "\"apk0\":5}}\n");
  auto extra = Inspect(cdn + "extra/7/extra_version");
  EXPECT_EQ(out.str(),
            "{\"kind\":\"extra\",\"version\":4,\"files\":[{\"name\":\"dlc\",\"size\":9}]}\n");
  EXPECT_EQ(Read("out/cdn/Android/extra/7/dlc.kiln3d"), "dlc bytes");
  EXPECT_TRUE(Exists("out/package/extra/7/extra_version"));

  // The index is found by its hashed name with the package's settings beside it.
  hearth::Settings s;
  ASSERT_FALSE(hearth::ApplySettingsFile(pkg + "settings.json", s));
  EXPECT_EQ(s.hashSalt, "pepper42");
  EXPECT_EQ(s.hashKey, "0123456789abcdef");
  rt.mutableSettings() = s;
  const std::string indexName = HashUtility::GetHashName("index");
  auto index = Inspect(pkg + indexName);
  std::vector<std::string> packedNames;
  for (auto& e : index["entries"].GetArray()) packedNames.push_back(e["name"].GetString());
  EXPECT_EQ(packedNames, (std::vector<std::string>{"ui/atlas.kiln3d", "ui/main.kiln3d"}));
  // Without the package's settings the index cannot be read.
  std::filesystem::copy_file(pkg + indexName, Path("lone-index"));
  EXPECT_EQ(Run({"inspect", Path("lone-index"), "--as", "index"}), 1);
  EXPECT_EQ(
      Run({"inspect", Path("lone-index"), "--as", "index", "--settings", pkg + "settings.json"}),
      0);

  // The version store reads the package as the client would.
  auto& cfg = Versions::state().config;
  cfg.basePath = pkg;
  Versions::InitGameRes(pkg);
  auto image = Versions::ReadFromFile("ui/main.kiln3d");
  EXPECT_EQ(std::string(image.begin(), image.end()), "MAIN BUNDLE");
  EXPECT_EQ(Versions::LoadVersions(pkg + "ver", true).size(), 7u);
  ASSERT_TRUE(Versions::LoadDisk(pkg + "res"));
  EXPECT_NE(Versions::state().disk.GetFile("config/table.txt"), nullptr);
  // Packed bundles and non-built-in files stay out of the package as loose files.
  EXPECT_FALSE(Exists("out/package/ui/main.kiln3d"));
  EXPECT_FALSE(Exists("out/package/lua/game.kiln3d"));
  EXPECT_TRUE(Exists("out/cdn/Android/ui/main.kiln3d"));
  EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(PackTest, BuildChecksScriptsAndPicturesFirstUnlessToldNotTo) {
  Write("src/Game.lua", "local x = \nreturn {\n");
  Write("src/Ok.lua", "return {}\n");
  Write("src/icon.png", "a text, not a picture");
  const std::string bundles = R"({"name":"lua/game","assets":[
      {"path":"Assets/Lua/Game/Game.lua","source":"Game.lua","type":"TextAsset"},
      {"path":"Assets/Lua/Game/Ok.lua","source":"Ok.lua","type":"TextAsset"}]})";
  Write("c.json", R"({"platform":"Android","source":"src","version":{"res":1},"bundles":[)" +
                      bundles + R"(,{"name":"ui","assets":[
      {"path":"Assets/UI/icon.png","source":"icon.png"}]}]})");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  const std::string e = err.str();
  EXPECT_NE(e.find("hearth-pack: bundle \"lua/game.kiln3d\": asset \"Assets/Lua/Game/Game.lua\": "
                   "does not compile: " +
                   Path("src") + "/Game.lua:2: unexpected symbol near 'return'\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("bundle \"ui.kiln3d\": asset \"Assets/UI/icon.png\""), std::string::npos) << e;
  EXPECT_NE(e.find("2 problems; nothing was built"), std::string::npos) << e;
  EXPECT_EQ(e.find("Ok.lua"), std::string::npos) << e;
  EXPECT_FALSE(Exists("o/cdn"));
  // Without the picture, --no-check packs the broken script as it is.
  Write("c.json",
        R"({"platform":"Android","source":"src","version":{"res":1},"bundles":[)" + bundles + "]}");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o"), "--no-check"}), 0) << err.str();
}

TEST_F(PackTest, BuildRefusesPrefabsAndScenesNamingComponentsTheClientDoesNotKnow) {
  // The client's own types pass: UI, the update window, audio, and the layout entry.
  Write("src/ok.prefab", R"({"name":"Window","components":[
      {"type":"RectTransform","fields":{"sizeDelta":[10,10]}},{"type":"UpdateWindow"},
      {"type":"Image"},{"type":"AudioButtonClickComponent","fields":{"audioName":"click"}}],
      "children":[{"name":"Label","components":[{"type":"Text"}]}]})");
  Write("src/bad.prefab", R"({"name":"Box","children":[{"name":"Panel","components":[
      {"type":"Imgae"},{"type":"Button"}]}]})");
  Write("src/bad.scene", R"({"roots":[{"name":"Hero","components":[{"type":"Spinner"}]}]})");
  auto describe = [this](const std::string& assets) {
    Write("c.json", R"({"platform":"Android","source":"src","version":{"res":1},"bundles":[
        {"name":"ui","assets":[)" +
                        assets + "]}]}");
  };
  describe(R"({"path":"Assets/UI/ok.prefab","source":"ok.prefab","type":"Prefab"},
              {"path":"Assets/UI/bad.prefab","source":"bad.prefab","type":"Prefab"},
              {"path":"Assets/Scenes/bad.scene","source":"bad.scene","type":"Scene"})");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  const std::string e = err.str();
  EXPECT_NE(e.find("bundle \"ui.kiln3d\": asset \"Assets/UI/bad.prefab\": object \"Panel\": "
                   "unknown component type \"Imgae\"\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("bundle \"ui.kiln3d\": asset \"Assets/Scenes/bad.scene\": object \"Hero\": "
                   "unknown component type \"Spinner\"\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("2 problems; nothing was built"), std::string::npos) << e;
  EXPECT_FALSE(Exists("o/cdn"));

  describe(R"({"path":"Assets/UI/ok.prefab","source":"ok.prefab","type":"Prefab"})");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 0) << err.str();
}

TEST_F(PackTest, ARebuildWhoseFilesChangedNeedsAHigherVersionOrBump) {
  auto describe = [this](int res) {
    Write("c.json", R"({"platform":"Android","source":"src","version":{"res":)" +
                        std::to_string(res) + R"(},"files":[{"name":"a.txt"}]})");
  };
  auto served = [this] { return Read("o/cdn/Android/version").substr(0, 6); };
  Write("src/a.txt", "one");
  describe(1);
  ASSERT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 0) << err.str();
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 0) << "nothing changed";

  Write("src/a.txt", "two");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  EXPECT_NE(err.str().find("1 files changed (a.txt) while version.res stayed 1"), std::string::npos)
      << err.str();
  EXPECT_EQ(served(), "res=1\n");
  // Refused, the tree still describes the release: the same build is refused again.
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o"), "--bump"}), 0) << err.str();
  EXPECT_NE(out.str().find("version.res raised from 1 to 2 (--bump)"), std::string::npos);
  EXPECT_EQ(served(), "res=2\n");
  // A lower number than the one built is refused; --bump goes on from the last one.
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 1);
  EXPECT_NE(err.str().find("version.res 1 is below the 2 already built"), std::string::npos);
  Write("src/a.txt", "three");
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o"), "--bump"}), 0) << err.str();
  EXPECT_EQ(served(), "res=3\n");
  describe(7);
  EXPECT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 0) << err.str();
  EXPECT_EQ(served(), "res=7\n");
}

TEST_F(PackTest, InspectPrettyIndentsTheSameJson) {
  Write("version", "res=3\ndll=1\n");
  ASSERT_EQ(Run({"inspect", Path("version")}), 0) << err.str();
  const std::string plain = out.str();
  ASSERT_EQ(Run({"inspect", Path("version"), "--pretty"}), 0) << err.str();
  const std::string pretty = out.str();
  EXPECT_EQ(plain.find('\n'), plain.size() - 1) << plain;  // one line
  EXPECT_NE(pretty.find("\n  \""), std::string::npos) << pretty;
  rapidjson::Document a, b;
  a.Parse(plain.c_str());
  b.Parse(pretty.c_str());
  EXPECT_TRUE(a == b) << plain << pretty;
}

TEST_F(PackTest, InspectRefusesMalformedFilesWithOneLine) {
  std::string good = SerializeVersionList({1, {{"res", 0, "0", 0}, {"a", 1, "h", 0}}});
  std::string count = good;
  count[4] = 50;
  std::string header = SerializeDiskHeader({{"a", 10, "h", 0}});
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"ver", good.substr(0, good.size() - 2), "truncated"},
      {"ver.tmp", count, "larger than the file"},
      {"ver.base", SerializeVersionList({1, {{"bad\xFF", 1, "h", 0}}}), "invalid UTF-8"},
      {"a/ver", std::string("\1\0\0\0\1\0\0\0\xff\xff\xff\xff\xff\x01", 14) + std::string(14, 'x'),
       "longer than five bytes"},
      {"res", header + "short", "past the end of the disk"},
      {"version", "res=1\ndll=x\n", "not a decimal int32"},
      {"extra_version", "3\nnosize\n", "name size"},
  };
  for (const auto& c : cases) {
    Write(c.file, c.bytes);
    EXPECT_EQ(Run({"inspect", Path(c.file)}), 1) << c.file;
    std::string e = err.str();
    EXPECT_TRUE(e.starts_with("hearth-pack: ")) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << c.file << ": " << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_TRUE(out.str().empty());
  }
  Write("garbage", "0123456789abcdef0123");
  EXPECT_EQ(Run({"inspect", Path("garbage"), "--as", "index"}), 1);
  EXPECT_EQ(Run({"inspect", Path("garbage")}), 1);
  EXPECT_NE(err.str().find("--as"), std::string::npos);
  EXPECT_EQ(Run({"inspect", Path("missing/ver")}), 1);
  EXPECT_EQ(err.str(), "hearth-pack: " + Path("missing/ver") + ": no such file\n");
  EXPECT_EQ(Run({"inspect", Path("garbage"), "--as", "movie"}), 1);
  EXPECT_EQ(Run({"inspect"}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_EQ(Run({"build", Path("content.json")}), 2);
}

TEST_F(PackTest, BuildRefusesBadDescriptions) {
  Write("src/a.kiln3d", "A");
  struct Case {
    std::string json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"platform":"Android","source":"src","files":[{"name":"../a.kiln3d"}]})",
       "not a relative path"},
      {R"({"platform":"Android","source":"src","files":[{"name":"b.kiln3d"}]})",
       "source file missing"},
      {R"({"platform":"Android","source":"src","files":[{"name":"a.kiln3d"},{"name":"a.kiln3d"}]})",
       "listed twice"},
      {R"({"platform":"Android","source":"src","files":[{"name":"a.kiln3d","updateType":"soon"}]})",
       "updateType"},
      {R"({"platform":"Android","bundles2":[]})", "unknown key \"bundles2\""},
      // Errors inside an entry name the entry and the value.
      {R"({"platform":"Android","source":"src","bundles":[{"name":"ui","assets":[
         {"path":"Assets/UI/a.txt","sorce":"a.kiln3d"}]}]})",
       "bundle \"ui\": asset \"Assets/UI/a.txt\": bundles[].assets[]: unknown key \"sorce\""},
      {R"({"platform":"Android","source":"src","bundles":[{"name":"ui","assets":[
         {"path":"Assets/UI/a.txt","source":"a.kiln3d","type":"Texture9"}]}]})",
       "bundle \"ui\": asset \"Assets/UI/a.txt\": type \"Texture9\" is not an asset type"},
      {R"({"platform":"Android","source":"src","files":[{"name":"a.kiln3d"},{"dir":"x","updateType":7}]})",
       "file 2: updateType 7 is not one of"},
      {R"({"platform":"../x"})", "single path segment"},
      {R"({"platform":"Android","settings":{"hash.key":"short"}})", "hash.key"},
      {R"({"platform":)", "not valid JSON"},
      // 600 KB of nesting overflowed the parser's stack.
      {R"({"platform":"Android","files":)" + std::string(600'000, '['),
       "content description is not valid JSON: line 1, column 1030: nesting too deep"},
      // Where a person can find it: the line and column of the fault, and the reason.
      {"{\n  \"platform\": \"Android\",\n  \"source\" \"src\"\n}",
       "content description is not valid JSON: line 3, column 12: Missing a colon after a name "
       "of object member."},
  };
  for (const auto& c : cases) {
    Write("bad.json", c.json);
    EXPECT_EQ(Run({"build", Path("bad.json"), "--out", Path("out")}), 1) << c.json.substr(0, 80);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str().substr(0, 400);
  }
  EXPECT_FALSE(Exists("out/package/settings.json"));
}

TEST_F(PackTest, PlainTreeWithoutDiskOrPacks) {
  Write("src/a.kiln3d", "A");
  Write("src/b.kiln3d", "BB");
  Write("c.json", R"({"platform":"Windows","source":"src","version":{"res":2},
    "files":[{"name":"a.kiln3d"},{"name":"b.kiln3d","updateType":"laterSelectUpdate"}]})");
  ASSERT_EQ(Run({"build", Path("c.json"), "--out", Path("o")}), 0) << err.str();
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           "c.json", "o/build-cache/hearth-pack.cache", "o/build-cache/started",
                           "o/cdn/Windows/a.kiln3d", "o/cdn/Windows/b.kiln3d", "o/cdn/Windows/ver",
                           "o/cdn/Windows/version", "o/package/a.kiln3d", "o/package/platform",
                           "o/package/settings.json", "o/package/ver", "o/package/version",
                           "src/a.kiln3d", "src/b.kiln3d"}));
  auto list = Inspect(Path("o/package/ver"));
  EXPECT_EQ(list["entries"][0]["len"].GetInt64(), 0);
  EXPECT_EQ(std::string(list["entries"][0]["hash"].GetString()), "00000000");
  EXPECT_EQ(Read("o/package/settings.json"), hearth::SettingsToJson(hearth::Settings{}));
}

}  // namespace
