// Routines written in Lua, run by the engine's scheduler on a component: what each yield
// waits for, errors that end one routine only, stopping, and the owner's destruction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hearth/script/script_fixture.h"
#include "kiln/ui/button.h"

namespace hearth {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ScriptRoutineTest : public testing::ScriptTest {
 protected:
  ScriptRoutineTest() {
    host_ = engine_.CreateGameObject("Host");
    host_->AddComponent<kiln::Button>();
    Lua().DoString(R"(
      host = kiln.GameObject.Find("Host"):GetComponent("Button")
      steps = {}
      function note(s) steps[#steps + 1] = s end
    )");
  }

  // What the routines noted since the last call, space-separated.
  std::string Steps() {
    return Lua().DoString("local s = table.concat(steps, ' ') steps = {} return s")[0].AsString();
  }
  // Runs `frames` frames of `dt` seconds and answers the steps noted in each, '|' between.
  std::string Frames(int frames, double dt = 0.25) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
      Frame(dt);
      out += (i ? "|" : "") + Steps();
    }
    return out;
  }
  void Run(const char* code) { Lua().DoString(code, "=t"); }

  kiln::GameObject* host_;
};

TEST_F(ScriptRoutineTest, FunctionsCoroutinesAndEnumeratorsStepOncePerFrame) {
  Run(R"(
    host:StartCoroutine(function() note("a0") coroutine.yield() note("a1") coroutine.yield(nil) note("a2") end)
    host:StartCoroutine(coroutine.create(function() note("b0") coroutine.yield("text") note("b1") end))
    host:StartCoroutine({ i = 0, MoveNext = function(self)
      self.i = self.i + 1
      note("e" .. self.i)
      return self.i < 3
    end })
  )");
  // Each runs at once up to its first yield, then one step a frame, in start order.
  EXPECT_EQ(Steps(), "a0 b0 e1");
  EXPECT_EQ(Frames(4), "a1 b1 e2|a2 e3||");
  EXPECT_EQ(engine_.routines().count(), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScriptRoutineTest, NumbersAndWaitObjectsWaitOnTheEngineClock) {
  struct Case {
    const char* name;
    const char* yield;
    float timeScale;
    const char* frames;  // steps per 0.25 s frame after the start
  };
  const Case cases[] = {
      {"number", "0.5", 1, "|x||"},
      {"WaitForSeconds", "kiln.WaitForSeconds(0.75)", 1, "||x|"},
      {"zero still waits a frame", "kiln.WaitForSeconds(0)", 1, "x|||"},
      {"scaled time stands still", "kiln.WaitForSeconds(0.25)", 0, "|||"},
      {"real time runs on", "kiln.WaitForSecondsRealtime(0.5)", 0, "|x||"},
      {"WaitUntil", "kiln.WaitUntil(function() return kiln.Time.frameCount >= start + 3 end)", 1,
       "||x|"},
      {"WaitWhile", "kiln.WaitWhile(function() return kiln.Time.frameCount < start + 2 end)", 1,
       "|x||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lua().DoString("kiln.Time.timeScale = " + std::to_string(c.timeScale));
    Lua().DoString(std::string("start = kiln.Time.frameCount "
                               "host:StartCoroutine(function() coroutine.yield(") +
                       c.yield + ") note('x') end)",
                   "=t");
    EXPECT_EQ(Steps(), "");
    EXPECT_EQ(Frames(4), c.frames);
    host_->GetComponent<kiln::Button>()->StopAllRoutines();
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScriptRoutineTest, YieldingAHandleWaitsForThatRoutine) {
  Run(R"(
    local child = host:StartCoroutine(function()
      for i = 1, 2 do note("c" .. i) coroutine.yield() end
    end)
    host:StartCoroutine(function()
      note("p0")
      coroutine.yield(child)
      note("p1 " .. tostring(child.running))
    end)
  )");
  EXPECT_EQ(Steps(), "c1 p0");
  // The parent goes on in the same step in which the child ends.
  EXPECT_EQ(Frames(3), "c2|p1 false|");
}

TEST_F(ScriptRoutineTest, AnErrorIsLoggedAndEndsOnlyItsRoutine) {
  struct Case {
    const char* name;
    const char* routine;
    const char* message;
  };
  const Case cases[] = {
      {"function", "function() coroutine.yield() error('bad step') end", "t:1: bad step"},
      {"enumerator",
       "{ n = 0, MoveNext = function(self) self.n = self.n + 1 "
       "if self.n == 2 then error('bad move') end return true end }",
       "t:1: bad move"},
      {"predicate",
       "function() coroutine.yield(kiln.WaitUntil(function() error('bad wait') end)) "
       "note('never') end",
       "t:1: bad wait"},
      {"error object", "function() coroutine.yield() error({}) end",
       "(error object is a table value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lua().DoString(std::string("host:StartCoroutine(") + c.routine +
                       ") host:StartCoroutine(function() for i = 1, 3 do note('y' .. i) "
                       "coroutine.yield() end end)",
                   "=t");
    EXPECT_EQ(Steps(), "y1");
    EXPECT_EQ(Frames(3), "y2|y3|");
    auto errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith(std::string("coroutine error : ") + c.message));
    EXPECT_THAT(errors[0], HasSubstr("stack traceback:"));
    EXPECT_EQ(engine_.routines().count(), 0);
  }
}

TEST_F(ScriptRoutineTest, StoppingEndsRoutinesAtTheirWait) {
  Run(R"(
    local function counter(name)
      return function() for i = 1, 10 do note(name .. i) coroutine.yield() end end
    end
    a = host:StartCoroutine(counter("a"))
    b = host:StartCoroutine(counter("b"))
    host:StartCoroutine(function()
      coroutine.yield()
      host:StopCoroutine(a)
      note("stopped a " .. tostring(a.running))
      coroutine.yield()
      host:StopAllCoroutines()                  -- this one included
      note("still in my step")
      coroutine.yield()
      note("never")
    end)
  )");
  EXPECT_EQ(Steps(), "a1 b1");
  EXPECT_EQ(Frames(4), "a2 b2 stopped a false|b3 still in my step||");
  EXPECT_EQ(engine_.routines().count(), 0);
  // Stopping a finished routine, or nil, does nothing.
  Run("host:StopCoroutine(a) host:StopCoroutine(nil)");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScriptRoutineTest, DestroyingTheOwnerStopsItsRoutinesAndReleasesThem) {
  kiln::lua::State& lua = Lua();
  const long baseRefs = lua.LiveRefs();
  Run(R"(
    host:StartCoroutine(function() while true do note("tick") coroutine.yield() end end)
    host:StartCoroutine(function()
      coroutine.yield(kiln.WaitUntil(function() note("asked") return false end))
    end)
  )");
  EXPECT_EQ(Steps(), "tick asked");
  EXPECT_EQ(Frames(1), "tick asked");
  engine_.DestroyImmediate(host_);
  EXPECT_EQ(Frames(2), "|");
  lua.FullCollect();
  EXPECT_EQ(lua.LiveRefs(), baseRefs);
  EXPECT_EQ(lua.DoString("return pcall(host.StartCoroutine, host, print)", "=t")[1].AsString(),
            "attempt to use a destroyed 'Button'");
}

TEST_F(ScriptRoutineTest, WhatCannotRunIsRefused) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"host:StartCoroutine(42)",
       "t:1: StartCoroutine: a function, coroutine or enumerator expected, got number"},
      {"local co = coroutine.create(function() end) coroutine.resume(co) host:StartCoroutine(co)",
       "t:1: StartCoroutine: the coroutine is not suspended"},
      {"host:StartCoroutine(coroutine.running())",
       "t:1: StartCoroutine: the coroutine is not suspended"},
      {"host:StopCoroutine(5)",
       "t:1: bad argument #1 to 'Component.StopCoroutine' (Coroutine expected, got number)"},
  };
  for (const auto& c : cases) {
    auto r = Lua().DoString(std::string("return pcall(function() ") + c.code + " end)", "=t");
    EXPECT_FALSE(r[0].AsBool()) << c.code;
    EXPECT_EQ(r[1].AsString(), c.message) << c.code;
  }
  // An inactive owner starts nothing: nil, and the engine's warning.
  host_->SetActive(false);
  EXPECT_TRUE(Lua().DoString("return host:StartCoroutine(function() note('x') end)")[0].IsNil());
  EXPECT_EQ(Steps(), "");
}

}  // namespace
}  // namespace hearth
