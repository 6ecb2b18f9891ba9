// `hearth run`: the client on a package root and a data directory. Reads the package's build
// settings and start scene, lets the command line override the boot component's values,
// creates the boot object and runs frames until the client quits or a limit ends the run.
// Sound goes through the loopback device, mixed in step with the frames; `--audio-out FILE.wav`
// records every sample of it, `--audio-device` plays through the system's device instead.
// Without --platform the client takes the platform recorded in the package ("platform",
// written by `hearth-pack build`).
// Exit codes: 0 the client ran to its frame or time limit or quit by itself; 1 the client could
// not start, its boot failed, the update ended in a failure or a cancel that quits, "Game.Game"
// could not be loaded, the server has no content for the platform, the unattended answers ran
// out of retries, or (with --strict) a script error was logged; 2 a usage error; 3 --timeout
// ended a run that did not end by itself in time.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "hearth/arguments.h"
#include "hearth/boot/app_facade.h"
#include "hearth/boot/game_init.h"
#include "hearth/boot/game_init_values.h"
#include "hearth/boot/script_host.h"
#include "hearth/client/client_services.h"
#include "hearth/client/reachability_schedule.h"
#include "hearth/client/ui_root.h"
#include "hearth/client_drawing.h"
#include "hearth/config/lenient_parse.h"
#include "hearth/platform_messages.h"
#include "hearth/progress_line.h"
#include "hearth/run_watch.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/settings.h"
#include "hearth/update/downloader.h"
#include "hearth/update/message_box_view.h"
#include "hearth/update/unattended_dialogs.h"
#include "hearth/update/update_window.h"
#include "hearth/update/version_manager.h"
#include "hearth/watchdog.h"
#include "kiln/audio/audio_mixer.h"
#include "kiln/audio/wav_file.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: hearth run --package DIR --data DIR [--frames N] [--seconds S] [--fps N]\n"
    "                  [--platform NAME] [--set Field=value]... [--settings FILE] [--log FILE]\n"
    "                  [--dialogs ok|cancel|wait[,TEXT=ANSWER...]] [--reachability "
    "VALUE@TRIGGER:N,...]\n"
    "                  [--audio-out FILE.wav | --audio-device]\n"
    "                  [--window | --no-render] [--screen-size WxH]\n"
    "                  [--screenshot FILE.png [--screenshot-frame N]]...\n"
    "                  [--screenshot-on dialog|download=FILE.png]... [--strict] [--timeout S]\n"
    "                  [--max-retries N] [--log-level error|warning|info]\n"
    "                  [--platform-message TEXT [--platform-message-frame N |\n"
    "                   --platform-message-seconds S]]...\n";
constexpr const char* kStartScene = "start.scene.json";
constexpr const char* kPlatformFile = "platform";
constexpr int kTimedOut = 3;

// Defaults double as "not given". An empty `platform` sends RunMain to the package's own file, and
// `maxRetries` starts at -1, which the command line cannot produce because it takes whole numbers
// from 0 up, so 0 retries stays distinct from no limit given.
struct RunOptions {
  std::string package, data, settings, log, audioOut;
  bool audioDevice = false, strict = false;
  int frames = 0, maxRetries = -1;
  double seconds = 0, timeout = 0;
  int fps = 60;
  std::optional<kiln::RuntimePlatform> platform;
  kiln::LogType logLevel = kiln::LogType::Log;
  std::vector<std::string> sets;
  DialogPolicy dialogs;
  std::vector<ReachabilityStep> reachability;
  DrawMode draw = DrawMode::Headless;
  kiln::Screen screen;  // 1280 × 720 unless --screen-size
  std::vector<Screenshot> screenshots;
  std::vector<PlatformMessage> platformMessages;
};

// The moments `--screenshot-on` names: a message box on screen; the update window while
// files download, its bar neither empty nor full.
std::function<bool()> ScreenMoment(const std::string& name) {
  // An unknown name yields a null function, which Parse turns into a usage error. The functions
  // returned capture nothing and look up the live objects at each call, so they can be made during
  // parsing, before an engine exists.
  if (name == "dialog")
    return [] {
      for (const auto& box : MessageBox::showed())
        if (box && box->visible()) return true;
      return false;
    };
  if (name == "download")
    return [] {
      auto* manager = resfw::VersionManager::Instance();
      if (!manager || manager->step() != resfw::Step::Downloading) return false;
      // The listener need not be an UpdateWindow. A failed cast, a missing bar or a missing
      // transform each leaves the width at 0, which the strict lower bound below rejects.
      auto* window = dynamic_cast<UpdateWindow*>(manager->listener);
      auto* bar = window ? window->progressBar.get() : nullptr;
      auto* rt = bar ? bar->rectTransform() : nullptr;
      const float width = rt ? rt->sizeDelta().x : 0;
      return width > 0 && width < UpdateWindow::kBarWidth;
    };
  return nullptr;
}

// Answers the usage error, if any.
std::optional<std::string> Parse(std::span<const std::string> args, RunOptions& o, bool& help) {
  // Entries marked false take no value; the others do. An option added here also needs a branch in
  // the loop below: without one it falls into the last `else`, is read as a whole number and lands
  // in `maxRetries`.
  static constexpr app::OptionSpec kSpecs[] = {{"help", false},
                                               {"audio-device", false},
                                               {"strict", false},
                                               {"window", false},
                                               {"no-render", false},
                                               {"package"},
                                               {"data"},
                                               {"frames"},
                                               {"seconds"},
                                               {"fps"},
                                               {"platform"},
                                               {"set"},
                                               {"settings"},
                                               {"log"},
                                               {"dialogs"},
                                               {"reachability"},
                                               {"audio-out"},
                                               {"screenshot"},
                                               {"screenshot-frame"},
                                               {"screenshot-on"},
                                               {"screen-size"},
                                               {"timeout"},
                                               {"max-retries"},
                                               {"log-level"},
                                               {"platform-message"},
                                               {"platform-message-frame"},
                                               {"platform-message-seconds"}};
  auto parsed = app::ParseCommandLine(args, kSpecs);
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) {
    using Kind = app::CommandLineProblem::Kind;
    const std::string name = "--" + problem->name;
    if (problem->kind == Kind::kMissingValue) return name + " needs a value";
    if (problem->kind == Kind::kUnexpectedValue) return name + " takes no value";
    return "unknown option " + name;
  }
  for (const auto& item : std::get<app::CommandLine>(parsed).items) {
    // The command has no positional arguments. `-h` arrives here because it lacks the double dash,
    // and anything else is refused.
    if (item.positional()) {
      if (item.value == "-h") {
        help = true;
        return std::nullopt;
      }
      return "unknown option " + item.value;
    }
    const std::string name = "--" + item.name;
    const std::string& value = item.value;
    // Help ends the parse at once, so later items and the checks for required options are skipped.
    // Problems found by ParseCommandLine, or in items before this one, are still reported first.
    if (name == "--help") {
      help = true;
      return std::nullopt;
    }
    if (name == "--audio-device" || name == "--strict") {
      (name == "--strict" ? o.strict : o.audioDevice) = true;
      continue;
    }
    if (name == "--window" || name == "--no-render") {
      const DrawMode mode = name == "--window" ? DrawMode::Window : DrawMode::Off;
      // Headless is the default and so means "no mode chosen yet". Giving `--window` twice is
      // accepted; `--window --no-render` is refused in either order.
      if (o.draw != DrawMode::Headless && o.draw != mode)
        return std::string("--window and --no-render exclude each other");
      o.draw = mode;
      continue;
    }
    if (name == "--package") {
      o.package = value;
    } else if (name == "--data") {
      o.data = value;
    } else if (name == "--settings") {
      o.settings = value;
    } else if (name == "--log") {
      o.log = value;
    } else if (name == "--audio-out") {
      o.audioOut = value;
    } else if (name == "--dialogs") {
      auto policy = ParseDialogPolicy(value);
      if (!policy) return "--dialogs takes ok, cancel or wait, then any TEXT=ANSWER rules";
      o.dialogs = std::move(*policy);
    } else if (name == "--reachability") {
      std::string error;
      auto steps = ParseReachabilitySchedule(value, error);
      if (!steps) return error;
      o.reachability = std::move(*steps);
    } else if (name == "--log-level") {
      auto level = client::ParseLogLevel(value);
      if (!level) return std::string(client::kLogLevelError);
      o.logLevel = *level;
    } else if (name == "--screenshot") {
      if (value.empty()) return std::string("--screenshot needs a file name");
      // The frame stays 0 until a `--screenshot-frame` sets it. That option takes numbers from 1
      // up, so 0 marks a screenshot without a chosen frame.
      o.screenshots.push_back({value, 0});
    } else if (name == "--screen-size") {
      // For "640x480" the separator is at 3, giving "640" and "480". Without an `x` both sides
      // stay empty and the size test refuses them.
      const auto x = value.find('x');
      auto w = x == std::string::npos ? std::nullopt : ParseInt32Lenient(value.substr(0, x));
      auto h = x == std::string::npos ? std::nullopt : ParseInt32Lenient(value.substr(x + 1));
      if (!w || !h || *w < 16 || *h < 16 || *w > 8192 || *h > 8192)
        return std::string("--screen-size takes WIDTHxHEIGHT, 16 to 8192 pixels each");
      o.screen = {*w, *h};
    } else if (name == "--screenshot-on") {
      auto eq = value.find('=');
      auto moment = eq == std::string::npos ? nullptr : ScreenMoment(value.substr(0, eq));
      // The null test comes first: with no `=` in the value `moment` is null, and `eq + 1` is not
      // evaluated on npos, where it would wrap to 0. For "dialog=" `eq` is 6 and the size 7, so
      // the empty file name is refused.
      if (!moment || eq + 1 >= value.size())
        return std::string("--screenshot-on takes dialog=FILE or download=FILE");
      o.screenshots.push_back({value.substr(eq + 1), 0, std::move(moment)});
    } else if (name == "--screenshot-frame") {
      auto n = ParseInt32Lenient(value);
      // The number belongs to the latest screenshot, so order on the command line matters:
      // `--screenshot a.png --screenshot-frame 5 --screenshot b.png` gives 5 to the first and
      // leaves the second at 0.
      if (o.screenshots.empty()) return std::string("--screenshot-frame follows a --screenshot");
      if (!n || *n < 1) return std::string("--screenshot-frame needs a frame number >= 1");
      o.screenshots.back().frame = *n;
    } else if (name == "--platform-message") {
      o.platformMessages.push_back({value});
    } else if (name == "--platform-message-frame" || name == "--platform-message-seconds") {
      if (o.platformMessages.empty()) return name + " follows a --platform-message";
      PlatformMessage& m = o.platformMessages.back();
      // Either field already set means a second moment for the same message. Zero seconds is a
      // valid time and counts as set, so an untouched message must hold negative seconds for this
      // test to let it through.
      if (m.frame > 0 || m.seconds >= 0)
        return std::string("a --platform-message has one frame or time");
      if (name == "--platform-message-frame") {
        auto n = ParseInt32Lenient(value);
        if (!n || *n < 1) return name + " needs a frame number >= 1";
        m.frame = *n;
      } else {
        std::istringstream in(value);
        // Reading must use up the whole text: "1.5" ends at the end of the stream and passes,
        // while "1.5s" leaves the "s" behind and is refused.
        if (!(in >> m.seconds) || !in.eof() || m.seconds < 0) return name + " needs a number >= 0";
      }
    } else if (name == "--set") {
      // Kept as raw text here. RunMain splits and applies these after the start scene has filled
      // in its values.
      o.sets.push_back(value);
    } else if (name == "--platform") {
      o.platform = kiln::ParseRuntimePlatform(value);
      if (!o.platform) return "unknown platform " + value;
    } else if (name == "--seconds" || name == "--timeout") {
      double& to = name == "--seconds" ? o.seconds : o.timeout;
      std::istringstream in(value);
      if (!(in >> to) || !in.eof() || to < 0) return name + " needs a number >= 0";
    } else {
      // What is left is `--frames`, `--fps` and `--max-retries`, which share one rule: a whole
      // number, with 0 allowed.
      auto n = ParseInt32Lenient(value);
      if (!n || *n < 0) return name + " needs a whole number >= 0";
      (name == "--frames" ? o.frames : name == "--fps" ? o.fps : o.maxRetries) = *n;
    }
  }
  // Checks that involve several options wait until the loop is over, so the options may come in
  // any order. Shots from `--screenshot-on` are in the same list and need drawing too.
  if (o.draw == DrawMode::Off && !o.screenshots.empty())
    return std::string("--screenshot needs drawing (not --no-render)");
  if (o.package.empty()) return std::string("--package is required");
  if (o.data.empty()) return std::string("--data is required");
  if (o.audioDevice && !o.audioOut.empty())
    return std::string("--audio-out records the loopback mix; it does not go with --audio-device");
  return std::nullopt;
}

// The result is the error, so an engaged optional means failure and nullopt means `text` was
// filled. An empty file is no error and gives an empty text.
std::optional<std::string> ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return std::nullopt;
}

const char* StateName(GameInit::BootState state) {
  switch (state) {
    case GameInit::BootState::HandedOver:
      return "handed over";
    case GameInit::BootState::Failed:
      return "failed";
    // States other than the two final ones all print as "running", so a run cut short by its frame
    // limit during boot reports that.
    default:
      return "running";
  }
}

}  // namespace

// Works in stages, each returning early on failure: options, package, platform, settings, boot
// values, data directory, then drawing, engine and audio. The inner block runs the client. Usage
// errors give 2 and other failures 1; once frames have run, `exitCode` is raised to 1 but not
// lowered again, so tear-down and the closing reports still happen after a failure.
int RunMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RunOptions o;
  bool help = false;
  if (auto error = Parse(args, o, help)) {
    err << "hearth run: " << *error << "\n" << kUsage;
    return 2;
  }
  if (help) {
    out << kUsage;
    return 0;
  }
  std::error_code ec;
  if (!fs::is_directory(o.package, ec)) {
    err << "hearth run: package root " << o.package << " is not a directory\n";
    return 1;
  }
  std::ostringstream timeoutMessage;
  timeoutMessage << "hearth run: timed out after " << o.timeout << " s (--timeout); exit code "
                 << kTimedOut;
  // Created before the package's files are read, so the time limit covers start-up as well as the
  // frames. The message and exit code are handed over now, ready for when the time is up.
  Watchdog watchdog(o.timeout, timeoutMessage.str(), kTimedOut);
  // The command line wins over the package's "platform" file. With neither,
  // `engineOptions.platform` keeps its own default further down.
  if (!o.platform) {
    const std::string platformFile = (fs::path(o.package) / kPlatformFile).string();
    if (fs::exists(platformFile, ec)) {
      std::string text;
      if (auto error = ReadText(platformFile, text)) {
        err << "hearth run: " << *error << "\n";
        return 1;
      }
      // Lets the file end in a newline or spaces. The cast is needed because `std::isspace` is
      // undefined for negative `char` values, which bytes above 127 can be.
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
      o.platform = kiln::ParseRuntimePlatform(text);
      if (!o.platform) {
        err << "hearth run: " << platformFile << ": unknown platform \"" << text << "\"\n";
        return 1;
      }
    }
  }

  Settings settings;
  const std::string packageSettings = (fs::path(o.package) / "settings.json").string();
  // The package's settings go in first and the `--settings` file into the same object after it, so
  // the user's file has the last word where both set a value. A package without settings is fine;
  // a named file that fails ends the run.
  if (fs::exists(packageSettings, ec))
    if (auto error = ApplySettingsFile(packageSettings, settings)) {
      err << "hearth run: " << packageSettings << ": " << *error << "\n";
      return 1;
    }
  if (!o.settings.empty())
    if (auto error = ApplySettingsFile(o.settings, settings)) {
      err << "hearth run: " << o.settings << ": " << *error << "\n";
      return 1;
    }

  // Boot values are built in layers: the ids from the settings, then the start scene, then each
  // `--set` in command-line order. Moving a layer changes which source wins.
  GameInitValues values;
  values.config.buglyAndroidId = settings.buglyAndroidId;
  values.config.buglyIosId = settings.buglyIosId;
  std::optional<std::string> bootObject;
  const std::string scenePath = (fs::path(o.package) / kStartScene).string();
  // The scene is optional. Without it the values keep their defaults and the boot object is named
  // "GameInit" below.
  if (fs::exists(scenePath, ec)) {
    std::string text;
    auto error = ReadText(scenePath, text);
    // Applied only if the read succeeded; one `error` carries either failure to the message below.
    if (!error) error = ApplyStartScene(text, values, bootObject);
    if (error) {
      err << "hearth run: " << scenePath << ": " << *error << "\n";
      return 1;
    }
  }
  for (const std::string& set : o.sets) {
    // Splits at the first `=`, so the value may contain more of them: "Field=a=b" sets Field to
    // "a=b". A bad `--set` is a usage error with exit 2, while a bad scene file gives 1.
    auto eq = set.find('=');
    auto error = eq == std::string::npos
                     ? std::optional<std::string>("--set needs Field=value, not " + set)
                     : SetGameInitField(values, std::string_view(set).substr(0, eq),
                                        std::string_view(set).substr(eq + 1));
    if (error) {
      err << "hearth run: " << *error << "\n";
      return 2;
    }
  }

  fs::create_directories(o.data, ec);
  // The directory itself is tested rather than the error code from creating it, so one that
  // already exists passes and a plain file in its place fails.
  if (!fs::is_directory(o.data, ec)) {
    err << "hearth run: data directory " << o.data << " cannot be created\n";
    return 1;
  }
  const std::string packageRoot = fs::absolute(o.package, ec).lexically_normal().string();
  const std::string dataDirectory = fs::absolute(o.data, ec).lexically_normal().string();
  // Normalising keeps a trailing separator, so "/games/demo/" becomes "/games/demo" here. The size
  // test leaves the root "/" as it is.
  auto trimmed = [](std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };

  kiln::EngineOptions engineOptions;
  engineOptions.packageRoot = trimmed(packageRoot);
  engineOptions.dataDirectory = trimmed(dataDirectory);
  if (o.platform) engineOptions.platform = *o.platform;
  std::string drawError;
  // Comes before the engine because the engine's options need the input source that drawing
  // provides. It is attached to the engine later, once the runtime exists.
  auto drawing = ClientDrawing::Prepare(o.draw, o.screen, drawError);
  if (!drawing) {
    err << "hearth run: " << drawError << "\n";
    return 1;
  }
  engineOptions.input = drawing->input();
  // Held by pointer so that it can be destroyed by hand inside the block below. As a plain local
  // it would outlive the runtime declared there.
  auto engine = std::make_unique<kiln::Engine>(engineOptions);
  engine->log().SetStderrLevel(o.logLevel);
  if (!o.log.empty() && !engine->log().OpenFile(o.log)) {
    err << "hearth run: cannot write the log file " << o.log << "\n";
    return 1;
  }
  // `wav` is declared before `mixer`, so on an early return the mixer is destroyed first. The sink
  // set below holds a bare pointer to the writer and must not outlive it.
  std::unique_ptr<kiln::WavWriter> wav;
  std::unique_ptr<kiln::AudioMixer> mixer;
  {
    std::string error;
    if (o.audioDevice) {
      mixer = kiln::AudioMixer::Create(*engine, {.output = kiln::AudioOutput::Device}, error);
      // A missing sound device only costs a warning, and `mixer` stays null so the next step
      // creates the loopback one. If that fails as well, the run ends.
      if (!mixer) engine->log().Warning(error + "; the mix goes to the loopback device");
    }
    if (!mixer) mixer = kiln::AudioMixer::Create(*engine, {}, error);
    if (!mixer) {
      err << "hearth run: " << error << "\n";
      return 1;
    }
    if (!o.audioOut.empty()) {
      // Two channels at the mixer's own rate, because the sink passes the samples on without
      // converting them.
      wav = kiln::WavWriter::Create(o.audioOut, 2, mixer->sampleRate(), error);
      if (!wav) {
        err << "hearth run: " << error << "\n";
        return 1;
      }
      mixer->SetSink([w = wav.get()](std::span<const std::int16_t> s) { w->Write(s); });
    }
  }
  int exitCode = 0;
  {
    // Locals of this block are destroyed in reverse order. `watch` comes before the services,
    // dialogs and subscriptions whose callbacks refer to it; keep it ahead of them.
    Runtime runtime(*engine, settings);
    RunWatch watch(*engine, o.strict);
    // No hot-patch runtime here: the patch handed over is reported, not applied.
    ClientServices& client = InstallClientServices(
        {.quit = [&watch] { watch.UpdateQuit(); },
         .gameFailed = [&watch](const std::string& why) { watch.GameFailed(why); },
         .loadCodePatch = ReportCodePatch});
    // Nobody sits at a headless client: every message box gets the chosen answer, logged.
    UnattendedDialogs dialogs(
        *engine, o.dialogs,
        {.maxRetries = o.maxRetries, .giveUp = [&watch](const std::string& box) {
           watch.Fail("no answer after --max-retries retries of the dialog " + box);
         }});
    ReachabilitySchedule reachability(*engine, std::move(o.reachability));
    // The update's download, as `hearth fetch` shows it, on standard error.
    ProgressLine progress(stderr, ::isatty(STDERR_FILENO) != 0);
    // The downloader is looked up by name on each frame, since its object may not exist yet or may
    // be gone again. On frames without a running download of known size `Finish` is called, so it
    // runs many times and must put up with that.
    kiln::Subscription showProgress = engine->earlyUpdate.Subscribe([&progress, &engine] {
      kiln::GameObject* object = engine->Find(resfw::VersionManager::kDownloaderName);
      const auto* d = object ? object->GetComponent<resfw::Downloader>() : nullptr;
      if (d && d->started() && d->size() > 0)
        progress.Update(engine->time().realtimeSinceStartup(), d->position(), d->size(),
                        d->speed());
      else
        progress.Finish();
    });
    engine->application().SetTargetFrameRate(o.fps);
    // Drawing and the UI root are in place before the boot component is added, so they are there
    // from its first moment.
    drawing->Attach(*engine, o.screenshots);
    EnsureUiRoot(*engine);
    kiln::GameObject* boot = engine->CreateGameObject(bootObject.value_or("GameInit"));
    // A weak handle, because the boot object can be destroyed during the run. `values` is moved
    // from here and must not be read afterwards.
    kiln::Weak<GameInit> gameInit = boot->AddComponent<GameInit>(std::move(values), client.boot());
    // The function answers whether scripts are ready to receive: the boot has handed over and the
    // script host exists and has loaded. It captures the weak handle by value and checks it on
    // each call, so a destroyed boot object reads as "not ready".
    PlatformMessages platformMessages(*engine, std::move(o.platformMessages), [gameInit] {
      const GameInit* g = gameInit.get();
      if (!g || g->bootState() != GameInit::BootState::HandedOver) return false;
      const auto& host = AppFacade::Instance().scriptHost();
      return host && host->isLoad();
    });
    // Returns the number of frames run, which the summary prints. The checks after it run however
    // the loop ended, apart from the watchdog's own exit.
    const int frames = engine->Run(o.frames, o.seconds);
    progress.Finish();
    // A message still unsent at the end makes the run fail, even if the client itself did well; so
    // does a problem with a screenshot below.
    for (const std::string& e : platformMessages.Unsent()) {
      err << "hearth run: " << e << "\n";
      exitCode = 1;
    }
    for (const std::string& e : drawing->Finish()) {
      err << "hearth run: screenshot: " << e << "\n";
      exitCode = 1;
    }

    // Looked up again after the frames: the object may have gone since, and the summary then says
    // "gone" instead of following a dead pointer.
    const GameInit* g = gameInit.get();
    const auto config = hearth::EnvConfig::Instance();
    out << "frames: " << frames << "\n";
    out << "boot: " << (g ? StateName(g->bootState()) : "gone") << "\n";
    if (config)
      out << "config: checkVersion=" << config->checkVersion << " enableVFS=" << config->enableVFS
          << " initGameRes=" << config->initGameRes << " enableHDR=" << config->enableHDR
          << " isOpenBugly=" << config->isOpenBugly << " channel=" << config->channel
          << " package=" << config->package << "\n";
    // A failed boot is reported in place of the failure noted by `watch`, so one cause is printed
    // here. Both give exit 1.
    if (g && g->bootState() == GameInit::BootState::Failed) {
      err << "hearth run: boot failed: " << g->bootError() << "\n";
      exitCode = 1;
    } else if (watch.failure()) {
      err << "hearth run: " << *watch.failure() << "\n";
      exitCode = 1;
    }
    // Printed while the mixer still exists, as the line reads its sample rate.
    if (wav)
      out << "audio: " << o.audioOut << ", " << wav->framesWritten() << " frames at "
          << mixer->sampleRate() << " Hz\n";
    // Objects go while the runtime that their callbacks reach is still there.
    drawing->Detach();
    engine.reset();
  }
  // The mixer goes before the file is closed, so its sink cannot write to a closed writer. `Close`
  // is checked because a recording that could not be completed must fail the run, whatever the
  // client did.
  mixer.reset();
  if (wav && !wav->Close()) {
    err << "hearth run: writing " << o.audioOut << " failed\n";
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace hearth::cli
