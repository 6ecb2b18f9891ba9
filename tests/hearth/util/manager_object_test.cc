#include "hearth/util/manager_object.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"

namespace hearth {
namespace {

class ManagerObjectTest : public ::testing::Test {
 protected:
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
};

// A scene's own "GameManager" is used as it is, switched off or not; one on its way out is
// not, and the new one survives scene loads.
TEST_F(ManagerObjectTest, ASceneObjectIsFoundActiveOrNotAndOneBeingDestroyedIsReplaced) {
  struct Case {
    const char* what;
    bool active;
    bool destroying;
    bool found;
  };
  for (const Case& c : {Case{"active", true, false, true}, Case{"inactive", false, false, true},
                        Case{"being destroyed", true, true, false}}) {
    SCOPED_TRACE(c.what);
    kiln::GameObject* existing = engine.CreateGameObject("GameManager");
    kiln::Scene* scene = existing->scene();
    existing->SetActive(c.active);
    if (c.destroying) engine.Destroy(existing);
    kiln::GameObject* got = FindOrCreateManagerObject(engine);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->name(), "GameManager");
    if (c.found) {
      EXPECT_EQ(got, existing);
      EXPECT_EQ(got->scene(), scene) << "a scene's object is not made persistent";
    } else {
      EXPECT_NE(got, existing);
      EXPECT_EQ(got->scene(), engine.scenes().persistentScene());
    }
    EXPECT_EQ(FindOrCreateManagerObject(engine), got) << "a second call finds the same object";
    engine.DestroyImmediate(got);
    if (!c.found) engine.DestroyImmediate(existing);
  }
}

}  // namespace
}  // namespace hearth
