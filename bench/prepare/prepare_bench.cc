// The per-file download decision over a 100,000-entry server list against a 100,000-entry
// installed list, run as the client runs it (a routine on the engine, one frame after every
// 1000 entries, the downloaded list saved across the last frames), beside a plain
// std::unordered_map diff of the same two lists. The list reads (files parsed, maps built,
// downloaded list read) are timed apart and excluded from the decision figure. Prints the median
// and the range of several runs.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/update/prepare_downloads.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "kiln/core/engine.h"

namespace fs = std::filesystem;
using namespace hearth::resfw;

namespace {

constexpr int kEntries = 100000;
constexpr int kRuns = 7;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double WallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f [%.2f-%.2f]", v[v.size() / 2], v.front(), v.back());
  return buf;
}

std::string Hash(std::uint32_t x) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", x * 2654435761u);
  return buf;
}

struct Lists {
  std::vector<VFile> local;
  std::vector<VFile> server;
  std::vector<std::string> downloaded;
};

// Installed: 70% update, 20% builtIn, 8% laterUpdate, 2% laterSelectUpdate. Server: 5% of
// the hashes changed, 1% of the files dropped and as many new ones appended.
Lists MakeLists() {
  Lists l;
  l.local.push_back({"res", 0, "00000000", 0});
  for (int i = 1; i < kEntries; ++i) {
    const int r = i % 50;
    const std::int32_t type = r < 35 ? 1 : r < 45 ? 0 : r < 49 ? 2 : 3;
    l.local.push_back(
        {"Assets/Res/Group" + std::to_string(i % 97) + "/bundle_" + std::to_string(i) + ".kiln3d",
         1000 + i, Hash(static_cast<std::uint32_t>(i)), type});
    if (type == 1 || type == 2) l.downloaded.push_back(l.local.back().name);
  }
  l.server.push_back(l.local[0]);
  for (int i = 1; i < kEntries; ++i) {
    if (i % 100 == 7) continue;
    VFile f = l.local[static_cast<std::size_t>(i)];
    if (i % 20 == 3) f.hash = Hash(static_cast<std::uint32_t>(i) + 7777777u);
    l.server.push_back(std::move(f));
  }
  for (int i = kEntries; static_cast<int>(l.server.size()) < kEntries; ++i)
    l.server.push_back({"Assets/Res/New/bundle_" + std::to_string(i) + ".kiln3d", 2000 + i,
                        Hash(static_cast<std::uint32_t>(i)), 1});
  return l;
}

class NullHost final : public UpdateHost {
 public:
  void OnMessage(const std::string&) override {}
  void OnProgress(float) override {}
  std::string GetText(std::string_view key) override { return std::string(key); }
  void SetStep(Step) override {}
  void StartUpdate() override {}
  void EnterGame() override {}
  void Quit() override {}
  void UpdateVersionFile(std::string_view, std::int32_t) override {}
};

class CollectingQueue final : public DownloadQueue {
 public:
  void AddDownload(const std::string& url, const std::string& name, const std::string& savePath,
                   const std::string& hash, std::int64_t len) override {
    items.push_back({url, name, savePath, hash, len});
    total += len;
  }
  void AddApkDownload(const std::string&, const std::string&, const std::string&,
                      const std::string&, std::int64_t, bool) override {}
  void SetExtra(std::size_t) override {}
  std::size_t count() const override { return items.size(); }
  QueuedDownload at(std::size_t i) const override {
    return {items[i].name, items[i].hash, items[i].len, false};
  }
  std::int64_t size() const override { return total; }
  void StartDownload() override {}
  void SetOnFinished(std::function<void()>) override {}
  void SetOnUpdate(std::function<void(std::int64_t, std::int64_t, float)>) override {}

  struct Item {
    std::string url, name, savePath, hash;
    std::int64_t len;
  };
  std::vector<Item> items;
  std::int64_t total = 0;
};

struct OursRun {
  double readsMs, cpuMs, longestWallMs, longestCpuMs;
  double lastWallMs, lastCpuMs;  // the frame that replaces the downloaded list
  int frames;
  std::size_t queued;
};

OursRun RunOurs(const fs::path& dir, const Lists& lists, const std::string& downloadedText,
                bool unpaced) {
  std::ofstream(dir / "downloaded", std::ios::binary) << downloadedText;
  kiln::ManualClock clock;
  kiln::Engine engine(kiln::EngineOptions{.clock = &clock, .logToStderr = false});
  hearth::Runtime runtime(engine);
  const std::string up = dir.string() + "/";
  Versions::state().config.updatePath = up;
  NullHost host;
  CollectingQueue queue;
  DownloadPreparation prep(PrepareConfig{up, "http://cdn.example/pkg", 7, false}, host, queue);
  prep._versions = lists.server;

  OursRun r{};
  double c0 = ThreadCpuMs();
  prep.ReadLocalLists();
  r.readsMs = ThreadCpuMs() - c0;

  // The start runs the routine up to its first wait: that is the decision's first frame.
  const double w0 = WallMs();
  double frameStart = w0;
  const double c1 = ThreadCpuMs();
  auto handle = engine.StartRoutine(prep.DecideDownloads());
  r.cpuMs = r.longestCpuMs = ThreadCpuMs() - c1;
  r.longestWallMs = WallMs() - w0;
  while (handle.running()) {
    // Frames are paced as at 60 per second, so the device works between them as it would;
    // "--unpaced" runs them back to back (warmer caches; the flush is waited for in 1 ms steps).
    if (unpaced)
      std::this_thread::sleep_for(
          std::chrono::microseconds(r.frames > 0 && r.lastCpuMs < 0.05 ? 1000 : 0));
    else
      std::this_thread::sleep_for(std::chrono::microseconds(16667) -
                                  std::chrono::duration<double, std::milli>(WallMs() - frameStart));
    frameStart = WallMs();
    clock.Advance(1.0 / 60);
    const double w = WallMs();
    const double c = ThreadCpuMs();
    engine.Step();
    const double cpu = ThreadCpuMs() - c;
    const double wall = WallMs() - w;
    if (std::getenv("PREPARE_BENCH_FRAMES"))
      std::fprintf(stderr, "frame %d: %.2f ms CPU %.2f ms wall\n", r.frames, cpu, wall);
    r.cpuMs += cpu;
    ++r.frames;
    r.longestCpuMs = std::max(r.longestCpuMs, cpu);
    r.longestWallMs = std::max(r.longestWallMs, wall);
    r.lastCpuMs = cpu;
    r.lastWallMs = wall;
  }
  r.queued = queue.count();
  if (!prep.prepared()) std::fprintf(stderr, "decision did not finish\n");
  return r;
}

struct PeerRun {
  double mapMs, diffMs;
  std::size_t queued;
};

PeerRun RunPeer(const Lists& lists) {
  PeerRun r{};
  double c0 = ThreadCpuMs();
  std::unordered_map<std::string_view, std::string_view> old;
  old.reserve(lists.local.size());
  for (const auto& f : lists.local) old.emplace(f.name, f.hash);
  r.mapMs = ThreadCpuMs() - c0;
  c0 = ThreadCpuMs();
  std::vector<const VFile*> changed;
  for (std::size_t i = 1; i < lists.server.size(); ++i) {
    const VFile& f = lists.server[i];
    auto it = old.find(f.name);
    if (it == old.end() || it->second != f.hash) changed.push_back(&f);
  }
  r.diffMs = ThreadCpuMs() - c0;
  r.queued = changed.size();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool unpaced = argc > 1 && std::string_view(argv[1]) == "--unpaced";
  const fs::path dir =
      fs::temp_directory_path() / ("hearth_prepare_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Lists lists = MakeLists();
  std::ofstream(dir / "ver", std::ios::binary) << SerializeVersionList({1, lists.local});
  // As on a device: the old copy of every changed file is in the update path (empty here, so
  // a stat tells it from the new one without a checksum), and reading the server's list has
  // created the directories it names. (The unchanged installed files are left out: they cost
  // the decision nothing but the directory reads, and 100,000 files would tax the machine.)
  std::unordered_map<std::string_view, std::string_view> installed;
  for (const auto& f : lists.local) installed.emplace(f.name, f.hash);
  int oldCopies = 0;
  for (const auto& f : lists.server) {
    auto it = installed.find(f.name);
    if (it == installed.end() || it->second == f.hash) continue;
    fs::create_directories((dir / f.name).parent_path());
    std::ofstream(dir / f.name, std::ios::binary);
    ++oldCopies;
  }
  for (const auto& f : lists.server) fs::create_directories((dir / f.name).parent_path());
  std::string downloadedText = "\xEF\xBB\xBF";
  for (const auto& n : lists.downloaded) downloadedText += n + "\n";

  std::vector<double> reads, cpu, longestWall, longestCpu, lastWall, lastCpu, peerMap, peerDiff;
  int frames = 0;
  std::size_t queued = 0, peerQueued = 0;
  for (int i = 0; i < kRuns; ++i) {
    OursRun o = RunOurs(dir, lists, downloadedText, unpaced);
    reads.push_back(o.readsMs);
    cpu.push_back(o.cpuMs);
    longestWall.push_back(o.longestWallMs);
    longestCpu.push_back(o.longestCpuMs);
    lastWall.push_back(o.lastWallMs);
    lastCpu.push_back(o.lastCpuMs);
    frames = o.frames;
    queued = o.queued;
    PeerRun p = RunPeer(lists);
    peerMap.push_back(p.mapMs);
    peerDiff.push_back(p.diffMs);
    peerQueued = p.queued;
  }
  fs::remove_all(dir);

  std::printf(
      "download decision, %d server entries against %d installed, frames %s, %d runs: median "
      "[min-max]\n",
      kEntries, kEntries, unpaced ? "back to back" : "at 60 per second", kRuns);
  std::printf("  ours  PrepareDownloads decision  CPU %s ms over %d frames, %zu queued\n",
              Spread(cpu).c_str(), frames + 1, queued);
  std::printf("        longest frame %s ms CPU / %s ms wall\n", Spread(longestCpu).c_str(),
              Spread(longestWall).c_str());
  std::printf("        last frame (replaces \"downloaded\") %s ms CPU / %s ms wall\n",
              Spread(lastCpu).c_str(), Spread(lastWall).c_str());
  std::printf("        (%d old copies of changed files in the update path)\n", oldCopies);
  std::printf("        (list reads and maps, excluded: %s ms CPU in one frame)\n",
              Spread(reads).c_str());
  std::printf(
      "  peer  unordered_map diff          CPU %s ms in one go (+ %s ms map "
      "build), %zu changed or new\n",
      Spread(peerDiff).c_str(), Spread(peerMap).c_str(), peerQueued);
  return 0;
}
