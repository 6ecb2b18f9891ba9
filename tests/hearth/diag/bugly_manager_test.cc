/*
 * Checks how BuglyManager turns its methods, captured log entries and exceptions into calls on one
 * Java class. A recording bridge takes the place of the Java side, so each test compares the exact
 * list of method names and arguments, which also proves that no extra call was made. Init must
 * come first: it opens the other methods and starts the capture of the engine's log. The bridge
 * can also be told to fail, which tests the guard against posting the manager's own errors.
 */
#include "hearth/diag/bugly_manager.h"

#include <gmock/gmock.h>

#include "hearth/diag/diag_fixture.h"

namespace hearth::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Call = kiln::RecordingJavaBridge::Call;

const std::string kClass(BuglyManager::BUGLY_UTILS_CLASS);

class BuglyManagerTest : public DiagTest {
 protected:
  BuglyManager& bugly = BuglyManager::Instance();
  // Drops the recorded Init call, so a test sees just the calls it causes itself.
  void Init() {
    bugly.Init("12", false, true, "app", false, -1);
    bridge->calls.clear();
  }
};

// Before Init the calls are dropped, not queued. TestJavaCrash has no such guard and reaches Java
// at once.
TEST_F(BuglyManagerTest, CallsBeforeInitDoNothingExceptTheTestCrash) {
  bugly.SetUserId("u");
  bugly.SetDeviceId("d");
  bugly.Buglylog(1, "t", "l");
  bugly.PostException("a", "b", "c");
  bugly.SetAllThreadStackEnable(true, false);
  EXPECT_THAT(bridge->calls, IsEmpty());
  bugly.TestJavaCrash();
  EXPECT_THAT(bridge->calls, ElementsAre(Call{kClass, "testJavaCrash", {}}));
}

TEST_F(BuglyManagerTest, EveryCallReachesItsJavaMethodWithItsArguments) {
  // The flags arrive as 1 and 0, and the quote in the app id is escaped to keep the JSON valid.
  // The last argument, -1, does not appear in what is sent.
  bugly.Init("12", true, false, "app\"id", true, -1);
  bugly.Init("other", true, true, "x", true, 5);  // a second Init does nothing
  bugly.SetUserId("u");
  bugly.SetDeviceId("d");
  bugly.SetAllThreadStackEnable(true, false);
  // The strings are built explicitly because a literal converts to bool more readily than to
  // std::string and would pick the other overload. This one sends putUserData, not
  // setAllThreadStackEnable.
  bugly.SetAllThreadStackEnable(std::string("k"), std::string("v"));
  bugly.SetIsDevelopmentDevice();
  bugly.SetbuglylogCache();
  bugly.Buglylog(3, "tag", "text");
  bugly.PostException("T", "M", "S");
  using V = std::vector<kiln::JavaValue>;
  EXPECT_THAT(
      bridge->calls,
      ElementsAre(
          Call{kClass, "Init",
               V{std::string(R"({"AppChannel":"12","EnableCatchAnrTrace":1,)"
                             R"("EnableRecordAnrMainStack":0,"AppId":"app\"id","isDebug":1})")}},
          Call{kClass, "setUserId", V{std::string("u")}},
          Call{kClass, "setDeviceId", V{std::string("d")}},
          Call{kClass, "setAllThreadStackEnable",
               V{std::string(R"({"crashEnable":1,"anrEnable":0})")}},
          Call{kClass, "putUserData", V{std::string(R"({"userkey":"k","uservalue":"v"})")}},
          Call{kClass, "setIsDevelopmentDevice", V{}}, Call{kClass, "setbuglylogCache", V{}},
          Call{kClass, "buglylog", V{3, std::string("tag"), std::string("text")}},
          Call{kClass, "postException", V{std::string("T"), std::string("M"), std::string("S")}}));
}

// Error entries are matched against known prefixes, and the rest, colon included, is the message:
// "ServerError:500" gives ":500". Exception entries are split at the first colon, which is
// dropped: "NullReference: no object" gives " no object" with its space. With no colon, or one at
// the very start, the type is KilnException and the whole text is kept. Warning, Log and Assert
// entries are not posted, whatever their text.
TEST_F(BuglyManagerTest, TheCaptureClassifiesLogEntriesByTheirText) {
  struct Case {
    kiln::LogType type;
    std::string text;
    std::string errorType;  // empty: not posted
    std::string message;
  };
  const Case cases[] = {
      {kiln::LogType::Error, "LuaLogError: bad thing", "LuaLogError", ": bad thing"},
      {kiln::LogType::Error, "ServerError:500", "ServerError", ":500"},
      {kiln::LogType::Error, "plain failure", "KilnLogError", "plain failure"},
      {kiln::LogType::Exception, "NullReference: no object", "NullReference", " no object"},
      {kiln::LogType::Exception, ":starts with a colon", "KilnException", ":starts with a colon"},
      {kiln::LogType::Exception, "no colon at all", "KilnException", "no colon at all"},
      {kiln::LogType::Warning, "Warn: x", "", ""},
      {kiln::LogType::Log, "Info: x", "", ""},
      {kiln::LogType::Assert, "Assert: x", "", ""},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bridge->calls.clear();
    // Written to the engine's log instead of calling the manager, so the capture's hook-up is
    // tested too.
    engine.log().Write(c.type, c.text, "stack");
    if (c.errorType.empty()) {
      EXPECT_THAT(bridge->calls, IsEmpty());
    } else {
      EXPECT_THAT(bridge->calls,
                  ElementsAre(Call{
                      kClass, "postException", {c.errorType, c.message, std::string("stack")}}));
    }
  }
}

// Without a Java side every post fails and logs an error; the capture must not post that
// error again, or one error would loop for ever (or overflow the stack).
TEST_F(BuglyManagerTest, AFailedPostIsLoggedOnceAndNeverPostedAgain) {
  Init();
  // Set after Init, so that only the later calls fail. A failing call is still recorded, which is
  // how the single post can be counted.
  bridge->failWith = "no bridge";
  engine.log().Error("first");
  ASSERT_EQ(bridge->calls.size(), 1u);
  EXPECT_EQ(std::get<std::string>(bridge->calls[0].args[1]), "first");
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.starts_with("E KilnToBuglySdkMsg"); }),
      1);
  EXPECT_TRUE(
      HasLine("E KilnToBuglySdkMsg_Android Error ,methodName:postException , error "
              "msg:no bridge"));
  // A failure of another call (not during a post) is not posted either.
  bridge->calls.clear();
  // This failure logs an error too, while no post is running. The list below has no postException,
  // so the manager's own errors are kept out in that case as well.
  bugly.SetUserId("u");
  EXPECT_THAT(bridge->calls, ElementsAre(Call{kClass, "setUserId", {std::string("u")}}));
}

// Each frame becomes one line, and its location is shortened to start at the slash before the
// assets folder, in either letter case and with backslashes turned round: "src/assets/y.cs" gives
// "/assets/y.cs". A path that begins with "assets/" has no slash before it and stays whole. A file
// named "unknown" gets no location at all.
TEST_F(BuglyManagerTest, HandleExceptionBuildsTheStackTextFromTheFrames) {
  Init();
  ExceptionInfo e{
      .typeName = "System.Exception",
      .message = "went wrong",
      .frames =
          {{.declaringType = "Game.Loader",
            .method = "Load",
            .parameters = {{"System.String", "name"}, {"System.Int32", "n"}},
            .fileName = "C:\\Work\\Proj\\Assets\\Scripts\\Loader.cs",
            .line = 42},
           {.declaringType = "Game.Main", .method = "Run", .fileName = "unknown"},
           {.declaringType = "Game.Main", .method = "Tick", .fileName = "assets/x.cs", .line = 7},
           {.declaringType = "Game.Main",
            .method = "Step",
            .fileName = "src/assets/y.cs",
            .line = 1}},
  };
  // An empty title falls back to the exception's type name, and the extra text follows the message
  // after "\n***".
  bugly.HandleException("", "extra", &e);
  // A given title replaces the type name, and without extra text nothing is appended to the
  // message.
  bugly.HandleException("Uncaught Exception", "", &e);
  // Without exception info nothing is posted, so the list below has two calls, not three.
  bugly.HandleException("ignored", "", nullptr);
  const std::string stack =
      "Game.Loader.Load (System.String name, System.Int32 n) (at /Assets/Scripts/Loader.cs:42)\n"
      "Game.Main.Run () \n"
      "Game.Main.Tick () (at assets/x.cs:7)\n"
      "Game.Main.Step () (at /assets/y.cs:1)\n";
  EXPECT_THAT(
      bridge->calls,
      ElementsAre(
          Call{kClass,
               "postException",
               {std::string("System.Exception"), std::string("went wrong\n***extra"), stack}},
          Call{kClass,
               "postException",
               {std::string("Uncaught Exception"), std::string("went wrong"), stack}}));
}

}  // namespace
}  // namespace hearth::testing
