// The demo's first-install update with frames uncapped, timed from the client's first frame to
// the frame that hands over to the game (that frame starts the game and is shown apart), and
// split into the time inside transfers and the rest. The demo
// is prepared as `hearth demo --prepare` writes it (package: content version 1, server:
// version 2) and served in this process, first from loopback as fast as it goes (the client's
// own cost against the cheapest transfers possible), then as over a mobile link (each answer
// held back one round trip, bodies at a 4G-like rate), which is what a player's first install
// goes through; the client runs here too, one frame after another without a cap, on a fresh
// data directory each run.
//
// A frame counts as inside the transfers when a web request was in flight as it began and
// one still is as it ends: the union of the transfers, from the first frame that drives a
// request to the last frame before the one that writes its last byte. The frame in which the
// last transfer in flight ends also runs what its completion starts (the preparation, the
// install), so it counts as the client's own work; the split by the older rule (in flight as
// the frame began) is printed beside it. The rest is the client's own work between them (boot,
// copies, lists, decisions, installs, frames spent before a request is sent). The longest stretches
// of the rest are printed with the log line that opened them, and the longest frames among them
// with what they logged, so their cause can be found.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hearth-serve/central_server.h"
#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/http_server.h"
#include "hearth/boot/game_init.h"
#include "hearth/boot/game_init_values.h"
#include "hearth/client/client_services.h"
#include "hearth/commands.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/settings.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/unattended_dialogs.h"
#include "kiln/core/engine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 7;
// Logged by the update controller right after it has handed over to the game.
constexpr std::string_view kHandedOver = "更新完成，销毁updatewindow";
constexpr double kLimitSeconds = 60;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.1f [%.1f-%.1f]", v[v.size() / 2], v.front(), v.back());
  return buf;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Gap {
  double ms;
  std::string after;  // the last log line before it
};

struct UpdateRun {
  bool handedOver = false;
  double wallMs = 0, transferMs = 0;
  int frames = 0, transferFrames = 0;
  std::vector<Gap> gaps;
  std::vector<Gap> slowFrames;  // frames outside transfers, with what they logged
  double handOverMs = 0;        // the frame that hands over (and starts the game), not counted
  double endingMs = 0;          // frames in which the last transfer in flight ended
};

// One client run from a fresh data directory, as `hearth run --platform Android --fps 0
// --dialogs ok` runs it, until the hand-over to the game.
// `checked` false takes the public key out of the settings: the same update without the
// signed release and its SHA-256 checks, for the cost of the checks in the same invocation.
UpdateRun RunClient(const fs::path& package, const fs::path& data, const std::string& central,
                    bool checked) {
  fs::remove_all(data);
  fs::create_directories(data);
  hearth::Settings settings;
  if (auto error = hearth::ApplySettingsFile((package / "settings.json").string(), settings))
    std::fprintf(stderr, "settings: %s\n", error->c_str());
  if (!checked) settings.updatePublicKey.clear();
  hearth::GameInitValues values;
  std::optional<std::string> bootObject;
  if (auto error =
          hearth::ApplyStartScene(ReadAll(package / "start.scene.json"), values, bootObject))
    std::fprintf(stderr, "start scene: %s\n", error->c_str());
  (void)hearth::SetGameInitField(values, "centerServerUrl", central);

  kiln::EngineOptions options;
  options.packageRoot = package.string();
  options.dataDirectory = data.string();
  options.platform = kiln::RuntimePlatform::Android;
  options.logToStderr = false;
  auto engine = std::make_unique<kiln::Engine>(options);
  UpdateRun r;
  {
    hearth::Runtime runtime(*engine, settings);
    hearth::ClientServices& client = hearth::InstallClientServices();
    hearth::UnattendedDialogs dialogs(*engine, hearth::DialogAnswer::Ok);
    engine->application().SetTargetFrameRate(0);
    std::string lastLine = "(start)";
    std::string frameLines;
    auto sub = engine->log().OnMessage([&](std::string_view text, std::string_view, kiln::LogType) {
      lastLine = std::string(text.substr(0, 60));
      for (char& c : lastLine)
        if (c == '\n') c = ' ';
      frameLines += (frameLines.empty() ? "" : " | ") + lastLine;
      if (text == kHandedOver) r.handedOver = true;
    });
    engine->CreateGameObject(bootObject.value_or("GameInit"))
        ->AddComponent<hearth::GameInit>(std::move(values), client.boot());
    kiln::WebRequests& web = hearth::WebPump::Requests();

    const auto start = Clock::now();
    auto frameStart = start;
    auto gapStart = start;
    std::string gapAfter;
    bool inGap = false;
    while (!r.handedOver && !engine->application().quitRequested() &&
           Ms(Clock::now() - start) < kLimitSeconds * 1000) {
      const bool transferring = web.active() > 0;
      if (!transferring && !inGap) {
        inGap = true;
        gapStart = frameStart;
        gapAfter = lastLine;
      } else if (transferring && inGap) {
        inGap = false;
        r.gaps.push_back({Ms(frameStart - gapStart), gapAfter});
      }
      frameLines.clear();
      engine->Step();
      const auto end = Clock::now();
      ++r.frames;
      if (r.handedOver) {
        r.handOverMs = Ms(end - frameStart);
        break;
      }
      if (transferring && web.active() == 0) {
        // The last transfer ended in this frame, and what its completion started (lists,
        // installs, the next request's set-up) ran after it: the client's own work.
        r.endingMs += Ms(end - frameStart);
        r.slowFrames.push_back({Ms(end - frameStart), "(a transfer ended) " + frameLines});
      } else if (transferring) {
        r.transferMs += Ms(end - frameStart);
        ++r.transferFrames;
      } else {
        r.slowFrames.push_back({Ms(end - frameStart), frameLines});
      }
      frameStart = end;
    }
    r.wallMs = Ms(frameStart - start);
    if (inGap) r.gaps.push_back({Ms(frameStart - gapStart), gapAfter});
    engine.reset();
  }
  return r;
}

// How the servers answer: at once on loopback, or as over a mobile link.
struct Link {
  const char* name;
  std::chrono::milliseconds latency{0};
  std::uint64_t bytesPerSecond = 0;
};

// Serves the prepared demo over `link` and runs the first install kRuns times; false when a
// server cannot start or a run does not hand over.
bool Measure(const fs::path& work, const Link& link, bool checked) {
  std::string error;
  auto content = hearth::serve::ContentServer::Create((work / "cdn").string(), error);
  if (!content) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  auto faults = std::make_shared<hearth::serve::Faults>();
  faults->SetLatency(link.latency);
  faults->SetBytesPerSecond(link.bytesPerSecond);
  hearth::serve::HttpServer contentServer;
  contentServer.AddHandler(std::move(content));
  contentServer.AddFilter(faults);
  hearth::serve::HttpServer centralServer;
  centralServer.AddFilter(faults);
  if (!contentServer.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  centralServer.AddHandler(std::make_shared<hearth::serve::CentralServer>(
      "{\"cdn_url\":\"http://127.0.0.1:" + std::to_string(contentServer.port()) +
          "/\",\"openBugly\":0}",
      nullptr));
  if (!centralServer.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const std::string central = "http://127.0.0.1:" + std::to_string(centralServer.port());

  std::vector<double> wall, inside, rest, share, handOver, ending, startShare;
  UpdateRun last;
  for (int i = 0; i < kRuns; ++i) {
    UpdateRun r = RunClient(work / "package", work / "data", central, checked);
    if (!r.handedOver) {
      std::fprintf(stderr, "run %d: the update did not hand over to the game\n", i + 1);
      return false;
    }
    wall.push_back(r.wallMs);
    inside.push_back(r.transferMs);
    rest.push_back(r.wallMs - r.transferMs);
    share.push_back(100.0 * (r.wallMs - r.transferMs) / r.wallMs);
    handOver.push_back(r.handOverMs);
    ending.push_back(r.endingMs);
    startShare.push_back(100.0 * (r.wallMs - r.transferMs - r.endingMs) / r.wallMs);
    last = std::move(r);
  }
  contentServer.Stop();
  centralServer.Stop();

  std::printf("demo first-install update over %s, frames uncapped, %d runs: median [min-max]\n",
              link.name, kRuns);
  std::printf("  %s\n", checked ? "signed release checked (the package's public key)"
                                : "without the public key (nothing checked but length and CRC-32)");
  std::printf("  wall time          %s ms (client start to hand-over, %d frames in the last run)\n",
              Spread(wall).c_str(), last.frames);
  std::printf("  inside transfers   %s ms (%d frames)\n", Spread(inside).c_str(),
              last.transferFrames);
  std::printf("  outside transfers  %s ms = %s %% of the wall time (target: at most 10 %%)\n",
              Spread(rest).c_str(), Spread(share).c_str());
  std::printf(
      "  of which frames in which a transfer ended (its completion's work) %s ms; counted as\n"
      "  inside (a request in flight as the frame began) the rest is %s %%\n",
      Spread(ending).c_str(), Spread(startShare).c_str());
  std::printf("  (not counted: the hand-over frame, which starts the game: %s ms)\n",
              Spread(handOver).c_str());
  std::sort(last.gaps.begin(), last.gaps.end(),
            [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
  std::printf("  longest stretches outside transfers in the last run:\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(6, last.gaps.size()); ++i)
    std::printf("    %7.2f ms after \"%s\"\n", last.gaps[i].ms, last.gaps[i].after.c_str());
  std::sort(last.slowFrames.begin(), last.slowFrames.end(),
            [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
  std::printf("  longest frames outside transfers in the last run, with what they logged:\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(8, last.slowFrames.size()); ++i)
    std::printf("    %7.2f ms: %s\n", last.slowFrames[i].ms, last.slowFrames[i].after.c_str());
  std::printf("\n");
  return true;
}

}  // namespace

int main() {
  const fs::path work =
      fs::temp_directory_path() / ("hearth_update_bench_" + std::to_string(::getpid()));
  fs::remove_all(work);
  const std::vector<std::string> prepare = {"--prepare", work.string()};
  {
    // The preparation prints what it wrote; the figures below are what this bench is for.
    std::ofstream quiet("/dev/null");
    auto* saved = std::cout.rdbuf(quiet.rdbuf());
    const int status = hearth::client::Demo(prepare);
    std::cout.rdbuf(saved);
    if (status != 0) return 1;
  }
  // The demo signs what it publishes and the package holds the public key, so every run checks
  // the release's signature and every file's SHA-256: the cost measured includes them.
  hearth::Settings settings;
  int signatures = 0;
  for (const auto& e : fs::recursive_directory_iterator(work / "cdn"))
    if (e.path().filename() == "release.sig") ++signatures;
  if (hearth::ApplySettingsFile((work / "package" / "settings.json").string(), settings) ||
      settings.updatePublicKey.empty() || signatures == 0) {
    std::fprintf(stderr, "the prepared demo is not signed\n");
    return 1;
  }
  std::printf("signed release: public key %.16s..., every file checked by its SHA-256\n\n",
              settings.updatePublicKey.c_str());
  // Loopback shows the client's own cost with transfers at their cheapest; the mobile link
  // (a round trip per request, a 4G-like rate) is what a player's first install goes through.
  const Link links[] = {
      {"loopback"},
      {"a mobile link (30 ms per request, 2 MiB/s)", std::chrono::milliseconds(30), 2 << 20},
  };
  bool ok = true;
  // Checked and unchecked alternate, so the load of the machine falls on both alike.
  for (const Link& link : links)
    for (bool checked : {true, false, true, false}) ok = Measure(work, link, checked) && ok;
  fs::remove_all(work);
  return ok ? 0 : 1;
}
