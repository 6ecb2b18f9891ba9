// The client's update UI: texts from "Config.lang" through the script loader, and the update
// window built from its prefab through the asset registry.

#include "hearth/client/update_ui.h"

#include <gtest/gtest.h>

#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/client/client_services.h"
#include "hearth/update/update_texts.h"
#include "hearth/update/update_window.h"
#include "hearth/update/version_manager.h"
#include "kiln/ui/ui.h"

namespace hearth::test {
namespace {

// Sets up the asset registry and keeps the update host from InstallClientServices, through which
// the tests select languages and get the window's asset loader.
class UpdateUiTest : public AssetsTest {
 protected:
  UpdateUiTest() {
    Registry();
    update = InstallClientServices().update();
  }
  std::shared_ptr<resfw::VersionManagerHost> update;
};

TEST_F(UpdateUiTest, UpdateTextsComeFromConfigLangOfTheConfigScriptBundle) {
  // The file holds one "id=text" entry per line. An id without an entry, such as 999, comes back
  // as its own text.
  WriteBundle("lua/config.kiln3d",
              {{"Assets/Lua/Config/lang.txt", kiln::AssetType::TextAsset, "903=提示\n905=退出"}});
  update->SelectLanguage("lang");
  EXPECT_EQ(UpdateText("903"), "提示");
  EXPECT_EQ(UpdateText("905"), "退出");
  EXPECT_EQ(UpdateText("999"), "999");
}

// A manifest reload forgets the script bundles read so far, so the language selected after an
// update comes from the updated bundle.
TEST_F(UpdateUiTest, AfterAManifestReloadTheLanguageIsReadFromTheNewBundle) {
  // Writes to the same bundle path each time, so the second call replaces the first content as an
  // update would.
  const auto writeLang = [&](const std::string& text) {
    WriteBundle("lua/config.kiln3d",
                {{"Assets/Lua/Config/lang.txt", kiln::AssetType::TextAsset, "903=" + text}});
  };
  writeLang("提示");
  update->SelectLanguage("lang");
  EXPECT_EQ(UpdateText("903"), "提示");
  writeLang("注意");
  const auto& reset = Assets::hooks().reset();
  // Fatal, because the hook is called on the next line.
  ASSERT_TRUE(reset);
  // Both the script loader's state and the loaded bundles are cleared before the language is
  // selected again; the new text 注意 shows that neither still supplies the old one.
  reset->ClearScripts();
  Assets::ClearAllAssetsBundlesNow();
  update->SelectLanguage("lang");
  EXPECT_EQ(UpdateText("903"), "注意");
}

TEST_F(UpdateUiTest, TheWindowPrefabIsBuiltWithItsFieldsResolvedInTheTree) {
  const std::string path(UpdateWindow::kTemplatePath);
  // The component's field values are child paths relative to the prefab's root.
  // "progress/progressBar" goes through a nested object, so the lookup has to descend more than
  // one level.
  WriteBundle("ui/update.kiln3d", {{path, kiln::AssetType::Prefab, R"({
    "name": "Updatewindow", "components": [{"type": "UpdateWindow", "fields": {"bg": "bg",
      "version": "version", "progressBar": "progress/progressBar", "progressText": "progressText"}}],
    "children": [{"name": "bg", "components": [{"type": "Image"}]},
      {"name": "version", "components": [{"type": "Text"}]},
      {"name": "progress", "children": [{"name": "progressBar", "components": [{"type": "Image"}]}]},
      {"name": "progressText", "components": [{"type": "Text"}]}]})"}});
  Assets::OnLoadManifest(ManifestBuilder().Asset(path, "ui/update.kiln3d").manifest());
  kiln::GameObject* root = InstantiateRegistryUiPrefab(path);
  ASSERT_NE(root, nullptr);
  auto* window = root->GetComponent<UpdateWindow>();
  ASSERT_NE(window, nullptr);
  // The reference must have resolved before OnProgress is checked through it.
  ASSERT_NE(window->progressBar.get(), nullptr);
  window->OnProgress(0.5f);
  // Progress is shown by the width of the bar's rectangle: 0.5 gives 633.
  EXPECT_EQ(window->progressBar.get()->rectTransform()->sizeDelta().x, 633);
  window->OnVersion("2");
  // The argument of OnVersion fills the RES part of the text.
  EXPECT_EQ(window->version.get()->text(), "APP: 4.0    RES: 2");
  EXPECT_TRUE(Logged("UI prefab " + path + " built: Updatewindow"));
  // A path that the manifest does not list yields null, not an empty object.
  EXPECT_EQ(InstantiateRegistryUiPrefab("Assets/UI/Prefab/Update/Missing.prefab"), nullptr);
}

// The window's own asset loads go through the registry: found by path, or none with the
// "not found" line.
TEST_F(UpdateUiTest, TheWindowLoadsItsAssetsThroughTheRegistry) {
  WriteBundle("ui/texts.kiln3d",
              {{"Assets/UI/Update/tip.txt", kiln::AssetType::TextAsset, "keep the app open"}});
  Assets::OnLoadManifest(
      ManifestBuilder().Asset("Assets/UI/Update/tip.txt", "ui/texts.kiln3d").manifest());
  kiln::GameObject* holder = engine_.CreateGameObject("window");
  auto* window = holder->AddComponent<UpdateWindow>();
  // This window is added by hand, not built by the registry, so its loader is passed in here,
  // before the first GetAsset.
  window->Bind({.assets = update->WindowAssets()});
  // The cast gives null both for a missing asset and for one of another type, so the assertion
  // below covers both.
  auto text = std::dynamic_pointer_cast<kiln::TextAsset>(
      window->GetAsset("Assets/UI/Update/tip.txt", kiln::AssetType::TextAsset, false));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "keep the app open");
  EXPECT_EQ(window->GetAsset("Assets/UI/Update/none.txt", kiln::AssetType::TextAsset, false),
            nullptr);
  EXPECT_TRUE(Logged("未找到Assets/UI/Update/none.txt文件"));
}

}  // namespace
}  // namespace hearth::test
