/*
 * Runs the client's boot inside a test, with time, input, disk and network under the test's
 * control. MakeEngine builds an engine and runtime on directories that persist until the test
 * ends, so calling it again acts as a restart of the client on the same files. Boot creates the
 * GameInit component with a fake host, and RunBoot steps frames until the boot is no longer
 * running. Meanwhile the default hooks record manifest loads, start-ups and shader preloads, and
 * the log subscription collects lines with a severity prefix. A central server, when started,
 * answers over loopback and keeps what it was asked.
 */
#pragma once
// Shared by the boot tests: an engine on a manual clock with scripted input and a fresh
// runtime, a package root and a data directory in a scratch folder, a fake boot
// host, and an in-process central configuration server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hearth-serve/central_server.h"
#include "hearth-serve/http_server.h"
#include "hearth/boot/boot_host.h"
#include "hearth/boot/game_init.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "kiln/core/engine.h"
#include "scratch_dir.h"

namespace hearth::testing {

namespace fs = std::filesystem;

// Answers like the development central server, optionally after a delay; keeps every
// request's form line.
class RecordingCentral final : public serve::HttpHandler {
 public:
  // The callback handed to the inner server stores each request line under the mutex, because
  // requests are served away from the test's own thread.
  RecordingCentral(std::string reply, std::chrono::milliseconds delay = {})
      : delay_(delay), inner_(std::move(reply), [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }) {}
  bool Handle(const serve::HttpRequest& request, serve::HttpResponse& response) override {
    // The sleep blocks the handler, not the test's frames. The line is recorded after it, so a
    // client that gives up early may do so before its request shows up in lines().
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    return inner_.Handle(request, response);
  }
  // Returns a copy taken under the lock, so the test can inspect it while requests still arrive.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::chrono::milliseconds delay_;
  serve::CentralServer inner_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The boot's host as a test sees it: each call goes to the fixture's hook, or to the default.
class FakeBootHost final : public BootHost {
 public:
  std::function<kiln::Routine(bool)> initManifest;
  std::function<void(bool)> startUp;
  std::function<void()> preloadShader;
  std::function<void()> clearMemory;
  std::function<void(const std::string&)> gameFailed;

  // With no hook set, this and StartUp run the real host's behaviour; the three calls below do
  // nothing instead.
  kiln::Routine InitManifest(bool isReload) override {
    return initManifest ? initManifest(isReload) : BootHost::InitManifest(isReload);
  }
  void StartUp(bool checkVersion) override {
    if (startUp)
      startUp(checkVersion);
    else
      BootHost::StartUp(checkVersion);
  }
  void PreloadShader() override {
    if (preloadShader) preloadShader();
  }
  void ClearMemory() override {
    if (clearMemory) clearMemory();
  }
  void GameFailed(const std::string& why) override {
    if (gameFailed) gameFailed(why);
  }
};

class BootTest : public ::testing::Test {
 protected:
  // The directories must exist before MakeEngine, which passes their paths to the engine.
  BootTest() {
    dir = scratch::FreshDirectory("hearth_boot_");
    package = dir / "package";
    data = dir / "data";
    fs::create_directories(package);
    fs::create_directories(data);
    MakeEngine();
  }
  // The engine goes first so that no routine is still using the server or the files, then the
  // server stops, and the scratch folder is deleted last.
  ~BootTest() override {
    DropEngine();
    if (server) server->Stop();
    fs::remove_all(dir);
  }

  // A fresh engine and runtime on the same directories: the next start of the client.
  void MakeEngine(kiln::RuntimePlatform platform = kiln::RuntimePlatform::Android) {
    // Dropping the old pair first keeps two engines from using the same directories, clock and
    // input at once.
    DropEngine();
    // Clock and input are fixture members passed by address: they outlive each engine, and clock
    // time carries on across a restart.
    engine = std::make_unique<kiln::Engine>(kiln::EngineOptions{.packageRoot = package.string(),
                                                                .dataDirectory = data.string(),
                                                                .platform = platform,
                                                                .clock = &clock,
                                                                .input = &input,
                                                                .logToStderr = false});
    runtime = std::make_unique<Runtime>(*engine);
    // The prefix lets tests tell severities apart: Error gives "E ", Exception "X ", Warning "W "
    // and the rest "I ". An error "boom" is kept as "E boom".
    sub = engine->log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
      lines.push_back((t == kiln::LogType::Error       ? "E "
                       : t == kiln::LogType::Exception ? "X "
                       : t == kiln::LogType::Warning   ? "W "
                                                       : "I ") +
                      std::string(text));
    });
    // A new host on each restart discards hooks a test has replaced, so such a hook has to be set
    // after MakeEngine. The recorded vectors and counters are not reset.
    bootHost = std::make_shared<FakeBootHost>();
    auto& s = *bootHost;
    s.initManifest = [this](bool isReload) { return Manifests(isReload); };
    s.startUp = [this](bool checkVersion) { startUps.push_back(checkVersion); };
    s.preloadShader = [this] { ++shaderPreloads; };
  }
  void DropEngine() {
    // The subscription is released before the engine whose log it belongs to. Its callback also
    // writes to the fixture, so nothing logged during teardown is collected.
    sub.Reset();
    engine.reset();  // objects and routines go while the runtime still stands
    runtime.reset();
  }

  // A coroutine that waits manifestFrames frames. With the default 0 it finishes without waiting;
  // with 5 it lets a test see whether the boot really waits for it.
  kiln::Routine Manifests(bool isReload) {
    manifestLoads.push_back(isReload);
    for (int i = 0; i < manifestFrames; ++i) co_await kiln::NextFrame{};
    manifestsDone = true;
  }

  // Replaces the previous central and server, so lines() afterwards holds just the new server's
  // requests. The returned base URL has no trailing slash.
  std::string StartCentral(std::string reply, std::chrono::milliseconds delay = {}) {
    central = std::make_shared<RecordingCentral>(std::move(reply), delay);
    server = std::make_unique<serve::HttpServer>();
    server->AddHandler(central);
    std::string error;
    EXPECT_TRUE(server->Start(error)) << error;
    return "http://127.0.0.1:" + std::to_string(server->port());
  }

  // Only creates the component; no frame is stepped, so a test can still adjust fields before
  // RunBoot.
  GameInit* Boot(GameInitValues values) {
    auto* go = engine->CreateGameObject("Boot");
    return go->AddComponent<GameInit>(std::move(values), bootHost);
  }

  // Steps frames (letting the web pump work between them) until `done` or the frame budget.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 4000) {
    // Each pass advances the manual clock by 1/30 s and waits up to 2 ms of real time for
    // transfers. The full 4,000 passes are about 133 s of engine time but only around 8 s of
    // waiting, so engine time and network time are not in step.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      clock.Advance(1.0 / 30);
      engine->Step();
      WebPump::Requests().Wait(std::chrono::milliseconds(2));
    }
    // The last frame may have been the one that finished the work, so the condition is asked once
    // more.
    return done();
  }
  bool RunBoot(GameInit* g) {
    // The component may be destroyed while frames run; the weak handle then turns empty, and that
    // counts as finished. A true result means the boot ended, not that it succeeded, so callers
    // check bootState.
    kiln::Weak<GameInit> weak(g);
    return RunUntil([&] { return !weak || weak->bootState() != GameInit::BootState::Running; });
  }

  void Write(const fs::path& path, const std::string& content) {
    // Creates missing parents, so tests can write into folders that do not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // A missing file reads as an empty string, so comparing two files proves something only when the
  // expected one is known to exist.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Matches the whole line, severity prefix included.
  bool HasLine(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path dir, package, data;
  kiln::ManualClock clock;
  kiln::ScriptedInput input;
  std::unique_ptr<kiln::Engine> engine;
  std::unique_ptr<Runtime> runtime;
  kiln::Log::Subscription sub;
  std::shared_ptr<FakeBootHost> bootHost;
  // Lines pile up across MakeEngine calls; a test with several starts clears them itself.
  std::vector<std::string> lines;
  std::vector<bool> startUps, manifestLoads;
  int manifestFrames = 0;
  bool manifestsDone = false;
  int shaderPreloads = 0;
  std::shared_ptr<RecordingCentral> central;
  std::unique_ptr<serve::HttpServer> server;
};

}  // namespace hearth::testing
