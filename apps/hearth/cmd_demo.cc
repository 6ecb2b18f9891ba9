// `hearth demo`: the embedded default. Writes the demo game embedded in the binary (demo/ of the
// source tree at build time) into the work directory, or takes `--demo-dir DIR`, packs it in three
// content versions, serves them from loopback — content, central configuration and the
// reference game server, all in this process — and runs the client twice on a fresh data
// directory: the package holds content version 1 and the server version 2, so the first start
// installs the package's resources and downloads what version 2 changed, then plays; after
// version 3 is published, the second start downloads only what version 3 changed. Prints a
// short summary. Each run also loads one later-update bundle on demand and lets the deferred
// updater fetch the other in the background before the game quits, and the summary shows from
// each run's log that the update window and message box came from their prefabs, the window's
// background sprite loaded and the update's texts came from "Config.lang". `hearth demo --prepare
// DIR` only writes DIR/package, DIR/cdn and DIR/central-reply.json (and DIR/demo, the tree it
// packed, unless --demo-dir names one). `--audio-out FILE.wav` records the first start's sound.
// The runs draw only with `--screenshots DIR`, which also slows the content server so that the
// download lasts a while and writes, for each run, the update window mid-download and the
// message box:
// DIR/first-start-update-window.png, DIR/first-start-message-box.png,
// DIR/update-update-window.png, DIR/update-message-box.png.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "hearth-pack/cli.h"
#include "hearth-serve/central_server.h"
#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/game/game_server.h"
#include "hearth-serve/http_server.h"
#include "hearth/commands.h"
#include "hearth/demo_tree.h"
#include "hearth/ui/byte_reader.h"
#include "kiln/core/json_parse.h"

namespace hearth::client {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  fs::path demoDir;  // empty: the embedded tree, written to work/demo
  fs::path work;     // empty: a new temporary directory, removed afterwards
  fs::path prepare;
  fs::path audioOut;  // where the first start's sound is recorded; empty: not recorded
  fs::path screenshots;
  std::string screenSize;  // WxH for the runs' screens; empty: their default
  double seconds = 120;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A signing key made for one run, in a private directory of its own outside every tree the
// demo writes; removed with its directory when the packing is done.
class RunKey {
 public:
  RunKey() {
    std::string dir = (fs::temp_directory_path() / "hearth-demo-key-XXXXXX").string();
    if (::mkdtemp(dir.data())) {
      dir_ = dir;
      std::ostringstream out, err;
      if (pack::Main({"keygen", "--out", path().string()}, out, err) != 0)
        std::cerr << "hearth demo: " << err.str();
    }
  }
  ~RunKey() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  [[nodiscard]] fs::path path() const { return dir_ / "release-signing.pem"; }

 private:
  fs::path dir_;
};

// Builds content version `res` into `out` (out/package, out/cdn), signed with `key`.
bool Pack(const DemoOptions& o, const fs::path& work, int res, const fs::path& out,
          const fs::path& key) {
  std::string description = ReadAll(o.demoDir / "content.json");
  if (description.empty()) {
    std::cerr << "hearth demo: cannot read " << (o.demoDir / "content.json") << "\n";
    return false;
  }
  // "@RES@" stands for the content version; quoted where a number goes, so the file stays JSON.
  description = Replace(description, "\"@RES@\"", std::to_string(res));
  description = Replace(description, "@RES@", std::to_string(res));
  // The description is written to the work directory, so its source tree, relative to the
  // demo directory, is made absolute.
  rapidjson::Document doc;
  if (kiln::ParseJson(description, doc) || !doc.IsObject()) {
    std::cerr << "hearth demo: " << (o.demoDir / "content.json") << " is not a JSON object\n";
    return false;
  }
  fs::path source = o.demoDir;
  if (auto it = doc.FindMember("source"); it != doc.MemberEnd() && it->value.IsString())
    source /= it->value.GetString();
  const std::string absolute = fs::absolute(source).lexically_normal().generic_string();
  doc.RemoveMember("source");
  doc.AddMember("source", rapidjson::Value(absolute.c_str(), doc.GetAllocator()),
                doc.GetAllocator());
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  doc.Accept(writer);
  const fs::path file = work / ("content.v" + std::to_string(res) + ".json");
  WriteAll(file, text.GetString());
  std::ostringstream packOut, packErr;
  if (pack::Main({"build", file.string(), "--out", out.string(), "--sign-key", key.string()},
                 packOut, packErr) != 0) {
    std::cerr << "hearth demo: packing version " << res << " failed: " << packErr.str();
    return false;
  }
  return true;
}

void Publish(const fs::path& from, const fs::path& cdn) {
  fs::remove_all(cdn);
  fs::copy(from, cdn, fs::copy_options::recursive);
}

struct Traffic {
  std::mutex mutex;
  int files = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> paths, fetched;
};

struct RunResult {
  int exitCode = 1;
  bool ok = false;
  bool laterUpdate = false;  // the deferred update told the game it completed
  bool onDemand = false;     // the game's on-demand bundle load finished
  std::string version, why, story;
  int files = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::vector<std::string> paths;    // what the content server was asked for
  std::vector<std::string> fetched;  // the files among them that it sent
};

int Fetches(const RunResult& r, std::string_view suffix) {
  int n = 0;
  for (const auto& p : r.paths)
    if (p.ends_with(suffix)) ++n;
  return n;
}

bool Fetched(const RunResult& r, std::string_view suffix) {
  return Fetches(r, suffix) > 0;
}

RunResult RunClient(const std::vector<std::string>& args, const fs::path& data, Traffic& traffic) {
  {
    std::lock_guard lock(traffic.mutex);
    traffic.files = 0;
    traffic.bytes = 0;
    traffic.paths.clear();
    traffic.fetched.clear();
  }
  fs::remove(data / "demo-result.json");
  RunResult r;
  const auto start = std::chrono::steady_clock::now();
  std::ostringstream out;
  r.exitCode = cli::RunMain(args, out, std::cerr);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard lock(traffic.mutex);
    r.files = traffic.files;
    r.bytes = traffic.bytes;
    r.paths = traffic.paths;
    r.fetched = traffic.fetched;
  }
  rapidjson::Document result;
  std::string text = ReadAll(data / "demo-result.json");
  if (!kiln::ParseJson(text, result) && result.IsObject()) {
    r.ok = result.HasMember("ok") && result["ok"].IsBool() && result["ok"].GetBool();
    if (result.HasMember("version") && result["version"].IsString())
      r.version = result["version"].GetString();
    if (result.HasMember("why") && result["why"].IsString()) r.why = result["why"].GetString();
    if (result.HasMember("story") && result["story"].IsString())
      r.story = result["story"].GetString();
    auto flag = [&result](const char* name) {
      return result.HasMember(name) && result[name].IsBool() && result[name].GetBool();
    };
    r.laterUpdate = flag("laterUpdate");
    r.onDemand = flag("onDemand");
  } else {
    r.why = "the game wrote no result";
  }
  return r;
}

// What a run's log shows of the update's UI: the window and the message box built from their
// prefabs, the window's background sprite, and a dialog whose texts came from "Config.lang".
struct UiSeen {
  bool window = false, box = false;
  std::string background;  // "ui_dl_bg_01 160x90"
  std::string dialog;      // the first dialog line, from its title on
};

UiSeen ReadUi(const fs::path& log, const std::string& title) {
  UiSeen ui;
  std::istringstream in(ReadAll(log));
  const std::string sprite = "update window background: sprite ";
  const std::string dialog = "dialog \"" + title + "\": ";
  for (std::string line; std::getline(in, line);) {
    if (line.find("UI prefab Assets/UI/Prefab/Update/Updatewindow.prefab built") !=
        std::string::npos)
      ui.window = true;
    if (line.find("UI prefab Assets/UI/Prefab/Update/MessageBox.prefab built") != std::string::npos)
      ui.box = true;
    if (auto at = line.find(sprite); at != std::string::npos && ui.background.empty())
      ui.background = line.substr(at + sprite.size());
    if (auto at = line.find(dialog); at != std::string::npos && !title.empty() && ui.dialog.empty())
      ui.dialog = line.substr(at);
  }
  return ui;
}

std::optional<std::string> Parse(CommandArgs args, DemoOptions& o) {
  static constexpr app::OptionSpec kSpecs[] = {{"prepare"},   {"demo-dir"},    {"work"},
                                               {"audio-out"}, {"screenshots"}, {"screen-size"},
                                               {"seconds"}};
  auto parsed = app::ParseCommandLine(args, kSpecs);
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed))
    return "unknown or incomplete option --" + problem->name;
  for (const auto& [name, value] : std::get<app::CommandLine>(parsed).items) {
    if (name.empty()) return "unknown or incomplete option " + value;
    if (name == "prepare")
      o.prepare = value;
    else if (name == "demo-dir")
      o.demoDir = value;
    else if (name == "work")
      o.work = value;
    else if (name == "audio-out")
      o.audioOut = value;
    else if (name == "screenshots")
      o.screenshots = value;
    else if (name == "screen-size")
      o.screenSize = value;
    else
      o.seconds = std::atof(value.c_str());
  }
  return std::nullopt;
}

}  // namespace

int Demo(CommandArgs args) {
  DemoOptions o;
  if (auto error = Parse(args, o)) {
    std::cerr << "hearth demo: " << *error
              << "\nusage: hearth demo [--prepare DIR] [--demo-dir DIR] [--work DIR] [--seconds S]"
                 " [--audio-out FILE.wav] [--screenshots DIR] [--screen-size WxH]\n";
    return 2;
  }
  const bool temporary = o.work.empty() && o.prepare.empty();
  fs::path work = !o.prepare.empty() ? o.prepare
                  : temporary
                      ? fs::temp_directory_path() / ("hearth-demo-" + std::to_string(::getpid()))
                      : o.work;
  for (const char* v : {"v1", "v2", "v3"}) fs::remove_all(work / v);
  fs::create_directories(work);
  if (o.demoDir.empty()) {
    o.demoDir = work / "demo";
    std::string error;
    if (!WriteDemoTree(o.demoDir, error)) {
      std::cerr << "hearth demo: " << error << "\n";
      return 1;
    }
    std::cout << "hearth demo: the embedded demo, written to " << o.demoDir << "\n";
  } else {
    std::cout << "hearth demo: the demo in " << o.demoDir << "\n";
  }
  {
    // Every version is signed with one key, so the package's public key checks all three.
    RunKey key;
    for (int res = 1; res <= 3; ++res)
      if (!Pack(o, work, res, work / ("v" + std::to_string(res)), key.path())) return 1;
  }

  if (!o.prepare.empty()) {
    fs::remove_all(work / "package");
    fs::copy(work / "v1/package", work / "package", fs::copy_options::recursive);
    Publish(work / "v2/cdn", work / "cdn");
    WriteAll(work / "central-reply.json",
             "{\"cdn_url\":\"http://127.0.0.1:8080/\",\"openBugly\":0}\n");
    std::cout << "prepared " << work << ": package/ (content version 1), cdn/ (version 2; "
              << "v3/cdn holds version 3), central-reply.json (edit cdn_url to where cdn/ is "
              << "served)\n";
    return 0;
  }

  Traffic traffic;
  const fs::path cdn = work / "cdn";
  Publish(work / "v2/cdn", cdn);
  std::string error;
  auto content = serve::ContentServer::Create(cdn.string(), error);
  if (!content) {
    std::cerr << "hearth demo: " << error << "\n";
    return 1;
  }
  serve::HttpServer contentServer;
  contentServer.AddHandler(std::move(content));
  if (!o.screenshots.empty()) {
    // A few kilobytes a second: the update's download spans many frames.
    auto slow = std::make_shared<serve::Faults>();
    slow->SetBytesPerSecond(4096);
    contentServer.AddFilter(slow);
    fs::create_directories(o.screenshots);
  }
  contentServer.SetAccessLog([&traffic](const serve::HttpRequest& r, int status, std::uint64_t n) {
    std::lock_guard lock(traffic.mutex);
    if (status < 400) {
      ++traffic.files;
      traffic.fetched.push_back(r.path);
    }
    traffic.bytes += n;
    traffic.paths.push_back(r.path);
  });
  if (!contentServer.Start(error)) {
    std::cerr << "hearth demo: " << error << "\n";
    return 1;
  }
  const std::string cdnUrl = "http://127.0.0.1:" + std::to_string(contentServer.port()) + "/";
  serve::HttpServer centralServer;
  centralServer.AddHandler(std::make_shared<serve::CentralServer>(
      "{\"cdn_url\":\"" + cdnUrl + "\",\"openBugly\":0}", nullptr));
  if (!centralServer.Start(error)) {
    std::cerr << "hearth demo: " << error << "\n";
    return 1;
  }
  serve::GameServerOptions gameOptions;
  gameOptions.log = [](std::string_view) {};
  serve::GameServer game(gameOptions);
  if (auto e = game.Start(0)) {
    std::cerr << "hearth demo: game server: " << *e << "\n";
    return 1;
  }

  const fs::path data = work / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  std::vector<std::string> run = {
      "--package",  (work / "v1/package").string(),
      "--data",     data.string(),
      "--platform", "Android",
      "--fps",      "0",
      "--seconds",  std::to_string(o.seconds),
      "--dialogs",  "ok",
      "--set",      "centerServerUrl=http://127.0.0.1:" + std::to_string(centralServer.port()),
      "--set",      "otherParam=game=127.0.0.1:" + std::to_string(game.port())};

  std::cout << "hearth demo: content on " << cdnUrl << ", game server on 127.0.0.1:" << game.port()
            << ", data in " << data << "\n";
  auto logRun = [&](std::vector<std::string> args, const std::string& name) {
    args.push_back("--log");
    args.push_back((work / (name + ".log")).string());
    // Nobody sees a headless frame: the runs draw only to take the screenshots.
    if (o.screenshots.empty()) args.push_back("--no-render");
    if (!o.screenSize.empty()) {
      args.push_back("--screen-size");
      args.push_back(o.screenSize);
    }
    if (!o.screenshots.empty())
      for (const char* moment : {"download", "dialog"}) {
        const std::string file = std::string(moment) == "dialog" ? "message-box" : "update-window";
        args.push_back("--screenshot-on");
        args.push_back(std::string(moment) + "=" +
                       (o.screenshots / (name + "-" + file + ".png")).string());
      }
    return args;
  };
  std::vector<std::string> firstRun = logRun(run, "first-start");
  if (!o.audioOut.empty()) {
    firstRun.push_back("--audio-out");
    firstRun.push_back(fs::absolute(o.audioOut).string());
  }
  RunResult first = RunClient(firstRun, data, traffic);
  Publish(work / "v3/cdn", cdn);
  RunResult second = RunClient(logRun(run, "update"), data, traffic);
  contentServer.Stop();
  centralServer.Stop();
  const auto messages = game.framesAccepted();
  game.Stop();

  auto line = [](const char* name, const RunResult& r) {
    std::printf("  %-12s %s  content %-3s  %d files, %llu bytes downloaded, %.2f s%s%s\n", name,
                r.ok ? "ok  " : "FAIL", r.version.empty() ? "-" : r.version.c_str(), r.files,
                static_cast<unsigned long long>(r.bytes), r.seconds, r.why.empty() ? "" : " — ",
                r.why.c_str());
  };
  // What each run fetched, in the order asked.
  auto filesLine = [](const RunResult& r) {
    std::string names;
    for (const auto& p : r.fetched) names += (names.empty() ? "" : ", ") + p;
    std::printf("  %-12s downloaded: %s\n", "", names.empty() ? "nothing" : names.c_str());
  };
  std::printf("summary:\n");
  line("first start", first);
  filesLine(first);
  line("update", second);
  filesLine(second);
  std::printf("  game server: %llu messages accepted\n", static_cast<unsigned long long>(messages));
  auto laterLine = [](const char* name, const RunResult& r) {
    std::printf("  %-12s later update %s (story \"%s\"), on-demand bundle %s\n", name,
                r.laterUpdate ? "completed" : "NOT completed", r.story.c_str(),
                r.onDemand ? "loaded" : "NOT loaded");
  };
  laterLine("first start", first);
  laterLine("update", second);
  // The dialog title is the text of key 903 in the demo's language file.
  const std::string title =
      ByteReader::ReadDictionary(ReadAll(o.demoDir / "src/lua/Config/lang.txt"))["903"];
  const UiSeen firstUi = ReadUi(work / "first-start.log", title);
  const UiSeen secondUi = ReadUi(work / "update.log", title);
  auto uiLine = [](const char* name, const UiSeen& ui) {
    std::printf("  %-12s update window %s, background %s, message box %s\n", name,
                ui.window ? "from its prefab" : "NOT from its prefab",
                ui.background.empty() ? "NOT loaded" : ("sprite " + ui.background).c_str(),
                ui.box ? "from its prefab" : "NOT from its prefab");
    std::printf("  %-12s texts from Config.lang: %s\n", "",
                ui.dialog.empty() ? "NOT seen" : ui.dialog.c_str());
  };
  uiLine("first start", firstUi);
  uiLine("update", secondUi);
  auto uiDone = [](const UiSeen& ui) {
    return ui.window && ui.box && ui.background.starts_with("ui_dl_bg_01 ") && !ui.dialog.empty();
  };
  // Each start fetches the changed game bundle and never the unchanged ones.
  auto onlyChanged = [](const RunResult& r) {
    return Fetched(r, "/lua/game.kiln3d") && !Fetched(r, "/lua/config.kiln3d") &&
           !Fetched(r, "/lua/core.kiln3d");
  };
  // The first start fetches both later-update bundles after the hand-over (one on demand, one
  // in the background, which skips the one already there); the update fetches only the
  // changed background one again.
  auto laterDone = [](const RunResult& r, const char* story) {
    return r.laterUpdate && r.onDemand && r.story == story && Fetched(r, "/later/story.kiln3d");
  };
  const bool pass = first.exitCode == 0 && second.exitCode == 0 && first.ok && second.ok &&
                    first.version == "v2" && second.version == "v3" && onlyChanged(first) &&
                    onlyChanged(second) && laterDone(first, "The story, part 2.") &&
                    laterDone(second, "The story, part 3.") &&
                    Fetches(first, "/later/extra.kiln3d") == 1 &&
                    !Fetched(second, "/later/extra.kiln3d") && uiDone(firstUi) && uiDone(secondUi);
  std::printf("%s\n", pass ? "demo passed" : "demo FAILED");
  if (temporary && pass) fs::remove_all(work);
  if (!pass) std::printf("logs are in %s\n", work.string().c_str());
  return pass ? 0 : 1;
}

}  // namespace hearth::client
