/*
 * Covers the coroutine routines that components start: when they resume, what they can wait for,
 * and what ends them. StartRoutine runs a body up to its first wait, and later steps resume it.
 * Hosts record the frame number at each resume, while FrameGuard counters show whether a coroutine
 * frame has really been freed and not merely stopped. Frame numbers count from 1 at an engine's
 * first step, so expected values depend on how many frames a test has already run.
 */
#include "kiln/core/routine.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

using ::testing::ElementsAre;

// Counts live coroutine frames through a local whose destructor runs when the frame dies.
struct FrameGuard {
  int* live;
  explicit FrameGuard(int* l) : live(l) { ++*live; }
  ~FrameGuard() { --*live; }
};

class Host : public Component {
 public:
  std::vector<int> resumedAt;
  int ownLive = 0;
  // Can be pointed at a counter outside the host, for tests that read the count after the host has
  // been destroyed. Set it before starting a routine, because FrameGuard keeps the pointer it was
  // given.
  int* live = &ownLive;  // counts this host's live routine frames
  bool finished = false;

  Routine Ticks(int n) {
    FrameGuard g(live);
    for (int i = 0; i < n; ++i) {
      co_await NextFrame{};
      resumedAt.push_back(engine().time().frameCount());
    }
    finished = true;
  }
  Routine Forever() {
    FrameGuard g(live);
    for (;;) co_await NextFrame{};
  }
  Routine WaitScaled(float s) {
    FrameGuard g(live);
    co_await Seconds{s};
    resumedAt.push_back(engine().time().frameCount());
  }
  Routine WaitReal(float s) {
    FrameGuard g(live);
    co_await RealSeconds{s};
    resumedAt.push_back(engine().time().frameCount());
  }
};

TEST_F(EngineTest, RoutineRunsToFirstWaitThenOncePerFrame) {
  auto* h = engine_.CreateGameObject("h")->AddComponent<Host>();
  auto handle = h->StartRoutine(h->Ticks(3));
  EXPECT_TRUE(handle.running());
  EXPECT_TRUE(h->resumedAt.empty());
  // Two frames more than the routine needs, to show that it resumes in frames 1, 2 and 3 and then
  // no further.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_THAT(h->resumedAt, ElementsAre(1, 2, 3));
  EXPECT_TRUE(h->finished);
  EXPECT_FALSE(handle.running());
  EXPECT_EQ(h->ownLive, 0);
  EXPECT_EQ(engine_.routines().count(), 0);
}

TEST_F(EngineTest, ScaledAndRealWaitsUnderTimeScale) {
  struct Case {
    float scale;
    bool real;
    std::vector<int> expect;  // frame at which the 1-second wait ends, 0.125 s per frame
  };
  // At scale 0.5 a frame adds 0.0625 s of scaled time, so one second takes 16 frames; at scale 0
  // it never ends. Real waits ignore the scale and take 8 frames of 0.125 s. These steps are exact
  // in binary, so no rounding shifts the last frame.
  const Case cases[] = {
      {1.0f, false, {8}}, {0.5f, false, {16}}, {0.0f, false, {}},
      {1.0f, true, {8}},  {0.5f, true, {8}},   {0.0f, true, {8}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    // A fresh engine for each case restarts the frame count and the scaled time.
    Engine engine({.clock = &clock, .logToStderr = false});
    engine.time().SetTimeScale(c.scale);
    auto* h = engine.CreateGameObject("h")->AddComponent<Host>();
    h->StartRoutine(c.real ? h->WaitReal(1.0f) : h->WaitScaled(1.0f));
    for (int i = 0; i < 30; ++i) {
      clock.Advance(0.125);
      engine.Step();
    }
    EXPECT_EQ(h->resumedAt, c.expect) << "scale " << c.scale << (c.real ? " real" : " scaled");
  }
}

TEST_F(EngineTest, DestroyedOrDeactivatedOwnerEndsRoutineAndFreesFrame) {
  // Destroy: the frame dies when destruction takes effect.
  int live = 0;
  auto* go = engine_.CreateGameObject("h");
  auto* h = go->AddComponent<Host>();
  // The host is gone by the time the last count is read, so the counter has to live in the test.
  h->live = &live;
  auto handle = h->StartRoutine(h->Forever());
  Frame();
  EXPECT_EQ(live, 1);
  // Owner deactivated: ended; disabled component: keeps running.
  auto* go2 = engine_.CreateGameObject("h2");
  auto* h2 = go2->AddComponent<Host>();
  auto running = h2->StartRoutine(h2->Ticks(100));
  auto* go3 = engine_.CreateGameObject("h3");
  auto* h3 = go3->AddComponent<Host>();
  auto stopped = h3->StartRoutine(h3->Forever());
  h2->SetEnabled(false);
  // Deactivation ends the routine and frees its frame within this call, without waiting for a
  // step.
  go3->SetActive(false);
  EXPECT_FALSE(stopped.running());
  EXPECT_EQ(h3->ownLive, 0);
  // The refused routine's frame is freed as well, which the count below confirms.
  EXPECT_FALSE(h3->StartRoutine(h3->Forever())) << "inactive owner cannot start routines";
  EXPECT_EQ(h3->ownLive, 0);
  Frame();
  EXPECT_TRUE(running.running());
  EXPECT_EQ(h2->resumedAt.size(), 1u);

  engine_.Destroy(go);
  EXPECT_EQ(live, 1) << "alive until the end of the frame";
  Frame();
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(handle.running());
  Frame();
  // The one left is the disabled component's Ticks(100), which has many waits to go.
  EXPECT_EQ(engine_.routines().count(), 1);
}

class Nested : public Component {
 public:
  Journal* j;
  explicit Nested(Journal* journal) : j(journal) {}
  Routine Child(int frames) {
    j->push_back("child start");
    for (int i = 0; i < frames; ++i) co_await NextFrame{};
    j->push_back("child end " + std::to_string(engine().time().frameCount()));
  }
  Routine Parent() {
    j->push_back("parent start");
    // The child runs as part of this wait: it starts at once, and the parent continues in the
    // frame in which the child ends.
    co_await Child(2);
    j->push_back("parent after child " + std::to_string(engine().time().frameCount()));
    co_await Child(0);  // ends at once: no wait
    j->push_back("parent after instant child " + std::to_string(engine().time().frameCount()));
    // Started during frame 2, this child does not resume again within the same frame. Its single
    // wait ends in frame 3, and so does the wait on its handle.
    auto other = StartRoutine(Child(1));
    co_await other;
    j->push_back("parent after handle " + std::to_string(engine().time().frameCount()));
  }
  Routine Watch(const bool* flag) {
    // The flag is read through a pointer at each check, so the pointed-to bool must outlive the
    // routine.
    co_await WaitUntil{[flag] { return *flag; }};
    j->push_back("until " + std::to_string(engine().time().frameCount()));
    co_await WaitUntil{[] { return true; }};
    j->push_back("no wait " + std::to_string(engine().time().frameCount()));
  }
  Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
  }
};

TEST_F(EngineTest, AwaitingAnotherRoutineAndWaitUntil) {
  auto* n = engine_.CreateGameObject("n")->AddComponent<Nested>(&journal_);
  n->StartRoutine(n->Parent());
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_THAT(Take(),
              ElementsAre("parent start", "child start", "child end 2", "parent after child 2",
                          "child start", "child end 2", "parent after instant child 2",
                          "child start", "child end 3", "parent after handle 3"))
      << "a waiter goes on in the frame its routine ends";
  bool flag = false;
  // Six frames have passed. Frames 7 and 8 see the flag false and frame 9 sees it true; the second
  // condition already holds, so it costs no extra frame.
  n->StartRoutine(n->Watch(&flag));
  Frame();
  Frame();
  flag = true;
  Frame();
  EXPECT_THAT(Take(), ElementsAre("until 9", "no wait 9"));
}

TEST_F(EngineTest, StopRoutineFromInsideAndFromOutsideFreesFrames) {
  struct Self : Host {
    RoutineHandle me;
    Routine StopsItself() {
      FrameGuard g(live);
      co_await NextFrame{};
      // A running coroutine cannot be freed under its own feet. The stop takes hold at the next
      // wait, where the frame is destroyed and the code below stays unreached.
      StopRoutine(me);
      co_await NextFrame{};
      ADD_FAILURE() << "resumed after stopping itself";
    }
  };
  auto* s = engine_.CreateGameObject("s")->AddComponent<Self>();
  // The handle is stored before any step, and the routine reads it only after its first wait.
  s->me = s->StartRoutine(s->StopsItself());
  auto a = s->StartRoutine(s->Forever());
  auto b = s->StartRoutine(s->Forever());
  // Three frames are live. Stopping one from outside leaves 2, the self-stop during the next step
  // leaves 1, and StopAllRoutines brings it to 0.
  EXPECT_EQ(s->ownLive, 3);
  s->StopRoutine(a);
  EXPECT_EQ(s->ownLive, 2);
  Frame();
  EXPECT_EQ(s->ownLive, 1);
  s->StopAllRoutines();
  EXPECT_EQ(s->ownLive, 0);
  EXPECT_FALSE(b.running());
}

TEST_F(EngineTest, ExceptionEndsRoutineAndIsLogged) {
  std::vector<std::string> seen;
  auto sub = engine_.log().OnMessage([&](std::string_view t, auto, LogType k) {
    if (k == LogType::Exception) seen.emplace_back(t);
  });
  auto* n = engine_.CreateGameObject("n")->AddComponent<Nested>(&journal_);
  auto h = n->StartRoutine(n->Throws());
  Frame();
  EXPECT_FALSE(h.running());
  EXPECT_THAT(seen, ElementsAre("routine failed"));
}

// Anything with keepWaiting(): an async operation, or a plain struct.
struct Gate {
  bool open = false;
  bool keepWaiting() const { return !open; }
};

TEST_F(EngineTest, AwaitsAnythingThatKeepsWaitingAndSteppingRoutines) {
  Gate gate;
  int after = 0, steps = 0;
  auto* host = engine_.CreateGameObject("g")->AddComponent<Host>();
  struct Waiter {
    // The references are parameters and so are kept in the coroutine frame; captures of a
    // temporary lambda would be gone by the first resume. The wait has to look at the caller's
    // Gate itself, since the test opens it later.
    static Routine Run(Gate& g, int& after) {
      co_await g;
      ++after;
    }
  };
  host->StartRoutine(Waiter::Run(gate, after));
  // The callable asks to be called again by returning true. Its third call gives 3 < 3, which is
  // false, and ends the routine.
  host->StartRoutine(Routine::Stepping([&] { return ++steps < 3; }));
  Frame();
  Frame();
  EXPECT_EQ(after, 0);
  gate.open = true;
  Frame();
  Frame();
  EXPECT_EQ(after, 1);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(engine_.routines().count(), 0);
}

TEST_F(EngineTest, UnstartedRoutineAndEngineShutdownFreeFrames) {
  int live = 0;
  {
    auto* h = engine_.CreateGameObject("h")->AddComponent<Host>();
    Routine never = h->Forever();  // never started: destroyed with `never`
    (void)never;
  }
  // A second engine on the heap can be deleted in mid-test, so the count can be checked after
  // shutdown. The counter is passed in because the host dies with that engine.
  auto* other = new Engine(Options());
  auto* h = other->CreateGameObject("h")->AddComponent<Host>();
  struct Counting {
    static Routine Run(int* live) {
      FrameGuard g(live);
      for (;;) co_await NextFrame{};
    }
  };
  h->StartRoutine(Counting::Run(&live));
  EXPECT_EQ(live, 1);
  delete other;
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace kiln::testing

namespace kiln::testing {
namespace {

TEST_F(EngineTest, RoutineThatDestroysItsOwnObjectEndsAtItsNextWait) {
  int live = 0;
  bool resumedAfter = false;
  struct Suicidal {
    // Everything the routine needs comes in as parameters, since its host no longer exists once
    // the object is destroyed.
    static Routine Run(Engine& e, GameObject* self, int* live, bool* after) {
      FrameGuard g(live);
      co_await NextFrame{};
      // This destroys the routine's owner while the routine is running. The code up to the next
      // wait still executes, and the frame is freed there, within the same step.
      e.DestroyImmediate(self);
      co_await NextFrame{};
      *after = true;
    }
  };
  auto* go = engine_.CreateGameObject("s");
  auto* h = go->AddComponent<Host>();
  auto handle = h->StartRoutine(Suicidal::Run(engine_, go, &live, &resumedAfter));
  Frame();
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(handle.running());
  Frame();
  EXPECT_FALSE(resumedAfter);
}

}  // namespace
}  // namespace kiln::testing
