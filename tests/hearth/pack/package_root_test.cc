// hearth-pack writes the package root's start scene and "sdkConfig.txt" from the content
// description, checked with the client's own readers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hearth-pack/cli.h"
#include "hearth-pack/content.h"
#include "hearth/boot/game_init_values.h"
#include "hearth/config/sdk_config.h"
#include "hearth/runtime/runtime.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;

// Binary mode lets line endings be compared exactly as written. A file that can't be opened reads
// as an empty string, so it shows up as a failed comparison.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PackPackageRoot, WritesTheStartSceneAndSdkConfigTheClientReads) {
  // The process id keeps test processes that run side by side apart, and a directory left by an
  // earlier process with the same id is cleared first.
  fs::path dir = fs::temp_directory_path() / ("hearth_pack_root_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  // The stream is a temporary, so the file is flushed and closed before pack::Main reads it.
  std::ofstream(dir / "content.json") << R"({
    "platform": "Android", "source": "src", "version": {"res": 1},
    "sdkConfig": {"channel": "nosdk", "package": "7", "centerServerUrl": "http://127.0.0.1:1"},
    "startScene": {"name": "Start", "objects": [{"name": "Boot", "components": [
      {"type": "GameInit", "resServerType": 2,
       "EnvConfig": {"checkVersion": true, "version": "1.2.3"}}]}]}
  })";
  std::ostringstream out, err;
  ASSERT_EQ(pack::Main({"build", (dir / "content.json").string(), "--out", (dir / "out").string()},
                       out, err),
            0)
      << err.str();
  const fs::path pkg = dir / "out/package";
  EXPECT_EQ(Read(pkg / "sdkConfig.txt"),
            "channel=nosdk\npackage=7\ncenterServerUrl=http://127.0.0.1:1\n");

  GameInitValues values;
  std::optional<std::string> bootObject;
  // ApplyStartScene returns a value only on failure. It fills values and reports the name of the
  // object that carries GameInit.
  ASSERT_FALSE(ApplyStartScene(Read(pkg / "start.scene.json"), values, bootObject));
  EXPECT_EQ(bootObject, "Boot");
  EXPECT_TRUE(values.config.checkVersion);
  EXPECT_EQ(values.config.version, "1.2.3");
  EXPECT_EQ(values.resServerType, ServerType::外网测试);

  kiln::Log log;
  log.SetStderr(false);
  Runtime rt(log);
  ReadSdkConfig((pkg / "sdkConfig.txt").string(), values.config, log, [](bool) {});
  // The package is the string "7" in the description and a number once the client's reader has
  // parsed the line.
  EXPECT_EQ(values.config.package, 7);
  fs::remove_all(dir);
}

// These must be refused while the description is parsed, before anything is built. A channel such
// as "a=b" would put a second "=" into its key=value line, and an unknown EnvConfig field is
// reported with the "startScene: " prefix.
TEST(PackPackageRoot, RefusesWhatTheClientWouldRefuse) {
  struct Case {
    const char* extra;
    const char* error;
  } cases[] = {
      {R"("sdkConfig": {"channel": "a=b"})", "sdkConfig.channel"},
      {R"("sdkConfig": {"channel": ""})", "sdkConfig.channel"},
      {R"("sdkConfig": [1])", "sdkConfig must be an object"},
      {R"("startScene": {"objects": [{"name": "Boot", "components": [
          {"type": "GameInit", "EnvConfig": {"noSuchField": 1}}]}]})",
       "startScene: "},
      {R"("startScene": "start.json")", "startScene must be an object"},
  };
  for (auto& c : cases) {
    std::string error;
    // The row's member is spliced in beside a valid platform, so it is the only thing that varies.
    std::string json = std::string(R"({"platform": "Android", )") + c.extra + "}";
    EXPECT_FALSE(pack::ParseContentDescription(json, fs::temp_directory_path(), error)) << c.extra;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace hearth::test
