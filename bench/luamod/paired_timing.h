#pragma once

// Times two cases in alternating short batches, so that both see the same load on a shared
// machine, and prints each one's per-call median with its range and the median and range of
// the per-round ratios. A ratio of medians taken minutes apart can be off by half on a busy
// host; adjacent batches are not. Single-threaded.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

struct PairedCase {
  const char* name;
  const char* ours_label;
  const char* peer_label;
  std::function<void()> ours;
  std::function<void()> peer;
  // Run untimed before every batch of either side, e.g. a full collection so that neither
  // batch inherits the other's garbage.
  std::function<void()> before_batch = {};
};

namespace detail {

// Nanoseconds per call of `f` over a batch of `calls`.
inline double TimeBatch(const std::function<void()>& f, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// Calls per batch for about `batch_ms` of work.
inline int Calibrate(const std::function<void()>& f, double batch_ms) {
  int calls = 1;
  while (calls < (1 << 24)) {
    const double ns = TimeBatch(f, calls) * calls;
    if (ns > batch_ms * 1e5) return std::max(1, static_cast<int>(calls * batch_ms * 1e6 / ns));
    calls *= 4;
  }
  return calls;
}

struct Spread {
  double median, low, high;
};

inline Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace detail

// Runs `rounds` rounds of one batch of each case (their order alternating) and prints a line
// per case.
inline void RunPaired(const std::vector<PairedCase>& cases, int rounds, double batch_ms) {
  using detail::SpreadOf;
  std::printf(
      "\nPaired rounds (%d rounds of ~%.0f ms batches; ours / peer < 1 means ours is "
      "faster):\n",
      rounds, batch_ms);
  std::printf("%-14s %-30s %-34s %s\n", "case", "ours: median [min-max]", "peer: median [min-max]",
              "ours/peer: median [min-max]");
  for (const PairedCase& c : cases) {
    const int ours_calls = detail::Calibrate(c.ours, batch_ms);
    const int peer_calls = detail::Calibrate(c.peer, batch_ms);
    std::vector<double> ours, peer, ratio;
    for (int r = 0; r < rounds; ++r) {
      double a = 0, b = 0;
      auto ours_batch = [&] {
        if (c.before_batch) c.before_batch();
        a = detail::TimeBatch(c.ours, ours_calls);
      };
      auto peer_batch = [&] {
        if (c.before_batch) c.before_batch();
        b = detail::TimeBatch(c.peer, peer_calls);
      };
      if (r % 2 == 0) {
        ours_batch();
        peer_batch();
      } else {
        peer_batch();
        ours_batch();
      }
      ours.push_back(a);
      peer.push_back(b);
      ratio.push_back(a / b);
    }
    const auto o = SpreadOf(ours), p = SpreadOf(peer), q = SpreadOf(ratio);
    char ours_text[64], peer_text[64];
    std::snprintf(ours_text, sizeof ours_text, "%.1f us [%.1f-%.1f] %s", o.median / 1e3,
                  o.low / 1e3, o.high / 1e3, c.ours_label);
    std::snprintf(peer_text, sizeof peer_text, "%.1f us [%.1f-%.1f] %s", p.median / 1e3,
                  p.low / 1e3, p.high / 1e3, c.peer_label);
    std::printf("%-14s %-30s %-34s %.2f [%.2f-%.2f]\n", c.name, ours_text, peer_text, q.median,
                q.low, q.high);
  }
}

}  // namespace bench
