// The registry's frame-rate label: drawn in the engine's GUI pass once the scripts ask for it.
#include "hearth/assets/runtime/assets_fixture.h"

namespace hearth::test {
namespace {

class AssetsFpsTest : public AssetsTest {};

TEST_F(AssetsFpsTest, TheLabelIsDrawnOnlyWhileShownAtTheScreensLowerLeftCorner) {
  engine_.screen() = {640, 360};
  Assets* assets = Registry();
  Frames(40);  // a finished one-second interval at 32 frames per second
  EXPECT_TRUE(engine_.gui().labels().empty());
  assets->SetFps(true, false);
  Frame(1.0 / 32);
  ASSERT_EQ(engine_.gui().labels().size(), 1u);
  const kiln::GuiLabel& label = engine_.gui().labels()[0];
  EXPECT_EQ(label.text, "FPS:32.0 , 0.0");
  EXPECT_EQ(label.rect, (kiln::Rect{0, 310, 200, 50}));
  assets->SetFps(false, false);
  Frame(1.0 / 32);
  EXPECT_TRUE(engine_.gui().labels().empty());
}

}  // namespace
}  // namespace hearth::test
