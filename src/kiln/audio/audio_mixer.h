#pragma once
// The engine's audio output on OpenAL Soft: one device and context, the buffers decoded clips
// are uploaded into, and the clock that delayed starts wait on.
//
// Two kinds of output. `Device` plays through the system's default device, which mixes on its
// own thread; delayed starts are taken at the first frame past their moment. `Loopback`
// (ALC_SOFT_loopback) has no device: at the start of every frame, before any component runs,
// the mixer renders on the main thread exactly the samples of the time the frame advanced (the
// engine's unscaled time) with the sources as the last frame left them, so what a frame changes
// is heard from that frame's time on, however long the frame took. Headless runs and tests hear
// what a player would, and a sink (a WAV file) receives every sample. Delayed starts then begin
// on their exact sample.
//
//   auto mixer = kiln::AudioMixer::Create(engine, {.output = kiln::AudioOutput::Loopback}, error);
//   source->Play();          // an AudioSource on any object of the engine
//   engine.Step();           // the time up to this frame is mixed and handed to the sink
//
// While it lives the mixer is the engine's Service<AudioMixer>(); sources made before it or
// after it is gone stay silent. Main thread only (the device's own thread is OpenAL Soft's).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiln/core/event.h"
#include "kiln/core/weak.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

namespace kiln {

class AudioClip;
class AudioSource;
class Engine;

enum class AudioOutput { Device, Loopback };

struct AudioMixerOptions {
  AudioOutput output = AudioOutput::Loopback;
  int sampleRate = 48000;  // loopback only; a device picks its own
};

class AudioMixer {
 public:
  // Interleaved 16-bit stereo samples, as rendered (not dithered: silence is zeros).
  using Sink = std::function<void(std::span<const std::int16_t> frames)>;

  // Null with `error` set when OpenAL cannot open the output.
  static std::unique_ptr<AudioMixer> Create(Engine& engine, AudioMixerOptions options,
                                            std::string& error);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  AudioOutput output() const { return output_; }
  int sampleRate() const { return sampleRate_; }
  // Loopback: where rendered samples go (none: they are mixed and dropped).
  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Loopback: sample frames rendered so far, and their length in seconds.
  std::int64_t renderedFrames() const { return rendered_; }
  double renderedSeconds() const { return double(rendered_) / sampleRate_; }
  // Loopback: mixes up to the engine time `t` (seconds of unscaled time since the mixer was
  // made), starting delayed sources on their sample. The start of every frame calls it.
  void RenderUntil(double t);
  // The mixer's clock: unscaled engine seconds since it was made.
  double Now() const;

  // For AudioSource: the OpenAL buffer of a clip (uploaded once, while the clip lives), and
  // the start of a source at mixer time `at`. Making the context current is the caller's
  // first step before any al* call.
  unsigned BufferFor(const std::shared_ptr<AudioClip>& clip);
  void Schedule(AudioSource& source, double at);
  void Unschedule(const AudioSource& source);
  bool IsScheduled(const AudioSource& source) const;
  // Mixer time of the pending start, or a negative number when none.
  double ScheduledAt(const AudioSource& source) const;
  void MakeCurrent() const;
  // Sources with an OpenAL source of this mixer; the mixer takes theirs back when it goes.
  void Attach(AudioSource& source);
  void Detach(AudioSource& source);

 private:
  AudioMixer(Engine& engine, AudioOutput output);
  void FrameStart();
  // Starts what is due at mixer time `t` (device), or on sample frame `frame` (loopback).
  void StartDue(double t);
  void StartDueFrame(std::int64_t frame, double t);
  void ReleaseUnusedBuffers();
  void RenderFrames(std::int64_t frames);

  struct Start {
    Weak<AudioSource> source;
    double at = 0;
  };
  struct ClipBuffer {
    std::weak_ptr<AudioClip> clip;
    unsigned buffer = 0;
  };

  Engine* engine_;  // null once the engine shut down
  AudioOutput output_;
  int sampleRate_ = 48000;
  ALCdevice_struct* device_ = nullptr;
  ALCcontext_struct* context_ = nullptr;
  void* render_ = nullptr;  // alcRenderSamplesSOFT
  double origin_ = 0;
  std::int64_t rendered_ = 0;
  Sink sink_;
  std::vector<Start> starts_;
  std::unordered_map<const AudioClip*, ClipBuffer> buffers_;
  std::vector<AudioSource*> attached_;
  std::vector<float> mix_;
  std::vector<std::int16_t> scratch_;
  Subscription frameStart_, engineGone_;
};

}  // namespace kiln
