/*
 * Runs the update's preparation and completion against a local content directory and checks what
 * is queued, what the host is told and which files are left. Install lays down the old state under
 * "up" and Publish the server's under "cdn"; RequestVersions then fetches the list, compares and
 * queues, and RunUpdate goes on to the end. Some tests set _versions themselves and call
 * ReadLocalLists before DecideDownloads, to look at the comparison alone. The new lists wait under
 * temporary names and replace the installed ones at completion, so many checks look at both names.
 * Most behaviour is tested with loose files, and where it differs also with the virtual disk
 * "res".
 */
#include "hearth/update/prepare_downloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "hearth-serve/content_server.h"
#include "hearth-serve/http_server.h"
#include "hearth/update/extra_list.h"
#include "hearth/util/utility.h"
#include "prepare_fixture.h"

namespace hearth::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Holds each update type that the comparison treats differently, so one pair of lists covers
// queued, present and postponed files.
const std::vector<Item> kOld = {
    {"a.kiln3d", "alpha", UpdateType::update},
    {"ui/b.kiln3d", "bravo", UpdateType::update},
    {"c.kiln3d", "charlie", UpdateType::builtIn},
    {"d.kiln3d", "delta", UpdateType::laterUpdate},
    {"s.kiln3d", "sierra", UpdateType::laterSelectUpdate},
};
// b and d change, e is new, the rest stay.
const std::vector<Item> kNew = {
    {"a.kiln3d", "alpha", UpdateType::update},
    {"ui/b.kiln3d", "bravo-2", UpdateType::update},
    {"c.kiln3d", "charlie", UpdateType::builtIn},
    {"d.kiln3d", "delta-2", UpdateType::laterUpdate},
    {"s.kiln3d", "sierra-2", UpdateType::laterSelectUpdate},
    {"e/e.kiln3d", "echo", UpdateType::update},
};

TEST_F(PrepareTest, RequestVersionsQueuesChangedAndNewFilesThenPrepared) {
  // c.kiln3d is left out of the downloaded names on purpose: it is builtIn and unchanged, so it
  // must not be queued for that.
  Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "d.kiln3d"});
  Publish(kNew);
  Run(prep->RequestVersions());

  EXPECT_THAT(host->steps, ElementsAre(Step::Prepared));
  EXPECT_THAT(host->messages, ElementsAre("T912", "T901"));
  EXPECT_THAT(host->progress, ElementsAre(0.3f, 0.4f, 0.5f, 1.0f));
  // The queue keeps the order of the server's list. d.kiln3d and s.kiln3d differ between the lists
  // as well, but their types are left for later.
  EXPECT_THAT(Queued(), ElementsAre("ui/b.kiln3d", "e/e.kiln3d"));
  const auto& b = downloader->items[0];
  EXPECT_EQ(b.url, "file://" + cdn.string() + "/ui/b.kiln3d");
  EXPECT_EQ(b.savePath, UpdatePath() + "ui/b.kiln3d");
  // Hash and length are those of the new content, "bravo-2" with its 7 bytes, not of the installed
  // "bravo".
  EXPECT_EQ(b.hash, HashUtility::GetCRC32Hash("bravo-2"));
  EXPECT_EQ(b.len, 7);
  EXPECT_FALSE(b.isExtra);
  // The changed update file and the changed later file are forgotten, and that is saved.
  EXPECT_THAT(DownloadedFile(), ElementsAre("a.kiln3d"));
  // The fetched list waits beside the installed one. If it replaced "ver" already here, a run
  // stopped before the downloads would next time find the lists equal.
  EXPECT_EQ(Read(up / "ver.tmp"), Read(cdn / "ver"));
  EXPECT_EQ(Read(up / "ver"), ListBytes(kOld)) << "the installed list is kept until completion";
  EXPECT_EQ(host->enterGames, 0);
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(PrepareTest, MatchingListsQueueNothingAndCompleteWithoutDownload) {
  Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "d.kiln3d"});
  Publish(kOld);
  Write(cdn / "version", "res=12\n");
  prep->serverVerInfo.Set("res", 12);
  RunUpdate();

  EXPECT_THAT(Queued(), IsEmpty());
  EXPECT_EQ(downloader->size(), 0);
  // With an empty queue the downloader is not even started; the completion runs straight from the
  // preparation.
  EXPECT_EQ(downloader->starts, 0);
  EXPECT_EQ(host->enterGames, 1);
  EXPECT_EQ(prep->newResVersion, 12);
  EXPECT_FALSE(fs::exists(up / "ver.tmp"));
  EXPECT_EQ(Read(up / "version"), "res=12\nupdateStep=1\n");
  EXPECT_EQ(host->messages.back(), "T917");
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(PrepareTest, AnUnreadableLocalListIsComparedAsEmptyAndTheUpdateCompletes) {
  for (bool disk : {false, true}) {
    for (bool truncated : {false, true}) {
      SCOPED_TRACE(std::string(disk ? "disk" : "loose") +
                   (truncated ? ", truncated" : ", missing"));
      // Each of the four combinations begins with empty trees, so files fetched in one pass cannot
      // count as already in place in the next.
      fs::remove_all(up);
      fs::remove_all(cdn);
      fs::create_directories(up);
      Start(disk);
      errors.clear();
      Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "d.kiln3d"});
      if (truncated)
        Write(up / "ver", Read(up / "ver").substr(0, 9));
      else
        fs::remove(up / "ver");
      Publish(kNew);
      prep->serverVerInfo.Set("res", 4);
      RunUpdate();

      // One message for the whole list, not one for each file that is compared against nothing.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind("cannot read the local list, every file is compared against "
                                "nothing: ",
                                0),
                0u)
          << errors[0];
      // What is already in place with the new length and checksum stays; the rest is fetched.
      EXPECT_THAT(Queued(), ElementsAre("ui/b.kiln3d", "e/e.kiln3d"));
      // The update must go through to the end, which also puts a readable list back in place for
      // the next start.
      EXPECT_EQ(host->enterGames, 1);
      EXPECT_EQ(Read(up / "ver"), Read(cdn / "ver"));
      EXPECT_EQ(Versions::GetVersionInfo(UpdatePath(), false).ValueOr0("res"), 4);
      for (const char* name : {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "e/e.kiln3d"}) {
        // The search cannot fail: the four names above are all in kNew, so the iterator may be
        // used without a check.
        const auto it =
            std::find_if(kNew.begin(), kNew.end(), [&](const Item& i) { return i.name == name; });
        EXPECT_EQ(disk ? DiskFile(up / "res", name) : Read(up / name), it->content) << name;
      }
      // c.kiln3d was not among the downloaded names at first; it is recorded now because its
      // content was found in place. d.kiln3d drops out, since its old bytes no longer match the
      // list.
      EXPECT_THAT(DownloadedFile(),
                  UnorderedElementsAre("a.kiln3d", "c.kiln3d", "ui/b.kiln3d", "e/e.kiln3d"));
    }
  }
}

TEST_F(PrepareTest, VersionListFailureShowsTheRetryDialog) {
  serve::HttpServer server;
  ServeCdn(server);
  // A fatal assertion inside a helper returns from the helper alone, so the test has to stop
  // itself here.
  if (HasFatalFailure()) return;
  Start();
  Install(kOld, {});
  // Nothing was published, so the request for "ver" gets a 404. The first pass accepts the dialog
  // and starts the update again, the second declines and quits; the counts below expect one of
  // each.
  for (bool ok : {true, false}) {
    auto routine = engine->StartRoutine(prep->RequestVersions());
    // The dialogs of both passes pile up in "shown", so the wait looks for one more than before
    // instead of for a non-empty list.
    const std::size_t shown = box->shown.size();
    // At most 500 waits of 2 ms, about a second, so a dialog that does not come fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && box->shown.size() == shown; ++i) {
      WebPump::Requests().Wait(std::chrono::milliseconds(2));
      engine->Step();
    }
    ASSERT_EQ(box->shown.size(), shown + 1);
    // The log line names the address; the text shown to the player leaves it out.
    EXPECT_EQ(errors.back(), "HTTP/1.1 404 Not Found: " + cdnUrl + "/ver");
    EXPECT_THAT(box->shown.back(),
                ElementsAre("T903", "T913(HTTP/1.1 404 Not Found)", "T907", "T905"));
    engine->Step();
    EXPECT_TRUE(routine.running()) << "waits for the dialog";
    // The answer is set before the dialog is closed, because the routine reads it in the step
    // after the closing.
    box->ok = ok;
    box->open = false;
    engine->Step();
    EXPECT_FALSE(routine.running());
  }
  EXPECT_EQ(host->startUpdates, 1);
  EXPECT_EQ(host->quits, 1);
  EXPECT_THAT(host->steps, IsEmpty());
  EXPECT_FALSE(fs::exists(up / "ver.tmp"));
  server.Stop();
}

// A list that arrives damaged is a failed list download, not a silent end of the check.
TEST_F(PrepareTest, DamagedServerListShowsTheRetryDialog) {
  // The length is given because the text holds zero bytes; made from the pointer alone, the string
  // would end after its first byte.
  Write(cdn / "ver", std::string("\x03\0\0\0\x05\0\0\0", 8));  // five entries announced, none sent
  serve::HttpServer server;
  ServeCdn(server);
  if (HasFatalFailure()) return;
  Start();
  Install(kOld, {});
  auto routine = engine->StartRoutine(prep->RequestVersions());
  for (int i = 0; i < 500 && box->shown.empty(); ++i) {
    WebPump::Requests().Wait(std::chrono::milliseconds(2));
    engine->Step();
  }
  ASSERT_EQ(box->shown.size(), 1u);
  EXPECT_THAT(errors.back(), ::testing::StartsWith("cannot read the version list: "));
  EXPECT_THAT(errors.back(), ::testing::EndsWith(": " + cdnUrl + "/ver"));
  EXPECT_EQ(box->shown.back()[0], "T903");
  EXPECT_THAT(box->shown.back()[1], ::testing::StartsWith("T913(cannot read the version list: "));
  box->ok = true;
  box->open = false;
  engine->Step();
  EXPECT_FALSE(routine.running());
  // Accepting the dialog leads to a new start of the update, the same way out as after a failed
  // request.
  EXPECT_EQ(host->startUpdates, 1);
  EXPECT_THAT(host->steps, IsEmpty());
  EXPECT_FALSE(fs::exists(up / "ver.tmp"));
  server.Stop();
}

TEST_F(PrepareTest, EmptyServerListCompletesAtOnce) {
  Install(kOld, {"a.kiln3d"});
  // A valid list without entries, unlike the damaged one above: the update is complete without a
  // Prepared step, and the empty list is installed.
  Write(cdn / "ver", SerializeVersionList({1, {}}));
  prep->serverVerInfo.Set("res", 3);
  Run(prep->RequestVersions());
  EXPECT_THAT(host->steps, IsEmpty());
  EXPECT_EQ(host->enterGames, 1);
  EXPECT_EQ(Read(up / "ver"), SerializeVersionList({1, {}}));
  EXPECT_EQ(Read(up / "version"), "res=3\nupdateStep=1\n");
}

TEST_F(PrepareTest, UnsafeNamesAreNeverQueuedOrWritten) {
  Install(kOld, {});
  // Three ways out of the update path: a leading "..", an absolute name, and one that looks
  // harmless at first but climbs above the root further in.
  std::vector<VFile> entries{{"res", 0, "00000000", 0},
                             {"../escape.kiln3d", 4, "0000000a", 1},
                             {"/abs.kiln3d", 4, "0000000a", 1},
                             {"ok/../../up.kiln3d", 4, "0000000a", 1},
                             {"fine.kiln3d", 4, "0000000a", 1}};
  Write(cdn / "ver", SerializeVersionList({1, entries}));
  // An extra list has its version on the first line, then a name and a size on each line. "ok"
  // becomes extra/7/ok.kiln3d in the queue.
  Write(cdn / ExtraListPath(kPackage), "2\n../../../evil 3\nok 3\n");
  Run(prep->RequestVersions());
  EXPECT_THAT(Queued(), ElementsAre("extra/7/ok.kiln3d", "fine.kiln3d"));
  // Three names from the version list and one from the extra list, each reported and skipped
  // without ending the preparation.
  EXPECT_EQ(errors.size(), 4u);
  for (const auto& e : errors) EXPECT_THAT(e, ::testing::HasSubstr("unsafe file name skipped"));

  // AddDownload checks the name itself, so a caller that goes past the list comparison is refused
  // too and the count stays at 2.
  prep->AddDownload({"../x", 1, "0000000a", 1}, false, false);
  EXPECT_EQ(downloader->count(), 2u);
  EXPECT_FALSE(fs::exists(dir / "escape.kiln3d"));
}

TEST_F(PrepareTest, WithoutAReadableDiskOnlyTheDiskIsDownloadedAndLoadedAsIs) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged disk" : "no disk");
    Start(/*enableVFS=*/true);
    Write(up / "ver", ListBytes(kOld));
    // The second pass runs on the update path of the first and overwrites the disk which that one
    // downloaded.
    if (damaged) Write(up / "res", "not a disk");
    Publish(kNew);
    RunUpdate();
    // There is no disk to merge single files into, so the one file "res" stands for all of them.
    EXPECT_THAT(Queued(), ElementsAre("res"));
    EXPECT_EQ(downloader->items[0].len, static_cast<std::int64_t>(DiskBytes(kNew).size()));
    EXPECT_EQ(host->enterGames, 1);
    EXPECT_EQ(Read(up / "res"), DiskBytes(kNew)) << "no merge rewrote the downloaded disk";
    EXPECT_EQ(Versions::state().disk.files().size(), kNew.size());
    EXPECT_EQ(Read(up / "ver"), Read(cdn / "ver"));
    EXPECT_EQ(Read(up / "version"), "res=0\n") << "no updateStep with the disk";
    // A missing disk is an ordinary first state and is not reported; one that cannot be read is.
    EXPECT_EQ(errors.size(), damaged ? 1u : 0u);
    errors.clear();
  }
}

TEST_F(PrepareTest, DownloadsAreMergedIntoTheDisk) {
  Start(/*enableVFS=*/true);
  Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "d.kiln3d"});
  Publish(kNew);
  prep->serverVerInfo.Set("res", 5);
  RunUpdate();

  EXPECT_THAT(Queued(), ElementsAre("ui/b.kiln3d", "e/e.kiln3d"));
  EXPECT_EQ(host->enterGames, 1);
  // Once merged, the loose copies must be gone, so that the content exists in the disk alone.
  EXPECT_FALSE(fs::exists(up / "ui/b.kiln3d"));
  EXPECT_FALSE(fs::exists(up / "e/e.kiln3d"));
  EXPECT_EQ(DiskFile(up / "res", "a.kiln3d"), "alpha");
  EXPECT_EQ(DiskFile(up / "res", "ui/b.kiln3d"), "bravo-2");
  EXPECT_EQ(DiskFile(up / "res", "e/e.kiln3d"), "echo");
  EXPECT_EQ(DiskFile(up / "res", "d.kiln3d"), "delta") << "later files wait for later";
  ASSERT_NE(Versions::state().disk.GetFile("e/e.kiln3d"), nullptr);
  EXPECT_EQ(Read(up / "ver"), Read(cdn / "ver"));
  EXPECT_FALSE(fs::exists(up / "ver.tmp"));
  EXPECT_EQ(Read(up / "version"), "res=5\n");
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(PrepareTest, ExtraListQueuesOnlyChangedFilesOfANewerList) {
  struct Case {
    const char* label;
    const char* local;   // nullptr: no local list
    const char* server;  // nullptr: the request fails
    std::vector<std::string> queued;
    bool installed;  // the server list replaces the local one at completion
  };
  const std::vector<Case> cases = {
      {"newer list",
       "1\nx 10\ny 5\n",
       "2\nx 10\ny 20\nz 1\n",
       {"extra/7/y.kiln3d:20", "extra/7/z.kiln3d:1"},
       true},
      {"no local list", nullptr, "2\nx 10\n", {"extra/7/x.kiln3d:10"}, true},
      {"same version", "2\nx 10\n", "2\nx 11\n", {}, true},
      {"older server", "3\nx 10\n", "2\nx 11\n", {}, true},
      {"request fails", "1\nx 10\n", nullptr, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(up);
    fs::remove_all(cdn);
    Start();
    Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "d.kiln3d"});
    // The same version list as installed, so whatever is queued comes from the extra list.
    Publish(kOld);
    const fs::path local = up / ExtraListPath(kPackage);
    if (c.local) Write(local, c.local);
    if (c.server) Write(cdn / ExtraListPath(kPackage), c.server);
    // A leftover from an earlier run. It must be replaced by the fetched list or, when the request
    // fails, removed; kept, it would be installed at completion as if it came from the server.
    Write(fs::path(prep->extmpPath()), "stale");
    Run(prep->RequestVersions());
    ASSERT_THAT(host->steps, ElementsAre(Step::Prepared));
    std::vector<std::string> queued;
    for (const auto& d : downloader->items) queued.push_back(d.name + ":" + std::to_string(d.len));
    // In the first case x keeps its size 10 and is skipped, y goes from 5 to 20 and z is new. With
    // an equal or older server version a changed size queues nothing.
    EXPECT_EQ(queued, c.queued);
    for (const auto& d : downloader->items) {
      EXPECT_TRUE(d.isExtra);
      // The list gives no checksum for extra files, so they all carry this one fixed hash.
      EXPECT_EQ(d.hash, "123dc");
    }
    EXPECT_EQ(fs::exists(prep->extmpPath()), c.server != nullptr);

    // Makes content of the announced length for whatever was queued: 20 bytes for y, 1 for z.
    for (const auto& d : downloader->items) Write(cdn / d.name, std::string(d.len, 'x'));
    if (downloader->size() > 0) {
      prep->StartDownload();
      downloader->Finish(cdn);
    } else {
      // With nothing queued no download will end and trigger the completion, so the test calls it
      // directly.
      prep->OnComplete();
    }
    EXPECT_EQ(Read(local), c.installed ? c.server : (c.local ? c.local : ""));
    EXPECT_FALSE(fs::exists(prep->extmpPath()));
  }
}

// The bytes of the extra file "x"; the lists that name it give its size, 3.
const std::string kExtraX = "x#1";

TEST_F(PrepareTest, ExtraFilesStayLooseBesideTheDisk) {
  Start(/*enableVFS=*/true);
  Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "d.kiln3d"});
  Publish(kNew);
  Write(cdn / ExtraListPath(kPackage), "1\nx 3\n");
  Write(cdn / "extra/7/x.kiln3d", kExtraX);
  RunUpdate();
  // Extra files are queued ahead of those from the version list.
  EXPECT_THAT(Queued(), ElementsAre("extra/7/x.kiln3d", "ui/b.kiln3d", "e/e.kiln3d"));
  EXPECT_EQ(Read(up / "extra/7/x.kiln3d"), kExtraX);
  EXPECT_EQ(Versions::state().disk.GetFile("extra/7/x.kiln3d"), nullptr);
  EXPECT_EQ(DiskFile(up / "res", "ui/b.kiln3d"), "bravo-2");
}

TEST_F(PrepareTest, DecisionWaitsOneFrameAfterEveryThousandEntries) {
  struct Case {
    int entries;
    int frames;
  };
  // A frame is taken only when entries remain, so the count is (entries - 1) / 1000: 1000 entries
  // need none, 1001 need one. The "res" entry counts as well.
  for (const Case c : {Case{1, 0}, Case{1000, 0}, Case{1001, 1}, Case{2500, 2}, Case{3001, 3}}) {
    SCOPED_TRACE(c.entries);
    Start();
    std::vector<VFile> list{{"res", 0, "00000000", 0}};
    for (int i = 1; i < c.entries; ++i)
      list.push_back({"f" + std::to_string(i), 1, "0000000a", static_cast<std::int32_t>(i % 4)});
    // The installed list equals the server's and no name is recorded as downloaded, so the type
    // alone decides what is queued.
    Write(up / "ver", SerializeVersionList({1, list}));
    Write(up / "downloaded", "");
    prep->_versions = list;
    prep->ReadLocalLists();
    // Drops what came before the decision, so the reports can be matched one to one with its
    // frames.
    host->progress.clear();
    EXPECT_EQ(Run(prep->DecideDownloads()), c.frames);
    EXPECT_TRUE(prep->prepared());
    ASSERT_EQ(host->progress.size(), static_cast<std::size_t>(c.frames));
    // The decision covers the upper half of the bar: with 2500 entries the two frames report 0.7
    // and 0.9.
    for (int k = 0; k < c.frames; ++k)
      EXPECT_FLOAT_EQ(host->progress[k], (k + 1) * 1000.0f / c.entries * 0.5f + 0.5f);
    // Not downloaded: update files (type 1) are queued; builtIn files are present.
    EXPECT_EQ(downloader->count(), static_cast<std::size_t>((c.entries + 2) / 4));
  }
}

TEST_F(PrepareTest, FileChecksOfManyQueuedFilesTakeFramesOfTheirOwn) {
  // 899 queued files whose old copies are in one directory too large to list: each costs a
  // stat, and the decision yields after every 400 of them besides the 1000-entry frames.
  Start();
  std::vector<VFile> installed{{"res", 0, "00000000", 0}};
  std::vector<VFile> server{{"res", 0, "00000000", 0}};
  for (int i = 1; i < 900; ++i) {
    const std::string name = "big/f" + std::to_string(i);
    Write(up / name, "old");
    // The hashes are plain words that merely have to differ, so each file counts as changed. The
    // length is the same on both sides and cannot decide.
    installed.push_back({name, 3, "old", 1});
    server.push_back({name, 3, "new", 1});
  }
  Write(up / "ver", SerializeVersionList({1, installed}));
  Write(up / "downloaded", "");
  prep->_versions = server;
  prep->ReadLocalLists();
  host->progress.clear();
  // 899 checks pass 400 twice, at 400 and at 800. The 900 entries stay below the thousand that
  // would add a frame with a progress report, hence the empty progress below.
  EXPECT_EQ(Run(prep->DecideDownloads()), 2);
  EXPECT_TRUE(prep->prepared());
  EXPECT_TRUE(host->progress.empty());
  EXPECT_EQ(downloader->count(), 899u);
}

TEST_F(PrepareTest, ALongDownloadedListIsSavedAcrossFramesWithTheRemovals) {
  Start();
  // One changed file is enough to force a save: its name must leave the downloaded list, and the
  // 12000 others have to be written again with it.
  const std::vector<Item> installed = {{"f.kiln3d", "old", UpdateType::update}};
  std::vector<std::string> names = {"f.kiln3d"};
  for (int i = 0; i < 12000; ++i) names.push_back("keep/" + std::to_string(10000 + i));
  Install(installed, names);
  prep->_versions = {{"res", 0, "00000000", 0},
                     {"f.kiln3d", 3, HashUtility::GetCRC32Hash("new"), 1}};
  prep->ReadLocalLists();
  // One frame before the save, then one after each slice but the last.
  EXPECT_GE(Run(prep->DecideDownloads()), 3);
  EXPECT_TRUE(prep->prepared());
  // The name removed is the first one; the others must come back complete and in their old order,
  // which shows that no slice was lost or written twice.
  names.erase(names.begin());
  EXPECT_EQ(DownloadedFile(), names);
  EXPECT_THAT(Queued(), ElementsAre("f.kiln3d"));
}

TEST_F(PrepareTest, DecisionsDoNotDependOnTheOrderOfEitherList) {
  // The same installation and server list, each in several orders, with a name the installed
  // list holds twice (the last entry's hash counts, builtIn if either entry is).
  const auto hex = [](int i) {
    // Eight digits and the closing zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(i));
    return std::string(text);
  };
  std::vector<VFile> installed;
  std::vector<VFile> server;
  std::vector<std::string> downloaded;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    const auto type = static_cast<std::int32_t>(i % 4);
    installed.push_back({name, 3, hex(i), type});
    // The remainders mix the causes. 9 is an update file with a new hash and is queued; 25 is
    // unchanged but not downloaded and is queued; 20 is not downloaded either, but builtIn, and is
    // not.
    if (i % 5 != 0) downloaded.push_back(name);
    if (i % 7 == 0) continue;  // dropped from the server
    // Every third file gets another hash on the server: number 9 is installed with the hash of 9
    // and listed with that of 1009.
    server.push_back({name, 3, hex(i % 3 == 0 ? i + 1000 : i), type});
  }
  installed.push_back({"d1/f4", 3, hex(4), 1});     // builtIn, listed again as update
  installed.push_back({"d2/f8", 3, hex(9999), 1});  // builtIn, listed again with another hash
  for (int i = 0; i < 5; ++i) server.push_back({"new/n" + std::to_string(i), 3, hex(i), 1});
  const auto run = [&](std::vector<VFile> local, std::vector<VFile> remote) {
    Start();
    // "res" goes in after the reordering, so it stays the first entry in each order tried.
    for (auto* list : {&local, &remote}) list->insert(list->begin(), {"res", 0, "00000000", 0});
    Write(up / "ver", SerializeVersionList({1, local}));
    // A UTF-8 byte order mark that the reader has to skip. Taken as part of the first name it
    // would hide d1/f1, which would then be queued as not downloaded.
    std::string text = "\xEF\xBB\xBF";
    for (const auto& n : downloaded) text += n + "\n";
    Write(up / "downloaded", text);
    prep->_versions = remote;
    prep->ReadLocalLists();
    Run(prep->DecideDownloads());
    EXPECT_TRUE(prep->prepared());
    EXPECT_THAT(errors, IsEmpty());
    auto queued = Queued();
    // The queue follows the server's order, which differs between the runs, so the names are
    // sorted before they are compared.
    std::sort(queued.begin(), queued.end());
    return std::pair(queued, DownloadedFile());
  };
  const auto expected = run(installed, server);
  // Queued: update files changed or not downloaded, changed builtIn files, the builtIn file
  // whose last entry has another hash, the new files; laterUpdate files wait.
  EXPECT_THAT(expected.first,
              ElementsAre("d0/f12", "d0/f24", "d0/f33", "d0/f36", "d0/f9", "d1/f25", "d2/f5",
                          "d2/f8", "new/n0", "new/n1", "new/n2", "new/n3", "new/n4"));
  auto reversed = server;
  std::reverse(reversed.begin(), reversed.end());
  auto installedReversed = installed;
  std::reverse(installedReversed.begin(), installedReversed.end());
  auto rotated = server;
  // The server list has 39 entries, 34 kept and 5 new, so 17 is a valid place to turn it at.
  std::rotate(rotated.begin(), rotated.begin() + 17, rotated.end());
  std::vector<VFile> strided;  // every third entry, then the rest
  for (int start = 0; start < 3; ++start)
    for (std::size_t i = static_cast<std::size_t>(start); i < server.size(); i += 3)
      strided.push_back(server[i]);
  struct Case {
    const char* what;
    const std::vector<VFile>& local;
    const std::vector<VFile>& remote;
  };
  for (const Case& c :
       {Case{"server reversed", installed, reversed}, Case{"server rotated", installed, rotated},
        Case{"server strided", installed, strided},
        Case{"both reversed", installedReversed, reversed}}) {
    SCOPED_TRACE(c.what);
    // The cases hold references, so the address tells which installed list is used. In the
    // reversed one the last entry of d2/f8 has the server's hash, so that file is no longer
    // queued.
    if (&c.local == &installedReversed) {
      // Reversed, the twice-listed names keep the other entry's hash: compare with that run.
      EXPECT_EQ(run(c.local, c.remote), run(installedReversed, server));
    } else {
      EXPECT_EQ(run(c.local, c.remote), expected);
    }
  }
}

TEST_F(PrepareTest, ProgressReportFormatsTheDownloaderFigures) {
  downloader->onUpdate(1536, 4096, 512.0f);
  EXPECT_EQ(host->messages.back(), "T921(" + Utility::GetDisplaySize(1536) + "|" +
                                       Utility::GetDisplaySize(4096) + "|" +
                                       Utility::GetDisplaySpeed(512.0f) + ")");
  // 1536 of 4096 bytes is 0.375. The call below has a total of zero and must give 0, not the
  // result of a division by zero.
  EXPECT_FLOAT_EQ(host->progress.back(), 0.375f);
  downloader->onUpdate(0, 0, 0.0f);
  EXPECT_EQ(host->progress.back(), 0.0f);
  prep->StartDownload();
  EXPECT_EQ(downloader->starts, 1);
  EXPECT_THAT(host->steps, ElementsAre(Step::Downloading));
}

TEST_F(PrepareTest, CodePatchGoesToThePatchDownloader) {
  const VFile patch{"Assembly-Ludo.patch.bytes", 1000, "123dc", 1};
  prep->AddDownload(patch, false, true);
  // Without a patch downloader the file is reported and dropped; it must not slip into the
  // ordinary queue.
  EXPECT_EQ(downloader->count(), 0u);
  ASSERT_EQ(errors.size(), 1u) << "no patch downloader yet";
  FakeDownloader dll;
  prep->SetDllDownloader(&dll);
  prep->AddDownload(patch, false, true);
  ASSERT_EQ(dll.count(), 1u);
  EXPECT_TRUE(dll.items[0].isApk);
  EXPECT_TRUE(dll.items[0].isDll);
  EXPECT_EQ(dll.items[0].savePath, UpdatePath() + "Assembly-Ludo.patch.bytes");
  EXPECT_EQ(downloader->count(), 0u);
}

// A crash at every write of the completion, then a new start: the update finishes and the
// update path ends exactly as after an uninterrupted run. The next start updates only when
// the controller's step decision would (recorded "res" below the server's).
TEST_F(PrepareTest, InterruptedCompletionIsFinishedByTheNextRun) {
  for (bool disk : {false, true}) {
    int crashes = 0;
    // There is no end condition here: the loop ends with the first run that meets no failed write,
    // so the number of crashes is the number of writes in a completion.
    for (int failAt = 0;; ++failAt) {
      SCOPED_TRACE(std::string(disk ? "disk" : "loose") + ", crash at write " +
                   std::to_string(failAt));
      fs::remove_all(up);
      fs::remove_all(cdn);
      fs::create_directories(up);
      Start(disk);
      Install(kOld, {"a.kiln3d", "ui/b.kiln3d", "c.kiln3d", "d.kiln3d"});
      Write(up / "version", "res=1\nupdateStep=1\n");
      Publish(kNew);
      Write(cdn / ExtraListPath(kPackage), "1\nx 3\n");
      Write(cdn / "extra/7/x.kiln3d", kExtraX);
      // A leftover that already names the server's version. It has to be gone at the end,
      // whichever write fails.
      Write(up / "version.tmp", "res=9\n");

      // Lets failAt writes succeed and fails the next, so the first pass stops at the very first
      // write.
      budget = {failAt, 0};
      prep->serverVerInfo.Set("res", 9);
      RunUpdate();
      // A failed write leads to a new start of the update instead of into the game, which is how
      // the test tells a crashed run from a finished one.
      const bool crashed = host->startUpdates > 0;
      EXPECT_EQ(host->enterGames, crashed ? 0 : 1);
      if (crashed) {
        ++crashes;
        // The failure is lifted before the new start, which stands for the next launch and has
        // just the files to go by.
        budget = {};
        Start(disk);
        // "version" says 1 until its replacement succeeds, so an unfinished completion is seen as
        // an update still to be done.
        if (Versions::GetVersionInfo(UpdatePath(), false).ValueOr0("res") < 9) {
          prep->serverVerInfo.Set("res", 9);
          RunUpdate();
          EXPECT_EQ(host->enterGames, 1);
          EXPECT_EQ(host->startUpdates, 0);
          // Every download had finished before the crash: none is fetched again, wherever
          // the install had put it.
          EXPECT_THAT(Queued(), IsEmpty());
        }
      }

      EXPECT_EQ(Read(up / "ver"), Read(cdn / "ver"));
      EXPECT_FALSE(fs::exists(up / "ver.tmp"));
      EXPECT_FALSE(fs::exists(up / "version.tmp"));
      EXPECT_FALSE(fs::exists(prep->extmpPath()));
      EXPECT_EQ(Read(up / ExtraListPath(kPackage)), "1\nx 3\n");
      EXPECT_EQ(Read(up / "extra/7/x.kiln3d"), kExtraX);
      EXPECT_EQ(Read(up / "version"), "res=9\nupdateStep=1\n");
      for (const auto& it : kNew) {
        // The new content of these types is not fetched in this update, so it cannot be expected
        // in place.
        if (it.type == UpdateType::laterUpdate || it.type == UpdateType::laterSelectUpdate)
          continue;
        EXPECT_EQ(disk ? DiskFile(up / "res", it.name) : Read(up / it.name), it.content) << it.name;
        // With the disk, a loose copy left behind would mean that the merge was not cleaned up
        // after the crash.
        if (disk) {
          EXPECT_FALSE(fs::exists(up / it.name)) << it.name;
        }
      }
      // The next start finds nothing to do.
      budget = {};
      Start(disk);
      RunUpdate();
      EXPECT_THAT(Queued(), IsEmpty());
      EXPECT_EQ(host->enterGames, 1);
      if (!crashed) break;
    }
    // Every write of the completion was failed once: the two flushes, the disk merge (with
    // the disk), each promotion (one rename), the removal of "version.tmp" and the one
    // replacement of "version" ("res", and "updateStep" without the disk).
    EXPECT_EQ(crashes, disk ? 7 : 6);
  }
}

}  // namespace
}  // namespace hearth::test
