// The update's message box as the client draws it: the demo's own prefab, built through the
// asset registry under the scene's UI root and drawn headless on a 640 × 360 screen (the root
// canvas, laid out for 1280 × 720, scales it by half), matches its reference picture.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "golden_image.h"
#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/client/client_services.h"
#include "hearth/client/ui_root.h"
#include "hearth/update/message_box_view.h"
#include "kiln/render/renderer.h"
#include "kiln/ui/canvas_renderer.h"
#include "kiln/ui/default_font.h"
#include "kiln/ui/ui.h"

namespace hearth::test {
namespace {

std::string ReadDemo(const std::string& relative) {
  std::ifstream in(std::string(HEARTH_DEMO_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UpdateUiDrawTest : public AssetsTest {
 protected:
  void SetUp() override {
    engine_.screen() = {640, 360};
    std::string error;
    renderer = kiln::Renderer::CreateHeadless(engine_, error);
    ASSERT_TRUE(renderer) << "no headless OpenGL ES context: " << error;
    ui = std::make_unique<kiln::CanvasRenderer>(*renderer, kiln::LoadDefaultUiFont(error));
    Registry();
    InstallClientServices();
    const std::string path(MessageBox::kTemplatePath);
    WriteBundle("ui/update.kiln3d",
                {{path, kiln::AssetType::Prefab, ReadDemo("src/ui/MessageBox.prefab")}});
    Assets::OnLoadManifest(ManifestBuilder().Asset(path, "ui/update.kiln3d").manifest());
    EnsureUiRoot(engine_);
  }
  void TearDown() override {
    MessageBox::Dispose();
    engine_.Shutdown();
    ui.reset();
    renderer.reset();
  }
  std::unique_ptr<kiln::Renderer> renderer;
  std::unique_ptr<kiln::CanvasRenderer> ui;
};

TEST_F(UpdateUiDrawTest, TheMessageBoxMatchesItsReference) {
  auto box = MessageBox::Show("提示", "发现新版本资源，本次需要下载 6.00KB。是否立即下载？", "确定",
                              "退出游戏");
  ASSERT_TRUE(box && box->visible());
  Frame(1.0 / 30);
  golden::ExpectMatches(golden::Read(*renderer),
                        std::string(HEARTH_CLIENT_GOLDEN_DIR) + "/message_box.png", 8, 16);

  // Closed, it is drawn no more.
  box->OnClickOk();
  Frame(1.0 / 30);
  const golden::Frame after = golden::Read(*renderer);
  EXPECT_EQ(after.At(320, 180), 0x000000ffu);
}

}  // namespace
}  // namespace hearth::test
