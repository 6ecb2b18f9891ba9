// Mixing through the loopback device at 48 kHz: 32 playing sources beside a single one, on the
// same clips and frames. One iteration is one engine frame of 1/60 s (800 sample frames
// rendered at its end); the CPU column is the main thread's CPU per frame, and "core_pct" is
// that CPU as a share of one core over the audio time the frame covers (CPU seconds per second
// of sound × 100).
//
// The clips are the kinds a game plays: 22050 Hz mono effects and 44100 Hz stereo music, so the
// mixer resamples both; every source loops, starts at its own position and has its own volume,
// and every fourth runs at another pitch.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kiln/audio/audio_mixer.h"
#include "kiln/audio/audio_source.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"

namespace {

constexpr int kRate = 48000;
constexpr double kFrame = 1.0 / 60;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::shared_ptr<kiln::AudioClip> Tone(int channels, int rate, double seconds, float hz) {
  std::vector<float> samples(size_t(seconds * rate) * size_t(channels));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2f * std::sin(float(i / size_t(channels)) * 6.2831853f * hz / float(rate));
  return std::make_shared<kiln::AudioClip>("tone", channels, rate, std::move(samples));
}

void BM_Mix(benchmark::State& state) {
  const int sources = int(state.range(0));
  kiln::ManualClock clock;
  kiln::Engine engine({.clock = &clock, .logToStderr = false});
  std::string error;
  auto mixer = kiln::AudioMixer::Create(engine, {.sampleRate = kRate}, error);
  if (!mixer) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::int64_t heard = 0;
  mixer->SetSink([&heard](std::span<const std::int16_t> s) { heard += std::int64_t(s.size()); });
  const auto music = Tone(2, 44100, 8, 220);
  const auto effect = Tone(1, 22050, 3, 880);
  for (int i = 0; i < sources; ++i) {
    auto* s = engine.CreateGameObject("Source")->AddComponent<kiln::AudioSource>();
    s->SetClip(i % 2 ? effect : music);
    s->SetLoop(true);
    s->SetVolume(0.2f + 0.02f * float(i % 10));
    if (i % 4 == 3) s->SetPitch(1.25f);
    s->Play();
    s->SetTime(0.05f * float(i));
  }
  engine.Step();
  const double cpuStart = ThreadCpuSeconds();
  for (auto _ : state) {
    clock.Advance(kFrame);
    engine.Step();
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  state.counters["core_pct"] = 100 * cpu / (double(state.iterations()) * kFrame);
  state.counters["sample_frames"] = double(heard / 2);
}

}  // namespace

BENCHMARK(BM_Mix)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
