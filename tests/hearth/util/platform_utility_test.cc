/*
 * Runs a table of platform identifiers through the parser and the platform predicates, then checks
 * that those static calls read and write the platform held by an engine. Both tests build a
 * Runtime before they touch PlatformUtility. SetCurrent then changes what the later predicate
 * calls answer.
 */
#include "hearth/util/platform_utility.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

TEST(PlatformUtility, AnswersForEveryPlatform) {
  kiln::Log log;
  Runtime rt(log);
  // The flags and the name are separate answers: OSXEditor counts as both editor and Windows, yet
  // its name is "iOS". Neither column can be worked out from the other.
  struct Case {
    const char* id;
    bool android, iphone, editor, windows;
    const char* name;  // nullptr: none
  } cases[] = {
      {"Android", true, false, false, false, "Android"},
      {"IPhonePlayer", false, true, false, false, "iOS"},
      {"WindowsPlayer", false, false, false, true, "Windows"},
      {"WindowsEditor", false, false, true, false, "Windows"},
      {"OSXEditor", false, false, true, true, "iOS"},
      {"OSXPlayer", false, false, false, false, "iOS"},
      {"WebGL", false, false, false, false, "WebGL"},
      {"LinuxPlayer", false, false, false, false, nullptr},
  };
  for (auto& c : cases) {
    // The parsed value is asserted before it is dereferenced, and turning it back into text must
    // give the same identifier.
    auto p = ParseRuntimePlatform(c.id);
    ASSERT_TRUE(p) << c.id;
    EXPECT_EQ(RuntimePlatformName(*p), c.id);
    PlatformUtility::SetCurrent(*p);
    EXPECT_EQ(PlatformUtility::IsAndroid(), c.android) << c.id;
    EXPECT_EQ(PlatformUtility::IsIPhone(), c.iphone) << c.id;
    EXPECT_EQ(PlatformUtility::IsEditor(), c.editor) << c.id;
    EXPECT_EQ(PlatformUtility::IsWindows(), c.windows) << c.id;
    auto name = PlatformUtility::PlatformName();
    EXPECT_EQ(name.has_value(), c.name != nullptr) << c.id;
    if (c.name) {
      EXPECT_EQ(*name, c.name);
    }
  }
  EXPECT_FALSE(ParseRuntimePlatform("android"));
}

TEST(PlatformUtility, ReadsTheEnginesPlatformIdentifier) {
  kiln::ManualClock clock;
  kiln::Engine engine(
      {.platform = kiln::RuntimePlatform::OSXEditor, .clock = &clock, .logToStderr = false});
  Runtime rt(engine);
  EXPECT_TRUE(PlatformUtility::IsWindows());
  EXPECT_EQ(PlatformUtility::PlatformName(), "iOS");
  // Setting the platform through the utility must reach the engine's own application object, not a
  // private copy.
  PlatformUtility::SetCurrent(RuntimePlatform::Android);
  EXPECT_EQ(engine.application().platform(), kiln::RuntimePlatform::Android);
}

}  // namespace
}  // namespace hearth
