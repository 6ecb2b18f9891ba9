/*
 * Tests KeyValueStore against real files in a scratch directory: typed access, survival of a
 * killed process, damage to its files, and the fallback to memory. The crash cases run the store
 * in a forked child, so the parent can read the outcome from the exit status and, after the kill,
 * reopen the same file. The last test goes through Engine to check where it puts its preferences.
 */
#include "kiln/core/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine_fixture.h"
#include "kiln/core/log.h"
#include "scratch_dir.h"

namespace kiln::testing {
namespace {

namespace fs = std::filesystem;

// The directory is removed after each test, and the log stays off stderr because some tests
// provoke errors.
class KeyValueStoreTest : public ::testing::Test {
 protected:
  KeyValueStoreTest() {
    dir_ = scratch::FreshDirectory("kiln_kv_");
    log_.SetStderr(false);
  }
  ~KeyValueStoreTest() override { fs::remove_all(dir_); }
  std::string Path() const { return (dir_ / "prefs.sqlite").string(); }

  fs::path dir_;
  Log log_;
};

TEST_F(KeyValueStoreTest, TypedValuesDefaultsAndDeletion) {
  KeyValueStore kv(Path(), log_);
  ASSERT_TRUE(kv.persistent());
  kv.SetInt("IsMusicOn", 1);
  kv.SetFloat("MusicVolume", 0.75f);
  kv.SetString("Language", "简体中文");
  kv.SetString("empty", "");
  EXPECT_EQ(kv.GetInt("IsMusicOn"), 1);
  EXPECT_FLOAT_EQ(kv.GetFloat("MusicVolume"), 0.75f);
  EXPECT_EQ(kv.GetString("Language"), "简体中文");
  EXPECT_TRUE(kv.HasKey("empty"));
  // A stored empty string counts as a value, so the default is not used.
  EXPECT_EQ(kv.GetString("empty", "dflt"), "");
  // Missing keys and keys of another type answer the default.
  EXPECT_EQ(kv.GetInt("missing", 7), 7);
  EXPECT_EQ(kv.GetInt("MusicVolume", -1), -1);
  EXPECT_EQ(kv.GetString("IsMusicOn", "x"), "x");
  kv.SetInt("MusicVolume", 3);  // a key may change type
  EXPECT_EQ(kv.GetInt("MusicVolume"), 3);
  kv.DeleteKey("IsMusicOn");
  EXPECT_FALSE(kv.HasKey("IsMusicOn"));
  kv.DeleteAll();
  EXPECT_FALSE(kv.HasKey("Language"));
}

TEST_F(KeyValueStoreTest, WriteSurvivesSigkillRightAfter) {
  {
    // Scoped so that the store is closed before the fork; an open SQLite connection must not be
    // carried into a child process.
    KeyValueStore kv(Path(), log_);
    kv.SetInt("before", 1);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log log;
    log.SetStderr(false);
    KeyValueStore kv(Path(), log);
    kv.SetString("Language", "en");
    kv.SetFloat("SFXVolume", 0.25f);
    // SIGKILL cannot be caught, so no destructor or Save runs and only what the setters already
    // wrote can survive.
    kill(getpid(), SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Confirms that the child died by the kill; had it reached _exit, the test would not have shown
  // what it claims.
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  KeyValueStore kv(Path(), log_);
  EXPECT_EQ(kv.GetInt("before"), 1);
  EXPECT_EQ(kv.GetString("Language"), "en");
  EXPECT_FLOAT_EQ(kv.GetFloat("SFXVolume"), 0.25f);
}

// A data directory that changes under the store (made immutable, a full or vanishing file
// system) must not crash the program: the store's files shrinking under it is the harshest
// form, which a mapped shared-memory index turns into SIGBUS.
TEST_F(KeyValueStoreTest, FilesShrinkingUnderTheStoreDoNotCrashIt) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log log;
    log.SetStderr(false);
    {
      KeyValueStore kv(Path(), log);
      kv.SetInt("a", 1);
      // SQLite's side files exist only in some journal modes, hence the check before cutting them
      // to zero length.
      for (const char* suffix : {"-shm", "-wal"})
        if (fs::exists(Path() + suffix)) fs::resize_file(Path() + suffix, 0);
      // The results are ignored on purpose: the values may be lost, but the calls and the
      // destructor must return.
      kv.SetInt("b", 2);
      (void)kv.GetInt("a");
      kv.Save();
    }
    // Ends the child at once, so it does not go on to run the parent's remaining tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit");
}

TEST_F(KeyValueStoreTest, UnopenableFileFallsBackToMemoryWithAnError) {
  std::vector<std::string> errors;
  auto sub = log_.OnMessage([&](std::string_view t, auto, LogType k) {
    if (k == LogType::Error) errors.emplace_back(t);
  });
  // The parent directories do not exist, so the file cannot be created.
  KeyValueStore kv((dir_ / "no/such/dir/prefs.sqlite").string(), log_);
  EXPECT_FALSE(kv.persistent());
  kv.SetInt("a", 2);
  EXPECT_EQ(kv.GetInt("a"), 2);
  // One error for the failed opening, and none for the later calls that work in memory.
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(KeyValueStoreTest, EngineOpensPrefsInTheDataDirectory) {
  ManualClock clock;
  EngineOptions o;
  o.clock = &clock;
  o.logToStderr = false;
  o.dataDirectory = (dir_ / "data").string();
  {
    // The first engine is destroyed before the file is checked and a second engine opens it.
    Engine engine(o);
    engine.prefs().SetInt("TotalVolume", 9);
  }
  EXPECT_TRUE(fs::exists(dir_ / "data" / "prefs.sqlite"));
  Engine again(o);
  EXPECT_EQ(again.prefs().GetInt("TotalVolume"), 9);
}

}  // namespace
}  // namespace kiln::testing
