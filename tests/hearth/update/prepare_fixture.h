#pragma once
// Shared by the download preparation tests: an engine on a manual clock with a fresh runtime
// (restartable, as the next start of the client), an update path and a content-server tree in
// a scratch folder reached through file:// URLs, and fakes of the update controller, the
// downloader and the message box.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hearth-serve/content_server.h"
#include "hearth-serve/http_server.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/prepare_downloads.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "kiln/core/engine.h"
#include "scratch_dir.h"

namespace hearth::test {

namespace fs = std::filesystem;
using namespace hearth::resfw;

// Thrown by the fakes where a crash is simulated.
struct Crash : std::runtime_error {
  Crash() : std::runtime_error("simulated crash") {}
};

// Counts the completion's writes and fails the one numbered `failAt` (0-based; -1: none).
struct WriteBudget {
  int failAt = -1;
  int seen = 0;
  void Next() {
    if (seen++ == failAt) throw Crash();
  }
};

class FaultyWrites final : public InstallWrites {
 public:
  explicit FaultyWrites(WriteBudget& budget) : budget_(budget) {}
  void MergeDisk(const std::string& disk, const std::vector<VFile>& files) override {
    budget_.Next();
    InstallWrites::MergeDisk(disk, files);
  }
  void Promote(const std::string& from, const std::string& target) override {
    budget_.Next();
    InstallWrites::Promote(from, target);
  }
  void Remove(const std::string& path) override {
    budget_.Next();
    InstallWrites::Remove(path);
  }
  void FlushDownloaded() override {
    budget_.Next();
    InstallWrites::FlushDownloaded();
  }

 private:
  WriteBudget& budget_;
};

class FakeHost final : public UpdateHost {
 public:
  explicit FakeHost(WriteBudget& budget) : budget_(budget) {}
  void OnMessage(const std::string& msg) override { messages.push_back(msg); }
  void OnProgress(float p) override { progress.push_back(p); }
  std::string GetText(std::string_view key) override {
    if (key == "913") return "T913({0})";
    if (key == "921") return "T921({0}|{1}|{2})";
    return "T" + std::string(key);
  }
  void SetStep(Step s) override { steps.push_back(s); }
  void StartUpdate() override { ++startUpdates; }
  void EnterGame() override { ++enterGames; }
  void Quit() override { ++quits; }
  // As the controller does it: read, set, write back atomically.
  void UpdateVersionFile(std::string_view key, std::int32_t value) override {
    const VersionEntry entry{key, value};
    UpdateVersionEntries({&entry, 1});
  }
  void UpdateVersionEntries(std::span<const VersionEntry> entries) override {
    budget_.Next();
    const std::string& up = Versions::state().config.updatePath;
    auto info = Versions::GetVersionInfo(up, false);
    for (const auto& e : entries) info.Set(e.verType, e.version);
    Versions::UpdateVersionInfo(info, up);
  }

  std::vector<std::string> messages;
  std::vector<float> progress;
  std::vector<Step> steps;
  int startUpdates = 0, enterGames = 0, quits = 0;

 private:
  WriteBudget& budget_;
};

// Records what is queued; Finish() fetches every file from the content tree the way the real
// downloader ends a transfer (saved, then registered in the downloaded list).
class FakeDownloader final : public DownloadQueue {
 public:
  struct Item {
    std::string url, name, savePath, hash;
    std::int64_t len = 0;
    bool isExtra = false, isApk = false, isDll = false;
  };
  void AddDownload(const std::string& url, const std::string& name, const std::string& savePath,
                   const std::string& hash, std::int64_t len) override {
    items.push_back({url, name, savePath, hash, len});
  }
  void AddApkDownload(const std::string& url, const std::string& name, const std::string& savePath,
                      const std::string& hash, std::int64_t len, bool isDll) override {
    items.push_back({url, name, savePath, hash, len, false, true, isDll});
  }
  void SetExtra(std::size_t i) override { items.at(i).isExtra = true; }
  std::size_t count() const override { return items.size(); }
  QueuedDownload at(std::size_t i) const override {
    const auto& d = items.at(i);
    return {d.name, d.hash, d.len, d.isExtra};
  }
  std::int64_t size() const override {
    std::int64_t n = 0;
    for (const auto& d : items) n += d.len;
    return n;
  }
  void StartDownload() override { ++starts; }
  void SetOnFinished(std::function<void()> f) override { onFinished = std::move(f); }
  void SetOnUpdate(std::function<void(std::int64_t, std::int64_t, float)> f) override {
    onUpdate = std::move(f);
  }

  void Finish(const fs::path& cdn) {
    for (const auto& d : items) {
      fs::create_directories(fs::path(d.savePath).parent_path());
      fs::copy_file(cdn / d.name, d.savePath, fs::copy_options::overwrite_existing);
      Versions::AddDownloadedList(d.name, d.len);
    }
    onFinished();
  }

  std::vector<Item> items;
  int starts = 0;
  std::function<void()> onFinished;
  std::function<void(std::int64_t, std::int64_t, float)> onUpdate;
};

class FakeBox final : public MessageBox {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& okTxt,
            const std::string& noTxt) override {
    shown.push_back({title, message, okTxt, noTxt});
    open = true;
  }
  bool visible() const override { return open; }
  bool isOk() const override { return ok; }
  std::vector<std::vector<std::string>> shown;
  bool open = false, ok = false;
};

// A file of a release: its name, bytes and update type.
struct Item {
  std::string name;
  std::string content;
  UpdateType type = UpdateType::update;
};

class PrepareTest : public ::testing::Test {
 protected:
  PrepareTest() {
    dir = scratch::FreshDirectory("hearth_prepare_");
    up = dir / "update";
    cdn = dir / "cdn";
    fs::create_directories(up);
    fs::create_directories(cdn);
    Start();
  }
  ~PrepareTest() override {
    Stop();
    fs::remove_all(dir);
  }

  // A fresh engine, runtime, controller fakes and preparation: the next start of the client.
  void Start(bool enableVFS = false) {
    Stop();
    vfs = enableVFS;
    engine =
        std::make_unique<kiln::Engine>(kiln::EngineOptions{.clock = &clock, .logToStderr = false});
    runtime = std::make_unique<Runtime>(*engine);
    sub = engine->log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
      if (t == kiln::LogType::Error || t == kiln::LogType::Exception) errors.emplace_back(text);
    });
    box = std::make_shared<FakeBox>();
    auto& config = Versions::state().config;
    config.updatePath = UpdatePath();
    config.enableVFS = enableVFS;
    Versions::Install({.messageBox = box});
    host = std::make_unique<FakeHost>(budget);
    downloader = std::make_unique<FakeDownloader>();
    writes = std::make_unique<FaultyWrites>(budget);
    prep = std::make_unique<DownloadPreparation>(
        PrepareConfig{UpdatePath(), CdnUrl(), kPackage, enableVFS}, *host, *downloader,
        writes.get());
  }
  void Stop() {
    prep.reset();
    sub.Reset();
    engine.reset();
    runtime.reset();
  }

  std::string UpdatePath() const { return up.string() + "/"; }
  // Serves `cdn` from loopback and points the preparation at it.
  void ServeCdn(serve::HttpServer& server) {
    std::string error;
    auto content = serve::ContentServer::Create(cdn.string(), error);
    ASSERT_TRUE(content) << error;
    server.AddHandler(std::move(content));
    ASSERT_TRUE(server.Start(error)) << error;
    cdnUrl = "http://127.0.0.1:" + std::to_string(server.port());
  }
  std::string CdnUrl() const { return cdnUrl.empty() ? "file://" + cdn.string() : cdnUrl; }

  // Runs the routine to its end (or the frame budget); answers the frames it took.
  int Run(kiln::Routine routine, int maxFrames = 2000) {
    auto handle = engine->StartRoutine(std::move(routine));
    int frames = 0;
    while (handle.running() && frames < maxFrames) {
      WebPump::Requests().Wait(std::chrono::milliseconds(2));
      clock.Advance(1.0 / 30);
      engine->Step();
      ++frames;
    }
    EXPECT_FALSE(handle.running()) << "routine still running after " << maxFrames << " frames";
    return frames;
  }

  // The controller's part after the preparation: confirm and download, or complete at once.
  void RunUpdate() {
    Run(prep->RequestVersions());
    if (host->steps.empty() || host->steps.back() != Step::Prepared) return;
    if (downloader->size() > 0) {
      prep->StartDownload();
      downloader->Finish(cdn);
    } else {
      prep->OnComplete();
    }
  }

  static VFile Entry(const Item& it) {
    return {it.name, static_cast<std::int64_t>(it.content.size()),
            HashUtility::GetCRC32Hash(it.content), static_cast<std::int32_t>(it.type)};
  }
  static std::string DiskBytes(const std::vector<Item>& items) {
    std::vector<VFile> entries;
    std::string data;
    for (const auto& it : items) {
      entries.push_back(Entry(it));
      data += it.content;
    }
    return SerializeDiskHeader(entries) + data;
  }
  // A version list whose entry 0 is the disk of the same items.
  static std::string ListBytes(const std::vector<Item>& items, std::int32_t version = 1) {
    std::vector<VFile> entries{Entry({"res", DiskBytes(items), UpdateType::builtIn})};
    for (const auto& it : items) entries.push_back(Entry(it));
    return SerializeVersionList({version, entries});
  }
  // The server's tree: the files, their disk and "ver".
  void Publish(const std::vector<Item>& items) {
    for (const auto& it : items) Write(cdn / it.name, it.content);
    Write(cdn / "res", DiskBytes(items));
    Write(cdn / "ver", ListBytes(items));
  }
  // The update path as a previous update left it: "ver", the files (loose or as the disk) and
  // the downloaded list.
  void Install(const std::vector<Item>& items, const std::vector<std::string>& downloaded) {
    Write(up / "ver", ListBytes(items));
    if (vfs) {
      Write(up / "res", DiskBytes(items));
    } else {
      for (const auto& it : items) Write(up / it.name, it.content);
    }
    std::string text = "\xEF\xBB\xBF";
    for (const auto& n : downloaded) text += n + "\n";
    Write(up / "downloaded", text);
  }

  std::vector<std::string> Queued() const {
    std::vector<std::string> out;
    for (const auto& d : downloader->items) out.push_back(d.name);
    return out;
  }
  std::vector<std::string> DownloadedFile() const {
    std::vector<std::string> out;
    std::istringstream in(Read(up / "downloaded"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The bytes of one entry of a disk file.
  static std::string DiskFile(const fs::path& disk, const std::string& name) {
    auto header = ReadDiskHeaderFile(disk.string());
    for (const auto& f : header.entries)
      if (f.name == name)
        return Read(disk).substr(static_cast<std::size_t>(f.offset),
                                 static_cast<std::size_t>(f.len));
    return "<missing>";
  }

  static constexpr std::int32_t kPackage = 7;
  fs::path dir, up, cdn;
  bool vfs = false;
  std::string cdnUrl;  // empty: file:// on the content tree
  kiln::ManualClock clock;
  WriteBudget budget;
  std::unique_ptr<kiln::Engine> engine;
  std::unique_ptr<Runtime> runtime;
  kiln::Log::Subscription sub;
  std::vector<std::string> errors;
  std::shared_ptr<FakeBox> box;
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<FakeDownloader> downloader;
  std::unique_ptr<FaultyWrites> writes;
  std::unique_ptr<DownloadPreparation> prep;
};

}  // namespace hearth::test
