// `hearth script` as a separate process: a script that talks to the reference game server,
// the exit codes and what a script error prints.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hearth-serve/game/game_server.h"
#include "hearth/runtime/settings.h"
#include "hearth/script/script_fixture.h"
#include "kiln/core/key_value_store.h"

// POSIX leaves the declaration of environ to the program. RunHearth passes it on, so the child
// runs with the test's own environment.
extern char** environ;

namespace hearth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The empty braces make the end iterator. A file that can't be opened reads as empty text, not as
// an error.
std::string ReadAll(const testing::fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The exit code stays -1 when the process could not be started or was ended by a signal, so such a
// run matches none of the codes expected below.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `hearth COMMAND ARGS...` to its end; every run below carries its own time limit.
Outcome RunHearth(const std::vector<std::string>& args, const testing::fs::path& dir,
                  const std::string& command = "script") {
  // Output goes to files, so the child can't block on a full pipe while waitpid waits for it. The
  // names are fixed: a second run in the same directory overwrites the first one's output, which
  // by then has been copied into its Outcome.
  const auto outPath = dir / "stdout.txt";
  const auto errPath = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {HEARTH_BIN, command};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of all, so they are taken only once all is complete;
  // adding to it later could move the strings and leave them dangling.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  // The argument list has to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = -1;
  Outcome run;
  if (posix_spawn(&pid, HEARTH_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // WEXITSTATUS has a meaning only after a normal exit, hence the check before it.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read after waitpid, when the child has finished writing.
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

// The server takes these directly and the child process reads them from settings.json. Both sides
// need the same values, or the server would not accept the script's frame.
Settings TestSecrets() {
  Settings s;
  s.socketCrcPrefix = "scrtpfx";
  s.socketDesKey = "scriptk8";
  s.socketDesIv = 0x1122334455667788ULL;
  return s;
}

TEST(HearthScript, ScriptConnectsSendsAndReceivesTheEchoFromTheGameServer) {
  serve::GameServerOptions options;
  options.settings = TestSecrets();
  options.log = [](std::string_view) {};
  serve::GameServer server(options);
  // With port 0 the system picks a free port, so parallel runs don't collide; the script gets the
  // real number from server.port() below.
  ASSERT_FALSE(server.Start(0));

  testing::ScratchDir dir;
  testing::WriteText(dir.path() / "settings.json", SettingsToJson(TestSecrets()));
  // The \0 is a Lua escape, as the raw string leaves it alone, so the message carries a real zero
  // byte and shows that lengths, not terminators, bound it. %q prints that byte as \0 again. The
  // port is appended outside the raw string to complete the last call.
  testing::WriteText(dir.path() / "net.lua", R"lua(
    Network = {}
    function Network.OnConnect(id, data, err)
      print("connected " .. err)
      hearth.NetManager.Instance:SendMessage(1001, "hello\0hearth")
    end
    function Network.OnSocket(id, data, err)
      print(("echo %d %q %d at frame>1 %s"):format(id, data, err, tostring(kiln.Time.frameCount > 1)))
      kiln.Application.Quit()
    end
    function Network.OnDisconnect(id, data, err)
      print("disconnected " .. err)
      kiln.Application.Quit()
    end
    hearth.NetManager.Instance:SendConnect("127.0.0.1", )lua" +
                                                 std::to_string(server.port()) + ")\n");
  Outcome run = RunHearth({(dir.path() / "net.lua").string(), "--seconds", "30", "--settings",
                           (dir.path() / "settings.json").string(), "--data", dir.str() + "data"},
                          dir.path());
  // OnDisconnect quits as well, so a clean exit alone doesn't prove the echo; the output lines and
  // the server's frame counts do.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("connected 0\n"));
  EXPECT_THAT(run.out, HasSubstr("echo 1001 \"hello\\0hearth\" 0 at frame>1 true\n"));
  EXPECT_EQ(server.framesAccepted(), 1u);
  EXPECT_EQ(server.framesRejected(), 0u);
}

TEST(HearthScript, TickGlobalsRunUntilTheFrameLimit) {
  testing::ScratchDir dir;
  // Lies beside the script, where a plain require must find it without any package.
  testing::WriteText(dir.path() / "helper.lua", "return { greet = function() return 'hi' end }");
  // LateUpdate stores both counts on every frame, so the store holds the values of the last frame
  // when the process ends.
  testing::WriteText(dir.path() / "ticks.lua", R"lua(
    local helper = require "helper"
    local updates, late = 0, 0
    function Update(dt, udt) updates = updates + 1 end
    function LateUpdate()
      late = late + 1
      kiln.Prefs.SetInt("updates", updates)
      kiln.Prefs.SetInt("late", late)
    end
    print(helper.greet(), hearth.EnvConfig.Instance.channel, hearth.PlatformUtility.PlatformName)
  )lua");
  // dir.str() ends in a separator, so this data directory is the same as dir.path() / "data",
  // which is opened below.
  Outcome run = RunHearth({(dir.path() / "ticks.lua").string(), "--frames", "6", "--fps", "0",
                           "--data", dir.str() + "data"},
                          dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // print puts tabs between its arguments, and a PlatformName that is not set prints as nil.
  EXPECT_THAT(run.out, HasSubstr("hi\tnosdk\tnil\n"));
  // Frames 1 and 2 start the host and run the file; the ticks run from frame 3 to 6. The
  // key-value store lives in the data directory.
  kiln::Log log;
  log.SetStderr(false);
  kiln::KeyValueStore prefs((dir.path() / "data" / "prefs.sqlite").string(), log);
  // Frames 3, 4, 5 and 6 give four ticks. updates is stored from within LateUpdate, so it reaches
  // 4 only if Update runs before LateUpdate in the same frame; the other way round it would be 3.
  EXPECT_EQ(prefs.GetInt("updates"), 4);
  EXPECT_EQ(prefs.GetInt("late"), 4);
}

// A bot's run: the demo's packed content as the package, its dotted modules from the package's
// script bundles, its manifests loaded before the file runs, the arguments after `--` in `arg`
// and the exit code from os.exit.
TEST(HearthScript, APackageServesItsBundlesAndArgumentsReachTheScript) {
  testing::ScratchDir dir;
  // Uses the demo command, not script, to write the tree whose package directory the run below is
  // given.
  Outcome prepared = RunHearth({"--prepare", dir.str() + "tree"}, dir.path(), "demo");
  ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
  // The arguments arrive as text, so arg[1] goes through tonumber before it becomes the exit code.
  // "two words" must stay one argument, which #arg being 2 confirms.
  testing::WriteText(dir.path() / "bot.lua", R"lua(
    local Util = require "Core.Util"
    print("arg", #arg, arg[1], arg[2], arg[0]:match("bot%.lua$") ~= nil)
    print("module", Util.parseAddress("x;game=host.local:7001").port)
    print("manifest", hearth.Assets.CheckExistPath("Assets/UI/Prefab/Update/MessageBox.prefab"),
          hearth.Assets.CheckExistPath("Assets/nothing.prefab"))
    os.exit(tonumber(arg[1]))
  )lua");
  Outcome run =
      RunHearth({(dir.path() / "bot.lua").string(), "--package", dir.str() + "tree/package",
                 "--data", dir.str() + "data", "--seconds", "30", "--", "7", "two words"},
                dir.path());
  // 7 differs from the codes the command itself gives in these tests: 0 for success, 1 for a
  // script error and 2 for wrong usage.
  EXPECT_EQ(run.exitCode, 7) << run.err;
  EXPECT_THAT(run.out, HasSubstr("arg\t2\t7\ttwo words\ttrue\n"));
  EXPECT_THAT(run.out, HasSubstr("module\t7001\n"));
  EXPECT_THAT(run.out, HasSubstr("manifest\ttrue\tfalse\n"));

  // Without a package, a dotted module is looked for next to the file only.
  testing::WriteText(dir.path() / "alone.lua", "require 'Core.Util'");
  Outcome alone = RunHearth({(dir.path() / "alone.lua").string(), "--seconds", "30"}, dir.path());
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_THAT(alone.err, HasSubstr("module 'Core.Util' not found"));
  // The searchers name the files they looked for next to the script, C modules included.
  EXPECT_THAT(alone.err, HasSubstr("no file '" + dir.str() + "Core/Util.lua'"));
  // The dot of the module name becomes a directory separator, so Core.Util is looked for as
  // Core/Util.
  EXPECT_THAT(alone.err, HasSubstr("no file '" + dir.str() + "Core/Util.so'"));
  // An empty search path would show up in Lua's message as a file with no name.
  EXPECT_THAT(alone.err, Not(HasSubstr("no file ''")));
}

// A run without a frame limit ends at --seconds of real time, the fixed ticks included.
TEST(HearthScript, ASecondsLimitEndsTheRunWithFixedTicks) {
  testing::ScratchDir dir;
  // The count is saved from LateUpdate, so fixed ticks after the last saved frame are not in it.
  testing::WriteText(dir.path() / "fixed.lua", R"lua(
    local fixed = 0
    function FixedUpdate() fixed = fixed + 1 end
    function LateUpdate() kiln.Prefs.SetInt("fixed", fixed) end
  )lua");
  Outcome run = RunHearth(
      {(dir.path() / "fixed.lua").string(), "--seconds", "1", "--data", dir.str() + "data"},
      dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  kiln::Log log;
  log.SetStderr(false);
  kiln::KeyValueStore prefs((dir.path() / "data" / "prefs.sqlite").string(), log);
  // At 0.02 s a step, one second holds about 50 steps; the low bound leaves room for a slow start
  // of the process.
  EXPECT_GT(prefs.GetInt("fixed"), 3);  // 0.02 s steps over most of a second
}

TEST(HearthScript, ScriptErrorsPrintMessageAndTracebackAndExitOne) {
  testing::ScratchDir dir;
  struct Case {
    const char* name;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"main", "local function inner() error('main broke') end\ninner()\n",
       "script error: main.lua:1: main broke\nstack traceback:"},
      {"tick", "function Update() local t = nil; return t.x end\n",
       "luaUpdate err : tick.lua:1: attempt to index a nil value (local 't')\nstack traceback:"},
  };
  for (const auto& c : cases) {
    // The file name shows up in the expected messages, so name and message in the table have to
    // change together.
    const auto file = dir.path() / (std::string(c.name) + ".lua");
    testing::WriteText(file, c.code);
    // A run that reaches its time limit exits with 0, so the 1 expected here also shows that a
    // failing tick ends the run and is not just logged.
    Outcome run = RunHearth({file.string(), "--seconds", "30"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.name;
  }
}

// `hearth script` runs the developer's own files, so its machine keeps all of Lua, unlike the
// game's machine that `hearth run` starts.
TEST(HearthScript, LocalScriptsKeepBinaryChunksProcessesAndNativeLoading) {
  testing::ScratchDir dir;
  // string.dump yields precompiled code, which load accepts only where binary chunks are allowed.
  // Standard Lua has four package searchers, so the expected 5 means the host adds one of its own
  // and keeps the rest.
  testing::WriteText(dir.path() / "all.lua", R"lua(
    local chunk = load(string.dump(function() return "binary ran" end))
    print(chunk(), type(os.execute), type(io.popen), type(package.loadlib), #package.searchers,
          io.popen("echo popen ran"):read("l"))
    kiln.Application.Quit()
  )lua");
  Outcome run = RunHearth({(dir.path() / "all.lua").string(), "--seconds", "30"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("binary ran\tfunction\tfunction\tfunction\t5\tpopen ran\n"));
}

TEST(HearthScript, LogLevelKeepsTheLessSevereEntriesOffStandardError) {
  testing::ScratchDir dir;
  // Every case below reads this one tree, so a failed preparation ends the test here.
  ASSERT_EQ(RunHearth({"--prepare", dir.str() + "tree"}, dir.path(), "demo").exitCode, 0);
  // Over a package the registry logs its roots (info), a missing path (a warning) and the
  // failed request (an error).
  testing::WriteText(dir.path() / "missing.lua", R"lua(
    hearth.Assets.LoadAsset("Assets/nope.prefab", "Prefab", false, 1)
    kiln.Application.Quit()
  )lua");
  struct Case {
    std::vector<std::string> level;
    bool info, warning;
  };
  // Each level hides what is less severe than itself: warning drops the info line, error drops the
  // warning too. No option behaves like info, and the value may follow as its own argument or
  // after an equals sign.
  const Case cases[] = {{{}, true, true},
                        {{"--log-level", "info"}, true, true},
                        {{"--log-level=warning"}, false, true},
                        {{"--log-level", "error"}, false, false}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {(dir.path() / "missing.lua").string(),
                                     "--package",
                                     dir.str() + "tree/package",
                                     "--data",
                                     dir.str() + "data",
                                     "--seconds",
                                     "30"};
    args.insert(args.end(), c.level.begin(), c.level.end());
    Outcome run = RunHearth(args, dir.path());
    const std::string name = c.level.empty() ? "default" : c.level.back();
    // A failed asset request is logged but is no script error, so the run still exits with 0.
    EXPECT_EQ(run.exitCode, 0) << name << run.err;
    // Compared with the flag, not just searched for, so an entry that should have been hidden
    // fails the case as well.
    EXPECT_EQ(run.err.find("[Log] Initialize with:") != std::string::npos, c.info) << name;
    EXPECT_EQ(run.err.find("[Warning] Assets ") != std::string::npos, c.warning) << name;
    // Errors stay visible at every level tried. The path appears in lower case here, although the
    // script asked for Assets/nope.prefab.
    EXPECT_THAT(run.err, HasSubstr("[Error] asset request error: assets/nope.prefab")) << name;
  }
}

TEST(HearthScript, UsageErrorsExitTwo) {
  testing::ScratchDir dir;
  // Covers no file at all, a frame count that isn't a number, an unknown option, a script that
  // doesn't exist, two scripts, an unknown level and two incomplete package setups. A missing
  // script counts as wrong usage (2), not as a script error (1).
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frames", "x", "a.lua"},
      {"a.lua", "--bogus"},
      {(dir.path() / "missing.lua").string()},
      {"a.lua", "b.lua"},
      {"a.lua", "--log-level", "loud"},
      {"a.lua", "--package", dir.str()},  // a package needs a data directory
      {"a.lua", "--package", dir.str() + "none", "--data", dir.str() + "data"},
  };
  for (const auto& args : cases) {
    Outcome run = RunHearth(args, dir.path());
    // The first case has no arguments, so args[0] may be read only after the check for empty.
    EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_THAT(run.err, HasSubstr("hearth script: "));
  }
}

}  // namespace
}  // namespace hearth
