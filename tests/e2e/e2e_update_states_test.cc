// Every transition of the update controller, each reached by the real binaries: hearth-pack
// packs a small game (a script bundle whose "Game.Game" prints the content it was packed from
// and quits, a built-in file, optionally a large update file and the virtual disk) for the
// package and for the content server, hearth-serve serves it (with faults where a transition
// needs one) and answers the central configuration request, and `hearth run` updates a data
// directory, its message boxes answered by `--dialogs` and its network scripted by
// `--reachability`. Each case checks the dialogs, the order of the controller's log lines, the
// game that started, the data directory's "version" and "ver", and what was fetched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::RandomBytes;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;

// Pack writes the patch under this name into the server's Android tree, and Check looks for the
// same name in the data directory and in the access log, so the three must stay equal.
constexpr const char* kPatchName = "Assembly-Ludo.patch.bytes";
// 393216 bytes: three times the 131072 that NetworkLostAndRegained passes to --slow and twelve
// times the 32768 bytes at which its schedules cut the network, so the cut falls in the middle of
// this file's update rather than after it.
constexpr std::size_t kBigSize = 384 << 10;
// A marker for Case::damage, not file content: Check compares the replacement bytes with it and
// deletes the file on a match, so no case can use this exact text as the bytes to write.
constexpr const char* kGone = "<gone>";

// A file that cannot be opened reads as the text "<missing>" instead of stopping the test. That
// lets a failure message stream any file directly, and ReadVersion gets an empty map from it,
// since the text holds no '='.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One version of the content, as hearth-pack builds it.
struct Content {
  // These go into the "version" object of the pack description. With patch set, dll also shapes
  // the patch Pack writes: dll 2 gives 3002 bytes, so another dll number means a patch of another
  // length.
  int res = 1, dll = 1, apk = 1;
  std::string text = "v1";  // what its game prints; files differ with it
  bool disk = false;        // the virtual disk "res"
  bool big = false;         // "data/big.bin", an update file that takes seconds to serve
  bool patch = false;       // a code patch on the content server
  bool emptyList = false;   // the server's "ver" lists nothing
  std::string game{};       // Game.lua in place of the one that prints its content and quits
  bool noCheck = false;     // packed with --no-check (a script that does not compile)
};

// The "version" file of a data directory: key=value lines.
std::map<std::string, int> ReadVersion(const fs::path& path) {
  // Each line is cut at its first '=' and a line without one is skipped. The value goes through
  // atoi, so text that is not a number becomes 0. A missing file gives an empty map, which Check
  // reports as -1 for each expected key.
  std::map<std::string, int> pairs;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos)
      pairs[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  return pairs;
}

// hearth-serve's access log, "METHOD TARGET STATUS BYTES": the GETs of each path, with the
// body bytes each one sent.
std::map<std::string, std::vector<std::uint64_t>> ReadRequests(const fs::path& log) {
  // Paths are keyed without their query, so "/Android/ver?t=5" counts as "/Android/ver". The
  // extraction chain fails on a line that lacks the four fields or has a non-number in the last
  // two, which drops other output in the same log. The status is read but not filtered on, so a
  // GET answered with 503 counts like a successful one.
  std::map<std::string, std::vector<std::uint64_t>> out;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string method, target;
    int status = 0;
    std::uint64_t bytes = 0;
    if (fields >> method >> target >> status >> bytes && method == "GET")
      out[target.substr(0, target.find('?'))].push_back(bytes);
  }
  return out;
}

// Where each of `texts` is found in `log`, in order; the first one missing fails.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  // The search resumes after the end of the last match, so a text listed twice needs two separate
  // occurrences. The cases that restart the check rely on this: "服务器res版本号:2" before and after
  // Dialog("913") proves that the version was read twice.
  std::size_t at = 0;
  for (const std::string& text : texts) {
    const std::size_t found = log.find(text, at);
    // A fatal assertion returns from this helper alone. The caller goes on with its remaining
    // checks, so one missing log line does not hide a wrong version or request count.
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << text;
    at = found + text.size();
  }
}

// The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
// "aaa". The callers just test for more than zero.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A content server on a packed tree and the central server that points the client at it.
struct Servers {
  // Held by pointer so that the content server can be started first and its URL written into the
  // reply that the central one serves, and so that ExitCodesSayHowTheRunEnded can swap the central
  // server while the content server stays up.
  std::unique_ptr<ListeningProcess> content, central;
  fs::path contentLog;
};

// Which list the data directory's "ver" must equal byte for byte after the run: the package's when
// the copy step ran but no update was installed, the server's after an update, and Missing when
// the run ended before the copy step.
enum class Ver { Package, Server, Missing };

// The cases fill this with designated initializers, which C++20 accepts only in declaration order,
// so a new field's position decides where it may stand in each case. The defaults are strict: a
// case that sets nothing expects exit code 0, no dialogs, no game started and the server's list
// installed.
struct Case {
  std::string name{};
  int exit = 0;  // of the run: 1 when the update quits
  Content package{}, server{};
  std::optional<Content> installed{};  // first updated by a run against a server of this
  // The server's tree rebuilt over this release's, in the same --out: what a team's next
  // release usually is.
  std::optional<Content> serverBefore{};
  // Passed to the server of the checked run and not to the one behind `installed`, so a fault
  // cannot disturb the preparation.
  std::vector<std::string> serve{};       // hearth-serve options: faults, --slow
  std::vector<std::string> run{};         // hearth run options: --dialogs, --reachability, --set
  bool staleDisk = false;                 // the data directory starts with a damaged "res"
  // Paths relative to the package directory. They are removed after the installing run because
  // that run needs the package whole.
  std::vector<std::string> unreadable{};  // package files gone (after the installing run)
  // Data files replaced by these bytes (kGone: deleted) after the installing run, and runs
  // against the served tree before the one checked.
  std::map<std::string, std::string> damage{};
  // Each of these runs must end with exit code 1 because Game.Game could not be loaded, so this
  // suits cases whose damage hits the script bundle. They share the server and its access log with
  // the checked run, and their GETs would add to `requests`.
  int preRuns = 0;
  // Every changed file already has all its bytes in its partial file, but the wrong ones:
  // nothing to confirm, each is verified, rejected and fetched again.
  bool wholePartials = false;
  // What the run must show. "@DATA@" in a log text stands for the data directory,
  // "@PATCH@" for the served patch as the code-patch report gives it.
  std::vector<std::string> dialogs{};  // the message boxes, in order: title "903", body -> answer
  std::vector<std::string> log{};      // texts of the client's log, in this order
  // The placeholders are expanded here as well. A plain "dialog" in this list rules out every
  // message box, whatever its body.
  std::vector<std::string> absent{};   // texts the log must not hold
  // The content the game started with; empty: no game; nothing: not looked at.
  std::optional<std::string> game = "";
  // Keys not listed here are not compared, so a case names just the entries its transition is
  // about.
  std::map<std::string, int> version{};   // entries of the data's "version"; -1: not there
  Ver ver = Ver::Server;                  // the list the data directory ends with
  // Names are relative to the server's Android directory. A count of 0 demands that the file was
  // not asked for, while a name left out is not checked. Failed replies count: a "version" that
  // fails once and then succeeds is 2.
  std::map<std::string, int> requests{};  // GETs of the content server per name
  std::string resumed{};  // a name fetched in several parts, none of them the whole file
};

// Builds the text exactly as the client logs it, for example: dialog "903": 902 -> ok. Check
// compares whole lines from the word "dialog" on, so the answer has to match as well as the body.
// Cases that pass no --dialogs expect "ok".
std::string Dialog(const std::string& body, const std::string& answer = "ok") {
  return "dialog \"903\": " + body + " -> " + answer;
}

// GoogleTest builds a new fixture for each test, so each has its own root directory and signing
// key. Within a test, CheckAll gives every case a numbered subdirectory, where Check packs the
// trees, prepares the data directory, starts the servers, runs the client and then compares logs,
// files and requests.
class UpdateStates : public ::testing::Test {
 protected:
  // Every tree is signed, so a code patch may be loaded; the key lies outside the trees.
  UpdateStates() {
    root_ = scratch::FreshDirectory("hearth_e2e_states_");
    key_ = root_ / "key/release.pem";
    fs::create_directories(key_.parent_path());
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function
    // with no value and do not compile in a constructor. The same holds for Pack, Serve and
    // ListEntries, which return values.
    EXPECT_EQ(SpawnToEnd(HEARTH_PACK_BIN, {"keygen", "--out", key_.string()}, root_ / "key.out",
                         root_ / "key.err"),
              0)
        << ReadFile(root_ / "key.err");
  }
  ~UpdateStates() override {
    // A failed test leaves its trees and logs on disk for reading. Setting HEARTH_STATES_KEEP, to
    // any value, keeps them after a passing test too.
    if (!HasFailure() && !std::getenv("HEARTH_STATES_KEEP")) fs::remove_all(root_);
  }

  // hearth-pack's trees for `c` under `dir`/`name`: package/ and cdn/Android/.
  fs::path Pack(const fs::path& dir, const std::string& name, const Content& c) {
    // The sources stand beside the description file, which names them by the relative path
    // "<name>-src". A second call with the same dir and name overwrites these sources and builds
    // into the same output directory, which is how `serverBefore` gets a tree rebuilt over the
    // last release.
    const fs::path src = dir / (name + "-src");
    // A custom game replaces Game.lua alone; Content.lua is still written and packed. The default
    // script prints the line that Check searches for as `started`, so its wording and the search
    // text must change together.
    WriteFile(src / "lua/Game.lua",
              !c.game.empty()
                  ? c.game
                  : "local Content = require 'Game.Content'\n"
                    "Game = { OnDestroy = function() end, ClickEffect = function() end }\n"
                    "print('[states] game started, content ' .. Content.text)\n"
                    "kiln.Application.Quit()\n");
    // The text reaches two packed files, this one and data/a.txt. Two contents that differ in text
    // therefore differ in lua/game.kiln3d and data/a.txt, while ui/update.kiln3d stays the same,
    // and the request counts of the cases are built on that.
    WriteFile(src / "lua/Content.lua", "return { text = '" + c.text + "' }\n");
    WriteFile(src / "data/a.txt", "file a of " + c.text);
    // The update's window and message box come from the content, as in a real game.
    fs::create_directories(src / "ui");
    // overwrite_existing matters when the same name is packed twice: without it copy_file reports
    // an error for a prefab that is already there, and this overload throws.
    for (const char* prefab : {"Updatewindow.prefab", "MessageBox.prefab"})
      fs::copy_file(fs::path(HEARTH_DEMO_DIR) / "src/ui" / prefab, src / "ui" / prefab,
                    fs::copy_options::overwrite_existing);
    std::string files = R"({"name": "data/a.txt"})";
    if (c.big) {
      WriteFile(src / "data/big.bin", RandomBytes(kBigSize, 7));
      files += R"(, {"name": "data/big.bin", "updateType": "update"})";
    }
    const fs::path description = dir / (name + ".json");
    // The raw string is closed and reopened wherever a value is spliced in. The platform name
    // decides the directory cdn/Android that the callers read from, and the bundle names lua/game
    // and ui/update turn up on the server with the suffix .kiln3d. apkFlag and checkVersion are
    // fixed, so the cases vary just the three version numbers.
    WriteFile(description, R"({"platform": "Android", "source": ")" + name + R"(-src",
      "version": {"res": )" + std::to_string(c.res) +
                               R"(, "dll": )" + std::to_string(c.dll) +
                               R"(, "apkFlag": 0, "apk": )" + std::to_string(c.apk) + R"(},
      "files": [)" + files + R"(],
      "bundles": [{"name": "lua/game", "assets": [
        {"path": "Assets/Lua/Game/Game.lua", "source": "lua/Game.lua", "type": "TextAsset"},
        {"path": "Assets/Lua/Game/Content.lua", "source": "lua/Content.lua", "type": "TextAsset"}]},
        {"name": "ui/update", "assets": [
        {"path": "Assets/UI/Prefab/Update/Updatewindow.prefab", "source": "ui/Updatewindow.prefab"},
        {"path": "Assets/UI/Prefab/Update/MessageBox.prefab", "source": "ui/MessageBox.prefab"}]}],
      "virtualDisk": )" + (c.disk ? "true" : "false") +
                               R"(,
      "sdkConfig": {"channel": "nosdk", "package": "7"},
      "startScene": {"name": "Start", "objects": [{"name": "Boot", "components": [
        {"type": "GameInit", "EnvConfig": {"checkVersion": true, "version": "1.0.0",
                                           "isOpenBugly": false}}]}]}})");
    const fs::path out = dir / name;
    const int exit = SpawnToEnd(
        HEARTH_PACK_BIN,
        c.noCheck ? std::vector<std::string>{"build", description.string(), "--out", out.string(),
                                             "--sign-key", key_.string(), "--no-check"}
                  : std::vector<std::string>{"build", description.string(), "--out", out.string(),
                                             "--sign-key", key_.string()},
        dir / "pack.out", dir / "pack.err");
    EXPECT_EQ(exit, 0) << ReadFile(dir / "pack.err");
    // The patch is no part of the description, so it is added once the build has made the tree.
    // Size and second argument both come from dll.
    if (c.patch) WriteFile(out / "cdn/Android" / kPatchName, RandomBytes(3000 + c.dll, c.dll));
    // A list version and a count of 0, both little-endian int32.
    if (c.emptyList) WriteFile(out / "cdn/Android/ver", std::string("\x03\0\0\0\0\0\0\0", 8));
    // The build signed the tree before these files were added or replaced, so the Android
    // directory is signed again. Without this step the signature would describe the tree as it was
    // before the change.
    if (c.patch || c.emptyList) {
      EXPECT_EQ(SpawnToEnd(HEARTH_PACK_BIN,
                           {"sign", (out / "cdn/Android").string(), "--sign-key", key_.string()},
                           dir / "pack.out", dir / "pack.err"),
                0)
          << ReadFile(dir / "pack.err");
    }
    return out;
  }

  Servers Serve(const fs::path& dir, const std::string& name, const fs::path& cdn,
                const std::vector<std::string>& options) {
    // The order is fixed by the data: the content server must be listening before its URL is
    // known, the URL goes into the reply file, and the central server is started on that file. The
    // client is given just the central URL and learns the content address from the reply.
    Servers s;
    s.contentLog = dir / (name + "-content.log");
    std::vector<std::string> args = {"--root", cdn.string()};
    args.insert(args.end(), options.begin(), options.end());
    s.content = std::make_unique<ListeningProcess>(HEARTH_SERVE_BIN, args, s.contentLog);
    EXPECT_FALSE(s.content->url().empty()) << ReadFile(s.contentLog);
    const fs::path reply = dir / (name + "-reply.json");
    // The slash after the URL makes cdn_url a directory prefix. The client's requests then appear
    // in the access log as "/Android/ver", the form Check looks up.
    WriteFile(reply, R"({"cdn_url": ")" + s.content->url() + R"(/", "openBugly": 0})");
    s.central = std::make_unique<ListeningProcess>(
        HEARTH_SERVE_BIN, std::vector<std::string>{"--central", reply.string()},
        dir / (name + "-central.log"));
    EXPECT_FALSE(s.central->url().empty());
    return s;
  }

  // One `hearth run` to its end (the game quits by itself; 30 s only guard a hang).
  int Run(const fs::path& dir, const std::string& name, const fs::path& package,
          const fs::path& data, const Servers& servers, const std::vector<std::string>& extra) {
    // The name tells apart the runs that share a directory: "installed", "pre0" and "run" each get
    // their own .log, .out and .err. The client's log and its standard output are separate files,
    // and Check reads the controller's lines from the first and the game's print from the second.
    std::vector<std::string> args = {"run",
                                     "--package",
                                     package.string(),
                                     "--data",
                                     data.string(),
                                     "--platform",
                                     "Android",
                                     "--fps",
                                     "0",
                                     "--seconds",
                                     "30",
                                     "--log",
                                     (dir / (name + ".log")).string(),
                                     "--set",
                                     "centerServerUrl=" + servers.central->url(),
                                     "--no-render"};  // the states are under test, not pictures
    // The caller's options come after the fixed ones, so an option given in both places, such as
    // --seconds, stands last with the caller's value.
    args.insert(args.end(), extra.begin(), extra.end());
    return SpawnToEnd(HEARTH_BIN, args, dir / (name + ".out"), dir / (name + ".err"));
  }

  // All the runs of a case use one package and one data directory, so the state left by one is the
  // starting point of the next. Damage is done after the installing run and before the pre-runs;
  // moved earlier, the installing run would fail on it or repair it.
  void Check(const Case& c, std::size_t index) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / std::to_string(index);
    fs::create_directories(dir);
    const fs::path package = Pack(dir, "package", c.package) / "package";
    // Same name as the next call, hence the same output directory. It has to run first, so that
    // the tree ends up with the content of c.server; the returned path is not needed.
    if (c.serverBefore) Pack(dir, "server", *c.serverBefore);
    const fs::path served = Pack(dir, "server", c.server) / "cdn";
    const fs::path data = dir / "data";
    std::vector<std::string> common;
    // Decided by the package and added to each run of the case, the installing one included, so
    // the data directory is made and used under the same setting.
    if (c.package.disk) common = {"--set", "enableVFS=true"};

    // The installing run has its own fault-free server and its own access log, both local to this
    // block. Its GETs therefore do not enter the counts compared below, and a case with an
    // installed v2 can demand zero requests for data/a.txt.
    if (c.installed) {
      const fs::path tree = Pack(dir, "installed", *c.installed) / "cdn";
      Servers warm = Serve(dir, "installed", tree, {});
      std::vector<std::string> args = common;
      args.insert(args.end(), {"--dialogs", "ok"});
      // Fatal, since the rest of the case means nothing without an installation. It returns from
      // Check, and CheckAll goes on with the next case.
      ASSERT_EQ(Run(dir, "installed", package, data, warm, args), 0)
          << ReadFile(dir / "installed.err");
      // Exit code 0 alone does not show that the game came up, so its printed line is required as
      // well. A custom `game` script in an installed content would have to print it too.
      ASSERT_NE(ReadFile(dir / "installed.out").find("[states] game started"), std::string::npos)
          << ReadFile(dir / "installed.log");
    }

    // Any bytes that are not a disk will do. They differ from the package's "res", so the
    // comparison near the end of this function can tell a fresh copy from the file left in place.
    if (c.staleDisk) WriteFile(data / "res", "stale disk");
    for (const auto& name : c.unreadable) fs::remove(package / name);
    for (const auto& [name, bytes] : c.damage) {
      if (bytes == kGone)
        fs::remove(data / name);
      else
        WriteFile(data / name, bytes);
    }
    if (c.wholePartials) {
      // The changed files are found by comparing the package's list with the server's. A name the
      // package lacks gets an empty entry from operator[], which differs from the server's and so
      // counts as changed. Each partial is named after the file plus ".tmp" and the server's hash,
      // and is filled to the listed length with 'x', so it looks complete but fails its check.
      // "res", the disk, is left out.
      auto before = ListEntries(dir, package / "ver");
      for (const auto& [name, entry] : ListEntries(dir, served / "Android/ver"))
        if (name != "res" && before[name] != entry)
          WriteFile(data / (name + ".tmp" + entry.second), std::string(entry.first, 'x'));
    }
    // One server answers the pre-runs and the checked run, so a fault limited to a number of uses
    // is used up across both.
    Servers servers = Serve(dir, "served", served, c.serve);
    std::vector<std::string> args = common;
    args.insert(args.end(), c.run.begin(), c.run.end());
    // A run whose game cannot start ends with 1 and says so; 10 s only guard a hang.
    std::vector<std::string> preArgs = args;
    preArgs.insert(preArgs.end(), {"--seconds", "10"});
    for (int i = 0; i < c.preRuns; ++i) {
      const std::string name = "pre" + std::to_string(i);
      // The pre-run must fail to load the script: if it exited 0, the damage would have been
      // repaired or missed, and the case would no longer show the repair happening on the
      // following run.
      EXPECT_EQ(Run(dir, name, package, data, servers, preArgs), 1);
      EXPECT_NE(ReadFile(dir / (name + ".err"))
                    .find("hearth run: the main script Game.Game could not be loaded"),
                std::string::npos)
          << ReadFile(dir / (name + ".err"));
    }
    EXPECT_EQ(Run(dir, "run", package, data, servers, args), c.exit) << ReadFile(dir / "run.err");
    // Exit code 1 has several causes, as the pre-runs show, so the message is checked too: the
    // update itself must have ended the client.
    if (c.exit == 1) {
      EXPECT_NE(ReadFile(dir / "run.err").find("hearth run: the update ended and the client quit"),
                std::string::npos);
    }
    const std::string log = ReadFile(dir / "run.log");
    const std::string out = ReadFile(dir / "run.out");
    const std::string patch = ReadFile(served / "Android" / kPatchName);

    // "@PATCH@" becomes, for a patch of dll 2, "3002 bytes, CRC-32 ", which checks the length but
    // leaves the checksum's value open. The inner loop searches again from the start after each
    // replacement, so it ends only because no replacement contains its own placeholder.
    auto expand = [&](std::string text) {
      for (auto [from, to] : {std::pair<std::string, std::string>{"@DATA@", data.string()},
                              {"@PATCH@", std::to_string(patch.size()) + " bytes, CRC-32 "}}) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
          text.replace(at, from.size(), to);
      }
      return text;
    };
    std::vector<std::string> shown;
    // Each entry runs from the word "dialog" to the end of its line, which drops whatever the
    // logger puts in front. On a last line without a newline the length becomes very large and
    // substr cuts it to the rest of the text.
    for (std::size_t at = log.find("dialog \""); at != std::string::npos;
         at = log.find("dialog \"", at + 1))
      shown.push_back(log.substr(at, log.find('\n', at) - at));
    // The whole list is compared, so an extra box fails the case just as a missing or reordered
    // one does. A case that sets no dialogs thereby demands none, even without "dialog" in
    // `absent`.
    EXPECT_EQ(shown, c.dialogs) << log;
    std::vector<std::string> expected;
    for (const auto& text : c.log) expected.push_back(expand(text));
    ExpectInOrder(log, expected);
    for (const auto& text : c.absent) EXPECT_EQ(log.find(expand(text)), std::string::npos) << text;

    const std::string started = "[states] game started, content ";
    // Three outcomes: nullopt skips the check, an empty string demands that no game started, and a
    // text must be the content printed. The newline behind the text keeps "v1" from matching a
    // longer name such as "v10".
    if (c.game) {
      if (c.game->empty()) {
        EXPECT_EQ(out.find(started), std::string::npos) << out;
      } else {
        EXPECT_NE(out.find(started + *c.game + "\n"), std::string::npos) << out << log;
      }
    }

    const auto version = ReadVersion(data / "version");
    for (const auto& [key, value] : c.version) {
      const auto it = version.find(key);
      // A key that is not in the file, or a file that is not there, reads as -1. {"res", -1} thus
      // demands that no resource version was recorded, which differs from a recorded 0.
      EXPECT_EQ(it == version.end() ? -1 : it->second, value) << "version entry " << key;
    }
    switch (c.ver) {
      case Ver::Package:
        // The lists are compared inside EXPECT_TRUE, which keeps their binary bytes out of the
        // failure message; EXPECT_EQ would print both.
        EXPECT_TRUE(ReadFile(data / "ver") == ReadFile(package / "ver")) << "not the package's";
        break;
      case Ver::Server:
        EXPECT_TRUE(ReadFile(data / "ver") == ReadFile(served / "Android/ver"))
            << "not the server's";
        break;
      case Ver::Missing:
        EXPECT_FALSE(fs::exists(data / "ver"));
        break;
    }
    // Until an update completes, "ver.tmp" holds the list being installed.
    if (Count(log, "更新完成") > 0) {
      EXPECT_FALSE(fs::exists(data / "ver.tmp"));
    }

    const auto requests = ReadRequests(servers.contentLog);
    for (const auto& [name, count] : c.requests) {
      // A path that was not requested has no entry in the map and counts as 0, so a case can
      // demand that nothing was fetched.
      const auto it = requests.find("/Android/" + name);
      EXPECT_EQ(it == requests.end() ? 0 : static_cast<int>(it->second.size()), count)
          << "GETs of " << name;
    }
    if (!c.resumed.empty()) {
      // For data/big.bin, 393216 bytes, at least two GETs must each have sent less than that. A
      // downloader that started again from zero after the cut would send the whole file in its
      // last reply and fail here. at() throws when the file was not requested at all, which
      // GoogleTest reports as a failure.
      const auto& parts = requests.at("/Android/" + c.resumed);
      const auto size = fs::file_size(served / "Android" / c.resumed);
      EXPECT_GE(parts.size(), 2u);
      for (std::uint64_t bytes : parts) EXPECT_LT(bytes, size) << c.resumed << " sent whole";
    }
    // Run just where the data directory should hold the server's full list. An empty list names no
    // files, so there is nothing in it to verify.
    if (c.ver == Ver::Server && !c.server.emptyList) Verify(package, data, dir);
    if (c.staleDisk) {
      EXPECT_TRUE(ReadFile(data / "res") == ReadFile(package / "res")) << "the disk not copied";
    }
    // Tied to the log line, so a case whose patch was not handed over is not held to having the
    // file in its data directory.
    if (c.server.patch && Count(log, "code patch handed over") > 0) {
      EXPECT_TRUE(ReadFile(data / kPatchName) == patch) << "the patch in the data directory";
    }
  }

  // A version list's entries, name -> (length, hash), as hearth-pack inspect reads them.
  std::map<std::string, std::pair<std::size_t, std::string>> ListEntries(const fs::path& dir,
                                                                         const fs::path& ver) {
    // Each call writes the same inspect.out and reads it back before returning, so calls in one
    // directory must follow one another and not overlap.
    EXPECT_EQ(SpawnToEnd(HEARTH_PACK_BIN, {"inspect", ver.string()}, dir / "inspect.out",
                         dir / "inspect.err"),
              0);
    const std::string json = ReadFile(dir / "inspect.out");
    // The custom delimiter is needed because the pattern itself contains a parenthesis followed by
    // a quote, which would end a plain raw string. It expects name, len and hash in this order
    // with no spaces between; output of another shape would give an empty map instead of an error.
    static const std::regex kEntry(R"re(\{"name":"([^"]+)","len":(\d+),"hash":"([0-9a-f]+)")re");
    std::map<std::string, std::pair<std::size_t, std::string>> entries;
    // The iterator points into `json`, so the text has to be a named variable that outlives the
    // loop.
    for (std::sregex_iterator it(json.begin(), json.end(), kEntry), end; it != end; ++it)
      entries[(*it)[1]] = {std::stoul((*it)[2]), (*it)[3]};
    return entries;
  }

  // Every file of the data's "ver", as the client sees it (the data directory over the
  // package), is there with its length and CRC-32.
  void Verify(const fs::path& package, const fs::path& data, const fs::path& dir) {
    // The package is copied first and the data directory over it, so a file in both comes from the
    // data directory, "ver" included. Reversing the two copies would verify the package's list.
    // The directory must not exist yet, which holds because Check verifies once per case.
    const fs::path seen = dir / "seen";
    fs::copy(package, seen, fs::copy_options::recursive);
    fs::copy(data, seen, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(SpawnToEnd(HEARTH_BIN, {"verify", "--data", seen.string()}, dir / "verify.out",
                         dir / "verify.err"),
              0)
        << ReadFile(dir / "verify.out") << ReadFile(dir / "verify.err");
  }

  // The index names the case's directory, so cases share no files apart from the key. A failure in
  // one does not stop the others.
  void CheckAll(const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) Check(cases[i], i);
  }

  // The key is stored under root_, so it goes when the root is removed, but beside the numbered
  // case directories, so no packed or served tree contains it.
  fs::path root_, key_;
};

// The base that the others vary: all versions 1, text "v1", no disk. Against it kV2 raises the
// resource version and changes the text, but leaves dll and apk at 1, so an update between the two
// involves neither a code patch nor the package dialog.
const Content kV1{};
const Content kV2{.res = 2, .text = "v2"};
const Content kV1Disk{.disk = true};
const Content kV2Disk{.res = 2, .text = "v2", .disk = true};
// The next release with v2's files unchanged.
const Content kV3SameFiles{.res = 3, .text = "v2"};

// Which step a start takes, going by the versions of server, package and data directory. A first
// start expects the package's list to be copied and updateStep to end at 3; "res" is recorded as 1
// with the virtual disk and left out without it. A higher apk on the server ends the run before
// "ver" is requested, whichever answer the dialog gets.
TEST_F(UpdateStates, StartAndStepDecision) {
  // Just dll is raised, while res stays at the package's 1. The case can then demand the patch
  // download and still end with the package's list and content "v1".
  const Content patched{.dll = 2, .patch = true};
  CheckAll({
      {.name = "first start: the package list is copied, no download",
       .package = kV1,
       .server = kV1,
       .log = {"服务器res版本号:1", "更新目录res版本号:0", "更新目录当前更新步骤：0",
               "更新更新目录dll版本", "本地资源版本号:1", "服务器apk资源版本号:1",
               "更新完成，销毁updatewindow"},
       .absent = {"dialog", "下载dll"},
       .game = "v1",
       .version = {{"dll", 1}, {"updateStep", 3}, {"res", -1}},
       .ver = Ver::Package,
       .requests = {{"version", 1}, {"ver", 0}, {"data/a.txt", 0}}},
      {.name = "first start with the virtual disk: the disk and the list are copied",
       .package = kV1Disk,
       .server = kV1Disk,
       .log = {"服务器res版本号:1", "本地资源版本号:1", "更新完成，销毁updatewindow"},
       .absent = {"dialog"},
       .game = "v1",
       .version = {{"res", 1}, {"updateStep", 3}},
       .ver = Ver::Package,
       .requests = {{"version", 1}, {"ver", 0}, {"res", 0}}},
      {.name = "first start with a damaged disk in place: the copy step copies the disk",
       .package = kV1Disk,
       .server = kV1Disk,
       .staleDisk = true,
       .log = {"cannot load the disk", "服务器res版本号:1", "本地资源版本号:1",
               "更新完成，销毁updatewindow"},
       .absent = {"dialog"},
       .game = "v1",
       .version = {{"res", 1}, {"updateStep", 3}},
       .ver = Ver::Package,
       .requests = {{"ver", 0}, {"res", 0}}},
      {.name = "nothing to do: straight to the game",
       .package = kV1,
       .server = kV2,
       .installed = kV2,
       .log = {"服务器res版本号:2", "更新目录res版本号:2", "本地资源版本号:1",
               "更新完成，销毁updatewindow"},
       .absent = {"dialog", "下载dll", "更新更新目录dll版本"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"version", 1}, {"ver", 0}, {"data/a.txt", 0}, {"lua/game.kiln3d", 0}}},
      {.name = "outdated package: the package dialog, OK quits",
       .exit = 1,
       .package = kV1,
       .server = {.apk = 2},
       .run = {"--dialogs", "ok"},
       .dialogs = {Dialog("请换包更新")},
       .log = {"本地apk版本号：1", "服务器apk资源版本号:2", Dialog("请换包更新")},
       .absent = {"更新完成"},
       .version = {{"res", -1}},
       .ver = Ver::Missing,
       .requests = {{"ver", 0}}},
      {.name = "outdated package: the package dialog, cancel quits",
       .exit = 1,
       .package = kV1,
       .server = {.apk = 2},
       .run = {"--dialogs", "cancel"},
       .dialogs = {Dialog("请换包更新", "cancel")},
       .absent = {"更新完成"},
       .ver = Ver::Missing,
       .requests = {{"ver", 0}}},
      {.name = "code patch: downloaded, recorded, handed over, then the resource check",
       .package = kV1,
       .server = patched,
       .log = {"下载dll", "接收的文件长度",
               "code patch handed over: @DATA@/" + std::string(kPatchName) + " (@PATCH@",
               "本地资源版本号:1", "更新完成，销毁updatewindow"},
       .absent = {"dialog", "读取更新目录dll"},
       .game = "v1",
       .version = {{"dll", 2}},
       .ver = Ver::Package,
       .requests = {{std::string(kPatchName), 1}}},
      {.name = "local patch: the update path's patch is loaded without a download",
       .package = kV1,
       .server = patched,
       .installed = patched,
       .log = {"读取更新目录dll",
               "code patch handed over: @DATA@/" + std::string(kPatchName) + " (@PATCH@",
               "本地资源版本号:1", "更新完成，销毁updatewindow"},
       .absent = {"下载dll", "dialog"},
       .game = "v1",
       .version = {{"dll", 2}},
       .ver = Ver::Package,
       .requests = {{std::string(kPatchName), 0}}},
  });
}

// From the copied list to the installed update. Body 902 is the size confirmation: it is expected
// when files have to be fetched and ruled out when the server's list brings no change, although
// "ver" is requested in both situations. In the disk case "res" itself must not be fetched, since
// the changed files are downloaded one by one.
TEST_F(UpdateStates, CopyPrepareDownloadAndInstall) {
  CheckAll({
      {.name = "first start behind the server: copy, then download what changed",
       .package = kV1,
       .server = kV2,
       .dialogs = {Dialog("902")},
       .log = {"服务器res版本号:2", "本地资源版本号:1", Dialog("902"),
               "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}, {"updateStep", 3}},
       .requests = {{"version", 1}, {"ver", 1}, {"data/a.txt", 1}, {"lua/game.kiln3d", 1}}},
      {.name = "the server's tree rebuilt over the last release: only what changed is fetched",
       .package = kV1,
       .server = kV2,
       .serverBefore = kV1,
       .dialogs = {Dialog("902")},
       .log = {"服务器res版本号:2", "本地资源版本号:1", Dialog("902"),
               "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}, {"updateStep", 3}},
       .requests = {{"version", 1},
                    {"ver", 1},
                    {"data/a.txt", 1},
                    {"lua/game.kiln3d", 1},
                    {"ui/update.kiln3d", 0}}},
      {.name = "the same with the virtual disk: downloads merged into it",
       .package = kV1Disk,
       .server = kV2Disk,
       .run = {"--seconds", "3"},
       .dialogs = {Dialog("902")},
       .log = {"服务器res版本号:2", Dialog("902"), "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}, {"updateStep", 3}},
       .requests = {{"ver", 1}, {"res", 0}, {"data/a.txt", 1}, {"lua/game.kiln3d", 1}}},
      {.name = "installed below the server, nothing changed: no confirmation",
       .package = kV1,
       .server = kV3SameFiles,
       .installed = kV2,
       .log = {"服务器res版本号:3", "更新目录res版本号:2", "更新完成，销毁updatewindow"},
       .absent = {"dialog"},
       .game = "v2",
       .version = {{"res", 3}},
       .requests = {{"ver", 1}, {"data/a.txt", 0}, {"lua/game.kiln3d", 0}}},
      {.name = "an empty server list completes at once",
       .package = kV1,
       .server = {.res = 3, .text = "v2", .emptyList = true},
       .installed = kV2,
       .log = {"服务器res版本号:3", "更新完成，销毁updatewindow"},
       .absent = {"dialog"},
       .game = "v2",
       .version = {{"res", 3}},
       .requests = {{"ver", 1}, {"data/a.txt", 0}}},
      {.name = "the size confirmation cancelled: quit, nothing fetched",
       .exit = 1,
       .package = kV1,
       .server = kV2,
       .run = {"--dialogs", "cancel"},
       .dialogs = {Dialog("902", "cancel")},
       .absent = {"更新完成"},
       .version = {{"res", -1}},
       .ver = Ver::Package,
       .requests = {{"ver", 1}, {"data/a.txt", 0}, {"lua/game.kiln3d", 0}}},
  });
}

// A fault with a number at its end applies that many times, one without it applies throughout.
// With data/a.txt corrupted five times, five GETs lead to dialog 916 and the retry makes the
// sixth. Where whole partials lie ready, the count is 4: the first of the five attempts rejects
// the bytes on disk without a request. The partials also explain why 916 comes before 902 there.
TEST_F(UpdateStates, FailuresAndRetries) {
  CheckAll({
      {.name = "the server's version info fails once: retry restarts the check",
       .package = kV1,
       .server = kV2,
       .serve = {"--fault", "status:/Android/version:503:1"},
       .dialogs = {Dialog("908"), Dialog("902")},
       .log = {Dialog("908"), "服务器res版本号:2", Dialog("902"), "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"version", 2}, {"ver", 1}}},
      {.name = "the server's version info fails: cancel quits",
       .exit = 1,
       .package = kV1,
       .server = kV2,
       .serve = {"--fault", "status:/Android/version:503"},
       .run = {"--dialogs", "cancel"},
       .dialogs = {Dialog("908", "cancel")},
       .absent = {"服务器res版本号", "更新完成"},
       .ver = Ver::Missing,
       .requests = {{"version", 1}, {"ver", 0}}},
      {.name = "the version list fails once: retry restarts the whole check",
       .package = kV1,
       .server = kV2,
       .serve = {"--fault", "status:/Android/ver:503:1"},
       .dialogs = {Dialog("913"), Dialog("902")},
       .log = {"服务器res版本号:2", Dialog("913"), "服务器res版本号:2", Dialog("902"),
               "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"version", 2}, {"ver", 2}, {"data/a.txt", 1}}},
      {.name = "the version list fails: cancel quits with the package list installed",
       .exit = 1,
       .package = kV1,
       .server = kV2,
       .serve = {"--fault", "status:/Android/ver:503"},
       .run = {"--dialogs", "cancel"},
       .dialogs = {Dialog("913", "cancel")},
       .absent = {"更新完成"},
       .version = {{"res", -1}, {"updateStep", 0}},
       .ver = Ver::Package,
       .requests = {{"version", 1}, {"ver", 1}}},
      {.name = "the package's version info cannot be read: its dialog quits",
       .exit = 1,
       .package = kV1,
       .server = kV2,
       .unreadable = {"version"},
       .dialogs = {Dialog("911")},
       .log = {"服务器res版本号:2", "[Error] 911", Dialog("911")},
       .absent = {"本地资源版本号", "更新完成"},
       .ver = Ver::Missing,
       .requests = {{"version", 1}, {"ver", 0}}},
      {.name = "the package's list cannot be read: no copy, the check goes on",
       .package = kV1,
       .server = kV2,
       .installed = kV1,
       .unreadable = {"ver"},
       .dialogs = {Dialog("902")},
       .log = {"本地资源版本号:1", "本地资源ver获取失败", Dialog("902"),
               "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"ver", 1}, {"data/a.txt", 1}}},
      {.name = "a first start without a readable list: every file against nothing",
       .package = kV1,
       .server = kV2,
       .unreadable = {"ver"},
       .dialogs = {Dialog("902")},
       .log = {"本地资源ver获取失败",
               "[Error] cannot read the local list, every file is compared against nothing",
               Dialog("902"), "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"ver", 1}, {"data/a.txt", 1}, {"lua/game.kiln3d", 1}}},
      {.name = "a download keeps failing: its dialog's cancel restarts the check, the next quits",
       .exit = 1,
       .package = kV1,
       .server = kV2,
       .installed = kV1,
       .serve = {"--fault", "corrupt:/Android/data/a.txt"},
       .run = {"--dialogs", "cancel"},
       .wholePartials = true,
       .dialogs = {Dialog("916", "cancel"), Dialog("902", "cancel")},
       .log = {"服务器res版本号:2", "download retryTime data/a.txt , error: ",
               Dialog("916", "cancel"), "服务器res版本号:2", Dialog("902", "cancel")},
       .absent = {"更新完成"},
       .version = {{"res", -1}},
       .ver = Ver::Package,
       .requests = {{"version", 2}, {"data/a.txt", 4}}},
      {.name = "a download fails five times: its dialog, retry finishes it",
       .package = kV1,
       .server = kV2,
       .serve = {"--fault", "corrupt:/Android/data/a.txt:5"},
       .dialogs = {Dialog("902"), Dialog("916")},
       .log = {Dialog("902"), "download retryTime data/a.txt , error: ", Dialog("916"),
               "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"version", 1}, {"ver", 1}, {"data/a.txt", 6}}},
  });
}

// Installed state that a crash, a full disk or a user damaged: each is repaired from what the
// update path holds and from the server, never left to fail at every start.
TEST_F(UpdateStates, DamagedInstallationsAreRepaired) {
  // Package v1, with v2 both installed and served, so the version numbers alone call for no
  // update. The first two cases still expect one GET of "ver" and none of the files, as the list
  // is rebuilt from what is on disk. In the other two a pre-run fails to load the script, and the
  // checked run then fetches the bundle after confirmation 902.
  CheckAll({
      {.name = "a lost downloaded list is rebuilt from the update path",
       .package = kV1,
       .server = kV2,
       .installed = kV2,
       .damage = {{"downloaded", kGone}},
       .log = {"the downloaded list is lost or damaged: rebuilt", "更新完成，销毁updatewindow"},
       .absent = {"dialog"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"ver", 1}, {"data/a.txt", 0}, {"lua/game.kiln3d", 0}}},
      {.name = "a garbled downloaded list is rebuilt from the update path",
       .package = kV1,
       .server = kV2,
       .installed = kV2,
       .damage = {{"downloaded", "\x01\x02\xff\n../elsewhere\n"}},
       .log = {"the downloaded list is lost or damaged: rebuilt", "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"ver", 1}, {"data/a.txt", 0}, {"lua/game.kiln3d", 0}}},
      {.name = "a missing installed script bundle is fetched again by the next run",
       .package = kV1,
       .server = kV2,
       .installed = kV2,
       .damage = {{"lua/game.kiln3d", kGone}},
       .preRuns = 1,
       .dialogs = {Dialog("902")},
       .log = {"更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}}},
      {.name = "a damaged installed script bundle is fetched again by the next run",
       .package = kV1,
       .server = kV2,
       .installed = kV2,
       .damage = {{"lua/game.kiln3d", "not a bundle"}},
       .preRuns = 1,
       .dialogs = {Dialog("902")},
       .log = {"更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}}},
  });
}

// A schedule entry reads VALUE@TRIGGER:N, so "0@bytes:32768,2@after:1" sets reachability 0 at
// 32768 bytes and 2 on the trigger after:1. During a download the check is not repeated, hence one
// GET of "version". Outside it the whole check restarts, hence two; the stalled "ver" holds the
// client in that step until the loss takes effect.
TEST_F(UpdateStates, NetworkLostAndRegained) {
  // Adds the large file to v2. The package lacks it, so it must be downloaded, and the loss by
  // byte count finds a transfer still under way.
  const Content big{.res = 2, .text = "v2", .big = true};
  CheckAll({
      {.name = "while downloading: the downloader stops and resumes, the check goes on",
       .package = kV1,
       .server = big,
       .serve = {"--slow", "131072"},
       .run = {"--reachability", "0@bytes:32768,2@after:1"},
       .dialogs = {Dialog("902"), Dialog("919")},
       .log = {Dialog("902"), "reachability: 0 (bytes:32768)", Dialog("919"),
               "reachability: 2 (after:1)", "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 2}},
       .requests = {{"version", 1}, {"ver", 1}},
       .resumed = "data/big.bin"},
      {.name = "while downloading, the loss dialog cancelled: the client quits",
       .exit = 1,
       .package = kV1,
       .server = big,
       .serve = {"--slow", "131072"},
       .run = {"--dialogs", "ok,919=cancel", "--reachability", "0@bytes:32768"},
       .dialogs = {Dialog("902"), Dialog("919", "cancel")},
       .log = {Dialog("902"), "reachability: 0 (bytes:32768)", Dialog("919", "cancel")},
       .absent = {"更新完成"},
       .version = {{"res", -1}},
       .ver = Ver::Package,
       .requests = {{"version", 1}, {"ver", 1}}},
      {.name = "outside downloading: the loss dialog waits, the return restarts the check",
       .package = kV1,
       .server = kV3SameFiles,
       .installed = kV2,
       .serve = {"--fault", "stall:/Android/ver:1"},
       .run = {"--dialogs", "wait", "--reachability", "0@step:5,2@after:1"},
       .dialogs = {Dialog("919", "wait")},
       .log = {"服务器res版本号:3", "reachability: 0 (step:5)", Dialog("919", "wait"),
               "reachability: 2 (after:1)", "服务器res版本号:3", "更新完成，销毁updatewindow"},
       .game = "v2",
       .version = {{"res", 3}},
       .requests = {{"version", 2}, {"ver", 2}}},
  });
}

TEST_F(UpdateStates, AReachabilityScheduleIsCheckedBeforeTheRun) {
  struct Bad {
    std::string schedule, reason;
  };
  // In order: an unknown trigger, a value beyond 2, a negative number, and a trailing comma that
  // leaves an empty last step.
  for (const Bad& bad : std::vector<Bad>{
           {"0@soon:1", "reachability trigger 'soon' is not frame, bytes, after or step"},
           {"3@frame:1", "reachability step '3@frame:1' is not VALUE@TRIGGER:N (VALUE 0, 1, 2)"},
           {"0@frame:-1", "reachability step '0@frame:-1' needs a number >= 0"},
           {"0@frame:1,", "reachability step '' is not VALUE@TRIGGER:N (VALUE 0, 1, 2)"}}) {
    SCOPED_TRACE(bad.schedule);
    // root_ is no package, so exit code 2 with the schedule's message also shows that the schedule
    // is judged before the package is opened.
    EXPECT_EQ(SpawnToEnd(HEARTH_BIN,
                         {"run", "--package", root_.string(), "--data", (root_ / "d").string(),
                          "--reachability", bad.schedule},
                         root_ / "out", root_ / "err"),
              2);
    // The message must open the standard error and fill its first line; output after that line is
    // allowed.
    EXPECT_TRUE(ReadFile(root_ / "err").starts_with("hearth run: " + bad.reason + "\n"))
        << ReadFile(root_ / "err");
  }
}

// How a run ends, as a team's CI sees it: its exit code and the one line that says why.
TEST_F(UpdateStates, ExitCodesSayHowTheRunEnded) {
  // n is raised before the error, so the frame after the failure sees n = 4 and the script goes
  // on. Without --strict it reaches n = 10 and quits with 0. With --strict the logged error turns
  // the exit code into 1.
  const std::string errorOnThirdFrame =
      "Game = { OnDestroy = function() end }\n"
      "local n = 0\n"
      "function Update() n = n + 1\n"
      "  if n == 3 then error('boom on frame 3') end\n"
      "  if n == 10 then kiln.Application.Quit() end\n"
      "end\n";
  // A smaller relative of Case: these runs are judged by exit code, one line of standard error and
  // a few log lines, not by dialogs or files.
  struct ExitCase {
    std::string name;
    std::string game{};              // Game.lua; empty: the one that quits at once
    bool noCheck = false;            // packed with --no-check, as a team might
    std::vector<std::string> run{};  // extra `hearth run` options
    bool serverDown = false;         // the central reply names a closed port
    int exit = 0;
    std::string err{};               // a text of its standard error
    std::vector<std::string> log{};  // texts of its log, in order
  };
  const ExitCase cases[] = {
      {.name = "the game quits by itself", .game = ""},
      {.name = "a script error without --strict", .game = errorOnThirdFrame},
      {.name = "a script error with --strict",
       .game = errorOnThirdFrame,
       .run = {"--strict"},
       .exit = 1,
       .err = "hearth run: a script error was logged (--strict): luaUpdate err : "},
      {.name = "Game.Game does not compile",
       .game = "Game = {\n",
       .noCheck = true,
       .exit = 1,
       .err = "hearth run: the main script Game.Game could not be loaded: "},
      {.name = "a hung game ends at --timeout",
       .game = "while true do end\n",
       .run = {"--timeout", "2"},
       .exit = 3,
       .err = "hearth run: timed out after 2 s (--timeout); exit code 3\n"},
      {.name = "a platform the server has no content for",
       .run = {"--platform", "IPhonePlayer"},
       .exit = 1,
       .err = "hearth run: the content server has no content for platform IPhonePlayer (HTTP/1.1 "
              "404 Not Found: "},
      {.name = "the server is down: the retries back off, then --max-retries ends the run",
       .run = {"--dialogs", "ok", "--max-retries", "2"},
       .serverDown = true,
       .exit = 1,
       .err = "hearth run: no answer after --max-retries retries of the dialog 903: ",
       .log = {"retry 1, answered in 0.5 s", "retry 2, answered in 1.0 s",
               "retried 2 times; no more answers"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ExitCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / ("exit" + std::to_string(i));
    fs::create_directories(dir);
    // The custom script goes into both package and server, so it runs whether the client starts
    // the packaged content or the updated one. The server has resource version 2 and another text,
    // so a run that gets through the check updates first.
    Content content{.game = c.game, .noCheck = c.noCheck};
    const fs::path package = Pack(dir, "package", content) / "package";
    const fs::path served =
        Pack(dir, "server", Content{.res = 2, .text = "v2", .game = c.game, .noCheck = c.noCheck});
    Servers servers = Serve(dir, "served", served / "cdn", {});
    // The reply file is rewritten and a second central server started on it, with a log of its
    // own. This must come before the arguments are built, because they quote
    // servers.central->url(). The central request is still answered; it is the content address,
    // port 1, that nothing is expected to listen on.
    if (c.serverDown) {
      WriteFile(dir / "served-reply.json", R"({"cdn_url": "http://127.0.0.1:1/", "openBugly": 0})");
      servers.central = std::make_unique<ListeningProcess>(
          HEARTH_SERVE_BIN,
          std::vector<std::string>{"--central", (dir / "served-reply.json").string()},
          dir / "down-central.log");
    }
    // No --platform but the one a case adds: the package's own ("Android") is the default.
    std::vector<std::string> args = {"run",
                                     "--package",
                                     package.string(),
                                     "--data",
                                     (dir / "data").string(),
                                     "--fps",
                                     "0",
                                     "--seconds",
                                     "30",
                                     "--log",
                                     (dir / "run.log").string(),
                                     "--set",
                                     "centerServerUrl=" + servers.central->url(),
                                     "--dialogs",
                                     "ok"};
    // The case's options follow the fixed "--dialogs ok" and "--seconds 30", so a --platform given
    // here is the sole one on the command line.
    args.insert(args.end(), c.run.begin(), c.run.end());
    const int exit = SpawnToEnd(HEARTH_BIN, args, dir / "run.out", dir / "run.err");
    const std::string err = ReadFile(dir / "run.err");
    EXPECT_EQ(exit, c.exit) << err;
    // A run that ends well must print no "hearth run: " line at all, so a stray message fails the
    // case even when the exit code is 0.
    if (c.err.empty()) {
      EXPECT_EQ(err.find("hearth run: "), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    ExpectInOrder(ReadFile(dir / "run.log"), c.log);
    // Selected by the case's name, as is the check below, so renaming a case without changing the
    // string here would silently drop its check. The platform IPhonePlayer is requested under
    // /iOS/. If no request was logged, operator[] yields an empty list and the size comparison
    // fails.
    if (c.name == "a platform the server has no content for") {
      // One request, not a stream of them.
      EXPECT_EQ(ReadRequests(servers.contentLog)["/iOS/version"].size(), 1u);
    }
    if (c.name == "the game quits by itself") {
      // The run was given no --platform, so resource version 2 in the data directory shows that
      // the package's own platform led it to the server's Android tree and that the update
      // finished before the game quit.
      EXPECT_EQ(ReadVersion(dir / "data/version")["res"], 2) << "updated from the Android tree";
    }
  }
}

}  // namespace
