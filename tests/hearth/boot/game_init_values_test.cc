/*
 * Checks how boot values are filled in, one field at a time from text and in bulk from the JSON of
 * a start scene. Both functions report failure through an optional message, so an empty result
 * means success, which is why the good cases use EXPECT_FALSE. A scene changes the values only if
 * it is accepted as a whole, and the name of the object that carries the GameInit component comes
 * back separately.
 */
#include "hearth/boot/game_init_values.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(GameInitValuesTest, FieldsAreSetFromTextByType) {
  GameInitValues v;
  EXPECT_FALSE(SetGameInitField(v, "checkVersion", "TRUE"));
  EXPECT_FALSE(SetGameInitField(v, "package", "42"));
  // The equals sign belongs to the value and must survive, since the whole text is stored.
  EXPECT_FALSE(SetGameInitField(v, "version", "1.2=3"));
  EXPECT_FALSE(SetGameInitField(v, "centerServerType", "外网正式"));
  // A server type can be given by its enumerator's name or by its number; 2 gives 外网测试.
  EXPECT_FALSE(SetGameInitField(v, "resServerType", "2"));
  EXPECT_TRUE(v.config.checkVersion);
  EXPECT_EQ(v.config.package, 42);
  EXPECT_EQ(v.config.version, "1.2=3");
  EXPECT_EQ(v.centerServerType, ServerType::外网正式);
  EXPECT_EQ(v.resServerType, ServerType::外网测试);

  const std::pair<const char*, const char*> bad[] = {
      {"checkVersion", "yes"}, {"package", "4x"}, {"noSuchField", "1"}, {"resServerType", "far"}};
  for (auto [name, text] : bad) {
    GameInitValues before = v;
    EXPECT_TRUE(SetGameInitField(v, name, text)) << name;
    EXPECT_EQ(v.config.package, before.config.package);
  }
  EXPECT_EQ(*SetGameInitField(v, "noSuchField", "1"), "unknown field noSuchField");
}

TEST(GameInitValuesTest, TheStartSceneGivesTheBootObjectAndItsValues) {
  const char* scene = R"({
    "name": "Start",
    "objects": [
      {"name": "Camera", "components": [{"type": "Camera"}]},
      {"name": "Root", "children": [
        {"name": "Boot", "components": [
          {"type": "GameInit", "centerServerType": "内网正式", "resServerType": 3,
           "EnvConfig": {"checkVersion": true, "enableVFS": true, "version": "1.0.4",
                         "package": 9, "channel": "store"}}]}]}
    ]})";
  GameInitValues v;
  // Boot sits under Root, so its name is found only if the search goes down through children.
  std::optional<std::string> boot;
  ASSERT_FALSE(ApplyStartScene(scene, v, boot));
  EXPECT_EQ(boot, "Boot");
  EXPECT_EQ(v.centerServerType, ServerType::内网正式);
  EXPECT_EQ(v.resServerType, ServerType::外网正式);
  EXPECT_TRUE(v.config.checkVersion);
  EXPECT_TRUE(v.config.enableVFS);
  EXPECT_EQ(v.config.version, "1.0.4");
  EXPECT_EQ(v.config.package, 9);
  EXPECT_EQ(v.config.channel, "store");
  EXPECT_FALSE(v.config.initGameRes);  // not in the scene: the record's default
}

TEST(GameInitValuesTest, ABadStartSceneIsRefusedAndChangesNothing) {
  // The last text pairs a valid package of 1 with a channel of the wrong type, so the package of 0
  // checked below shows that the valid half is not kept.
  const std::string scenes[] = {
      "not json",
      // Nesting this deep overflowed the parser's stack.
      R"({"objects": )" + std::string(600'000, '['),
      R"({"objects": {}})",
      R"({"objects": [{"components": [{"type": "GameInit", "EnvConfig": {"checkVersion": 1}}]}]})",
      R"({"objects": [{"components": [{"type": "GameInit", "EnvConfig": {"bogus": 1}}]}]})",
      R"({"objects": [{"components": [{"type": "GameInit", "version": "1"}]}]})",
      R"({"objects": [{"components": [{"type": "GameInit", "EnvConfig": {"package": 1,
          "channel": 5}}]}]})",
  };
  for (const std::string& scene : scenes) {
    GameInitValues v;
    std::optional<std::string> boot;
    EXPECT_TRUE(ApplyStartScene(scene, v, boot)) << scene.substr(0, 80);
    EXPECT_FALSE(boot);
    EXPECT_EQ(v.config.package, 0);
  }
  GameInitValues v;
  std::optional<std::string> boot;
  // A scene without a GameInit component is no error: the call succeeds and boot stays empty.
  EXPECT_FALSE(ApplyStartScene(R"({"objects": []})", v, boot));
  EXPECT_FALSE(boot);
}

}  // namespace
}  // namespace hearth
