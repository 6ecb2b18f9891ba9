// The download manager against a real content server in-process: transfers, resume from the
// temporary file, verification, retries and the failure dialog, and the timing rules (stall
// restarts, speed samples) on the manual clock.

#include "hearth/update/downloader.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "download_fixture.h"

namespace {

using namespace hearth::resfw;
using hearth::test::DownloadTest;

// The download cap is left at its default here, so the limit of three is the downloader's own. All
// seven files are queued before the start, more than the cap, so some have to wait for a free
// place.
TEST_F(DownloadTest, FetchesAtMostThreeAtOnceVerifiesAndRegisters) {
  Serve();
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 7; ++i) {
    std::string name = "dir" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".kiln3d";
    // Sizes cycle through 1000, 71000 and 141000 bytes and the seeds differ, so transfers end at
    // different times and a file saved under another's name would show.
    files.emplace_back(name, ServerFile(name, 1000 + 70000 * (i % 3), i + 1));
    Add(name, files.back().second);
  }
  int finished = 0;
  downloader->onFinished = [&] { ++finished; };
  downloader->StartDownload();
  std::size_t most = 0;
  ASSERT_TRUE(RunUntil([&] {
    // The peak is sampled each time the condition is evaluated; a check after the run would see
    // only an idle downloader.
    most = std::max(most, downloader->progressing().size());
    return finished > 0;
  }));
  // A counter rather than a flag, so a second callback in the same step would fail.
  EXPECT_EQ(finished, 1);
  EXPECT_LE(most, 3u);
  EXPECT_FALSE(downloader->started());
  for (auto& [name, bytes] : files) {
    EXPECT_EQ(Data(name), bytes) << name;
    EXPECT_TRUE(Versions::IsDownloaded(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(SavePath(name) + ".tmp" + Crc(bytes))) << name;
    // One request per file, and even a download with nothing on disk names a range from byte 0.
    EXPECT_EQ(recorder->RangesOf("/" + name), std::vector<std::string>{"bytes=0-"}) << name;
  }
  EXPECT_EQ(downloader->GetDownloadSize(), downloader->size());
  // The streamed message is evaluated only when the check fails, so front() is not reached on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// What sits in the temporary file before the download starts, and what the server is asked.
struct PartialCase {
  // Printed as the trace of a failing case.
  const char* what;
  // Builds the planted contents from the bytes of the complete file.
  std::function<std::string(const std::string& bytes)> partial;
  // Range headers expected at the server, in order; empty means that no request may be made.
  std::vector<std::string> ranges;
};

// The length of the temporary file decides what happens. Shorter than listed, it is continued from
// its end; at the listed length it is hashed without a request; if it is longer or its hash is
// wrong, it is dropped and fetched from byte 0.
TEST_F(DownloadTest, TemporaryFileIsResumedOrVerifiedAtOnce) {
  Serve();
  const std::string bytes = ServerFile("a.bin", 50000);
  const std::vector<PartialCase> cases = {
      {"a partial file resumes",
       [](const std::string& b) { return b.substr(0, 12345); },
       {"bytes=12345-"}},
      {"a complete file is not asked again", [](const std::string& b) { return b; }, {}},
      {"a longer file fails its length and starts over",
       [](const std::string& b) { return b + "extra"; },
       {"bytes=0-"}},
      {"a wrong file of the right length fails its hash and starts over",
       [](const std::string& b) { return std::string(b.size(), 'x'); },
       {"bytes=0-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index comes from the element's address, giving case0.bin to case3.bin. Separate names
    // keep the request record and the downloaded entries of one case out of the next.
    const std::string name = std::string("case") + std::to_string(&c - cases.data()) + ".bin";
    std::filesystem::copy_file(dir / "cdn" / "a.bin", dir / "cdn" / name);
    // The temporary file is found by name, the save path plus ".tmp" and the listed CRC, so it
    // must be planted under the hash passed to Add and before the start.
    WriteFile(SavePath(name) + ".tmp" + Crc(bytes), c.partial(bytes));
    // Drops the finished entry of the previous case, so that onFinished speaks for this file
    // alone.
    downloader->Clear();
    Add(name, bytes);
    bool finished = false;
    downloader->onFinished = [&] { finished = true; };
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(Data(name), bytes);
    // With 12345 bytes on disk the next one needed has offset 12345, since ranges count from zero.
    // The overlong file holds 50005 bytes and is asked from 0, not from 50005.
    EXPECT_EQ(recorder->RangesOf("/" + name), c.ranges);
    EXPECT_TRUE(Versions::IsDownloaded(name));
  }
}

// The fault has no count, so every answer is corrupt and only the retry limit ends the attempts.
// The dialog appears after that limit, which makes it the signal to wait for.
TEST_F(DownloadTest, CorruptFileFailsFiveTimesThenAsks) {
  Serve({"corrupt:/c.bin"});
  const std::string bytes = ServerFile("c.bin", 3000);
  Add("c.bin", bytes);
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !box->shown.empty(); }));
  // All five requests start at 0: a file that fails its hash is deleted and not resumed, otherwise
  // the second request would begin at 3000.
  EXPECT_EQ(recorder->RangesOf("/c.bin"), std::vector<std::string>(5, "bytes=0-"));
  // The hash in the message is the listed one, not that of the bytes received.
  const std::string why = "下载的c.bin文件哈希异常:" + Crc(bytes);
  // Five attempts leave just two errors, one line about retrying and one final line with the
  // address, size and hash.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "download retryTime c.bin , error: " + why + " ");
  EXPECT_EQ(errors[1], why + ": " + Url("c.bin") + ", size:3000, hash:" + Crc(bytes));
  EXPECT_EQ(box->shown[0], (std::array<std::string, 4>{"903", "916", "920", "905"}));
  // After giving up, neither the temporary nor the final file exists and the name is not
  // registered, so a later run starts from nothing.
  EXPECT_FALSE(std::filesystem::exists(SavePath("c.bin") + ".tmp" + Crc(bytes)));
  EXPECT_EQ(Data("c.bin"), "<missing>");
  EXPECT_FALSE(Versions::IsDownloaded("c.bin"));
}

// Whatever a caller hands over, the download touches nothing outside the update path: a save
// path that leaves it is refused before any file is opened, and a hash that is no plain text
// never reaches the partial file's name.
TEST_F(DownloadTest, NothingOutsideTheUpdatePathIsOpenedWrittenOrDeleted) {
  Serve({"whole:/w.bin"});
  const std::string bytes = ServerFile("w.bin", 3000);
  const std::filesystem::path victim = dir / "victim";
  // The file outside is longer than the 10 bytes listed for it below, so treating it as a
  // download's own file would change or remove it.
  WriteFile(victim.string(), std::string(5000, 'v'));
  downloader->AddDownload(Url("w.bin"), "w.bin", SavePath("../victim"), Crc(bytes), 10);
  // Appended as it stands, this hash would give w.bin.tmp/../../victim, which climbs out of the
  // update path to the same outside file.
  downloader->AddDownload(Url("w.bin"), "w.bin", SavePath("w.bin"), "/../../victim", 3000);
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !box->shown.empty(); }));
  EXPECT_EQ(Data("../victim"), std::string(5000, 'v'));
  // Looks for files derived from the outside name, such as one with a temporary suffix, next to
  // the untouched original.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("victim.")) << e.path();
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("unsafe path " + SavePath("../victim")), std::string::npos)
      << errors.back();
  // The second file's partial is named after the CRC-32 of its odd hash, inside the path.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "data"))
    EXPECT_EQ(e.path().string().find("victim"), std::string::npos) << e.path();
}

// Only the first answer is corrupt. The second request again starts at 0 because the bad bytes
// were deleted, and one failure is absorbed by the retries without a dialog.
TEST_F(DownloadTest, CountedCorruptionIsDeletedAndFetchedAgain) {
  Serve({"corrupt:/c.bin:1"});
  const std::string bytes = ServerFile("c.bin", 3000);
  Add("c.bin", bytes);
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("c.bin"), bytes);
  EXPECT_EQ(recorder->RangesOf("/c.bin"), (std::vector<std::string>{"bytes=0-", "bytes=0-"}));
  EXPECT_TRUE(box->shown.empty());
}

TEST_F(DownloadTest, NotFoundRetriedFourTimesThenOkRestartsTheMainDownloader) {
  // Five failures match the first attempt plus four retries, so the fault is used up when the
  // dialog opens and the request after OK is the first to succeed.
  Serve({"status:/n.bin:404:5"});
  const std::string bytes = ServerFile("n.bin", 2000);
  Add("n.bin", bytes);
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !box->shown.empty(); }));
  EXPECT_EQ(recorder->RangesOf("/n.bin").size(), 5u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "download retryTime n.bin , error: HTTP/1.1 404 Not Found ");
  // Frames keep running while the dialog is open, to show that no retry is driven by time alone.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(recorder->RangesOf("/n.bin").size(), 5u) << "nothing more until the user answers";
  // Answering true starts the failed download again with a new attempt, the sixth request in all.
  box->Close(true);
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("n.bin"), bytes);
  EXPECT_EQ(recorder->RangesOf("/n.bin").size(), 6u);
}

TEST_F(DownloadTest, CancelClearsTheMainDownloaderAndStartsTheUpdateAgain) {
  // Without a count the 404 never ends, so finishing by a late success is impossible.
  Serve({"status:/n.bin:404"});
  Add("n.bin", ServerFile("n.bin", 2000));
  int updates = 0;
  // The seam stands in for the start of the update, so the test can count the call instead of
  // running one.
  downloader->seams.startUpdate = [&] { ++updates; };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return !box->shown.empty(); }));
  box->Close(false);
  ASSERT_TRUE(RunUntil([&] { return updates > 0; }, 10));
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(downloader->downloads().empty());
  // The total goes back to zero with the list; a leftover would be added to the next update's
  // size.
  EXPECT_EQ(downloader->size(), 0);
  EXPECT_FALSE(downloader->started());
}

TEST_F(DownloadTest, StalledTransferRestartsAfter250FramesAndResumes) {
  Serve({"stall:/s.bin:1"});
  const std::string bytes = ServerFile("s.bin", 40000);
  // The planted 1000 bytes make a resume visible: both requests must ask from 1000, while a
  // restart that lost the file would ask from 0.
  WriteFile(SavePath("s.bin") + ".tmp" + Crc(bytes), bytes.substr(0, 1000));
  Add("s.bin", bytes);
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  // Kept only to compare addresses. The restart replaces the entry, so this pointer must not be
  // dereferenced afterwards.
  const Download* first = downloader->downloads()[0].get();
  // The counter rises by one in each frame without new bytes. At 249 the entry is still the same
  // one; the next frame restarts it and sets the counter back to 0.
  for (int i = 0; i < 249; ++i) Frame();
  EXPECT_EQ(downloader->restartNum, 0);
  EXPECT_EQ(downloader->downloads()[0].get(), first);
  EXPECT_EQ(downloader->nowCheckTime, 249);
  Frame();
  EXPECT_EQ(downloader->restartNum, 1);
  EXPECT_EQ(downloader->nowCheckTime, 0);
  EXPECT_NE(downloader->downloads()[0].get(), first);
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("s.bin"), bytes);
  EXPECT_EQ(recorder->RangesOf("/s.bin"), (std::vector<std::string>{"bytes=1000-", "bytes=1000-"}));
}

TEST_F(DownloadTest, SpeedIsSampledEveryPointFourSecondsOfRealTime) {
  Serve({"stall:/s.bin"});
  const std::string bytes = ServerFile("s.bin", 40000);
  Add("s.bin", bytes);
  // With 0.25 s per frame, 0.4 s have passed at the second frame (0.5 s). The timer then starts
  // from zero: carrying over the extra 0.1 s would put a sample at frame 5, and the expected
  // frames are 2, 4, 6 and 8.
  clock.SetAdvancePerFrame(0.25);
  std::vector<std::pair<int, std::int64_t>> samples;
  // Declared outside the loop because the callback records it by reference.
  int frame = 0;
  downloader->onUpdate = [&](std::int64_t position, std::int64_t size, float speed) {
    // The server stalls before any content arrives, so position and speed stay 0 while the listed
    // size is already reported.
    samples.emplace_back(frame, position);
    EXPECT_EQ(size, 40000);
    EXPECT_EQ(speed, 0.f);
  };
  downloader->StartDownload();
  for (frame = 1; frame <= 9; ++frame) Frame();
  EXPECT_EQ(samples, (std::vector<std::pair<int, std::int64_t>>{{2, 0}, {4, 0}, {6, 0}, {8, 0}}));
}

TEST_F(DownloadTest, PackageReportsNothingBeforeItsContentLength) {
  // A server that accepts connections and never answers.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one, which getsockname reads back for the
  // address.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing calls accept, yet the system completes connections in the backlog, so the client
  // connects and then waits for an answer.
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a";

  int updates = 0;
  downloader->onUpdate = [&](std::int64_t, std::int64_t, float) { ++updates; };
  // A length of 0 means not known yet; it is filled in from the server's answer.
  downloader->AddApkDownload(silentUrl, "game.apk", SavePath("game.apk"), "-", 0);
  downloader->StartDownload();
  // 400 frames are well past the 250 that restart a stalled transfer, so the zeros below show that
  // the stall counter does not run before the length is known.
  for (int i = 0; i < 400; ++i) Frame();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(downloader->nowCheckTime, 0);
  EXPECT_EQ(downloader->restartNum, 0);
  EXPECT_FALSE(downloader->apkHasSetLen);
  // Ends the hanging transfer before its socket is closed and before the same name is added again.
  downloader->Clear();
  ::close(silent);

  Serve();
  const std::string bytes = ServerFile("game.apk", 30000);
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->AddApkDownload(Url("game.apk"), "game.apk", SavePath("game.apk"), "-", 0);
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("game.apk"), bytes);
  // The package was added with length 0, so this total can only come from the answer.
  EXPECT_EQ(downloader->size(), 30000);
  EXPECT_TRUE(std::find(infos.begin(), infos.end(), "接收的文件长度30000") != infos.end());
}

TEST_F(DownloadTest, RestartResumesTheTransfersInProgressAndStartsTheWaitingOne) {
  Serve({"stall:/a.bin:1", "stall:/b.bin:1"});
  const std::string a = ServerFile("a.bin", 20000, 1);
  const std::string b = ServerFile("b.bin", 20000, 2);
  const std::string c = ServerFile("c.bin", 20000, 3);
  // Different offsets, 500 and 700, tie each resumed request to its own file.
  WriteFile(SavePath("a.bin") + ".tmp" + Crc(a), a.substr(0, 500));
  WriteFile(SavePath("b.bin") + ".tmp" + Crc(b), b.substr(0, 700));
  Add("a.bin", a);
  Add("b.bin", b);
  Add("c.bin", c);
  // Two places for three files keep c.bin waiting until the restart.
  downloader->maxDownloads = 2;
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  // Both first requests must have reached the server before the restart, or the record would lack
  // their first ranges.
  ASSERT_TRUE(RunUntil([&] { return recorder->seen().size() == 2; }, 2000));
  Frame();
  ASSERT_EQ(downloader->progressing().size(), 2u);

  // The larger cap lets the waiting file start together with the two resumed ones.
  downloader->maxDownloads = 3;
  downloader->Restart();
  // Counts the transfers that were interrupted; c.bin had not begun and adds nothing.
  EXPECT_EQ(downloader->restartNum, 2);
  std::set<std::string> queued;
  for (const Download* d : downloader->tostart()) queued.insert(d->name);
  // The set would hide a file queued twice, so the length of the queue is checked as well.
  EXPECT_EQ(downloader->tostart().size(), 3u);
  EXPECT_EQ(queued, (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("a.bin"), a);
  EXPECT_EQ(Data("b.bin"), b);
  EXPECT_EQ(Data("c.bin"), c);
  EXPECT_EQ(recorder->RangesOf("/a.bin"), (std::vector<std::string>{"bytes=500-", "bytes=500-"}));
  EXPECT_EQ(recorder->RangesOf("/b.bin"), (std::vector<std::string>{"bytes=700-", "bytes=700-"}));
  EXPECT_EQ(recorder->RangesOf("/c.bin"), std::vector<std::string>{"bytes=0-"});
}

// A cut connection is no sign of bad data: unlike after a failed hash, the 30000 bytes received
// stay on disk and the retry asks for the rest.
TEST_F(DownloadTest, CutConnectionKeepsItsBytesAndResumes) {
  Serve({"cut:/k.bin:30000:1"});
  const std::string bytes = ServerFile("k.bin", 100000);
  Add("k.bin", bytes);
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("k.bin"), bytes);
  EXPECT_EQ(recorder->RangesOf("/k.bin"), (std::vector<std::string>{"bytes=0-", "bytes=30000-"}));
}

// The file changes on the server between the cut transfer and its resume: the resume names
// the first answer's version, so the server sends the new file whole instead of its tail.
TEST_F(DownloadTest, AResumeOfAFileChangedMeanwhileStartsOverInsteadOfSplicing) {
  Serve({"cut:/k.bin:30000:1"});
  // ServerFile writes the file as well as returning its bytes, so the order matters: the new
  // contents are made first and then overwritten by the old ones.
  const std::string after = ServerFile("k.bin", 100000, 8);
  (void)ServerFile("k.bin", 100000, 7);  // what the server holds at first
  // Only a resume carries If-Range, so the first request is served from the old file and the swap
  // happens when the second one arrives.
  recorder->onRequest = [&](const hearth::serve::HttpRequest& r, std::size_t) {
    if (r.path == "/k.bin" && r.headers.Find("If-Range")) {
      WriteFile(dir / "cdn/k.bin", after);
      const auto t = std::filesystem::last_write_time(dir / "cdn/k.bin");
      // Both versions are 100000 bytes long, so the length cannot tell them apart. The shift makes
      // the modification times differ even if the two writes fall close together.
      std::filesystem::last_write_time(dir / "cdn/k.bin", t + std::chrono::seconds(2));
    }
  };
  Add("k.bin", after);  // the list already names the new file
  bool finished = false;
  downloader->onFinished = [&] { finished = true; };
  downloader->StartDownload();
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  EXPECT_EQ(Data("k.bin"), after);
  std::vector<hearth::test::SeenRequest> asked;
  for (auto& r : recorder->seen())
    if (r.path == "/k.bin") asked.push_back(r);
  ASSERT_EQ(asked.size(), 2u) << "a splice would have failed its check and been fetched again";
  EXPECT_EQ(asked[0].ifRange, "");
  EXPECT_EQ(asked[1].range, "bytes=30000-");
  // A leading quote marks a strong entity tag; a weak tag would begin with W/ and a date has no
  // quotes.
  EXPECT_TRUE(asked[1].ifRange.starts_with('"')) << asked[1].ifRange;
}

}  // namespace
