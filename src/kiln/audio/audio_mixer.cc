/*
 * Opens an OpenAL output and drives it from the engine's frames. At each frame start the mixer
 * reads its clock and either starts the sources that are due (device) or renders the elapsed
 * samples, pausing at each pending start on the way (loopback). Sources register in one list and
 * their delayed starts in another; releasing or starting a source can change these lists, so the
 * loops that do so work on a copy or search afresh. Clip buffers are shared between sources and
 * found by the clip's address, with a weak reference to tell whether that clip still lives.
 */
#include "kiln/audio/audio_mixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiln/audio/audio_source.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"

namespace kiln {
namespace {

// Enough for a frame at 48 kHz down to 12 fps; longer spans are rendered in pieces.
constexpr std::int64_t kChunkFrames = 4096;

}  // namespace

// The mixer becomes the engine's service only after its context exists, so a failed attempt never
// replaces a working one. On the early returns the destructor closes whatever was opened, which is
// why it tests the context and the device separately.
std::unique_ptr<AudioMixer> AudioMixer::Create(Engine& engine, AudioMixerOptions options,
                                               std::string& error) {
  std::unique_ptr<AudioMixer> mixer(new AudioMixer(engine, options.output));
  if (options.output == AudioOutput::Device) {
    mixer->device_ = alcOpenDevice(nullptr);
    if (!mixer->device_) {
      error = "audio: no output device";
      return nullptr;
    }
    mixer->context_ = alcCreateContext(mixer->device_, nullptr);
    ALCint rate = 0;
    alcGetIntegerv(mixer->device_, ALC_FREQUENCY, 1, &rate);
    mixer->sampleRate_ = rate > 0 ? rate : options.sampleRate;
  } else {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      error = "audio: OpenAL has no loopback device";
      return nullptr;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    mixer->device_ = open ? open(nullptr) : nullptr;
    if (!mixer->device_) {
      error = "audio: the loopback device did not open";
      return nullptr;
    }
    mixer->sampleRate_ = options.sampleRate;
    mixer->render_ = alcGetProcAddress(mixer->device_, "alcRenderSamplesSOFT");
    // Float output, made 16-bit here: OpenAL dithers its own integer output, which would
    // leave a silent mix not quite silent. The limiter keeps a loud mix from clipping. No
    // effect sends: nothing here uses effects, and every one of the voices OpenAL sets up at
    // once (256) would carry their state, about 1 MiB in all.
    // clang-format off
    const ALCint attributes[] = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
        ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
        ALC_FREQUENCY,            options.sampleRate,
        ALC_OUTPUT_LIMITER_SOFT,  ALC_TRUE,
        ALC_MAX_AUXILIARY_SENDS,  0,
        0};
    // clang-format on
    mixer->context_ = alcCreateContext(mixer->device_, attributes);
  }
  if (!mixer->context_) {
    error = "audio: OpenAL refused the output format";
    return nullptr;
  }
  mixer->MakeCurrent();
  engine.SetService<AudioMixer>(mixer.get());
  return mixer;
}

// Taking the current unscaled time as origin makes the mixer's clock start at zero, in step with
// the count of rendered frames.
AudioMixer::AudioMixer(Engine& engine, AudioOutput output)
    : engine_(&engine),
      output_(output),
      origin_(engine.time().unscaledTime()),
      frameStart_(engine.earlyUpdate.Subscribe([this] { FrameStart(); })),
      engineGone_(engine.shutDownEvent.Subscribe([this] { engine_ = nullptr; })) {}

// Teardown runs from the inside out: sources, then buffers, since OpenAL refuses to delete a
// buffer still attached to a source, then the context, and the device last.
AudioMixer::~AudioMixer() {
  frameStart_.Reset();
  engineGone_.Reset();
  if (engine_ && engine_->Service<AudioMixer>() == this) engine_->SetService<AudioMixer>(nullptr);
  if (context_) {
    MakeCurrent();
    // Iterates over a copy because ReleaseSource calls Detach, which erases from attached_.
    for (AudioSource* s : std::vector<AudioSource*>(attached_)) s->ReleaseSource();
    for (auto& [clip, entry] : buffers_) alDeleteBuffers(1, &entry.buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
  }
  if (device_) alcCloseDevice(device_);
}

// OpenAL's current context is shared by the whole process, so it may have changed since this mixer
// last set it.
void AudioMixer::MakeCurrent() const {
  if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
}

// After the engine shuts down the clock falls back to the rendered length, which stays zero for a
// device output.
double AudioMixer::Now() const {
  return engine_ ? engine_->time().unscaledTime() - origin_ : renderedSeconds();
}

void AudioMixer::Attach(AudioSource& source) {
  attached_.push_back(&source);
}

void AudioMixer::Detach(AudioSource& source) {
  std::erase(attached_, &source);
  Unschedule(source);
}

// Answers 0, OpenAL's "no buffer", for an empty clip, one with more than two channels, or a failed
// upload. Callers can attach that result as it is.
unsigned AudioMixer::BufferFor(const std::shared_ptr<AudioClip>& clip) {
  if (!clip || clip->samples().empty() || clip->channels() < 1 || clip->channels() > 2) return 0;
  auto it = buffers_.find(clip.get());
  if (it != buffers_.end() && it->second.clip.lock() == clip) return it->second.buffer;
  MakeCurrent();
  if (it != buffers_.end()) {
    // Another clip now lives at a freed clip's address.
    alDeleteBuffers(1, &it->second.buffer);
    buffers_.erase(it);
  }
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  const ALenum format = clip->channels() == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
  alBufferData(buffer, format, clip->samples().data(),
               ALsizei(clip->samples().size() * sizeof(float)), clip->frequency());
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    return 0;
  }
  buffers_[clip.get()] = {clip, buffer};
  return buffer;
}

void AudioMixer::ReleaseUnusedBuffers() {
  // A source holds its clip, so a clip nobody holds has no source playing its buffer.
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->second.clip.expired()) {
      MakeCurrent();
      alDeleteBuffers(1, &it->second.buffer);
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Dropping the earlier entry first leaves a source with at most one pending start; the latest call
// wins.
void AudioMixer::Schedule(AudioSource& source, double at) {
  Unschedule(source);
  starts_.push_back({Weak<AudioSource>(&source), at});
}

void AudioMixer::Unschedule(const AudioSource& source) {
  std::erase_if(starts_, [&](const Start& s) {
    AudioSource* p = s.source.get();
    // Entries whose source has died are swept out along the way.
    return !p || p == &source;
  });
}

bool AudioMixer::IsScheduled(const AudioSource& source) const {
  return ScheduledAt(source) >= 0;
}

double AudioMixer::ScheduledAt(const AudioSource& source) const {
  for (const Start& s : starts_)
    if (s.source.get() == &source) return s.at;
  return -1;
}

void AudioMixer::StartDue(double t) {
  // The largest frame number is a marker that makes StartDueFrame compare times instead of sample
  // frames.
  StartDueFrame(std::numeric_limits<std::int64_t>::max(), t);
}

void AudioMixer::StartDueFrame(std::int64_t frame, double t) {
  // A start may schedule another; take them one at a time, earliest first.
  for (;;) {
    auto due = starts_.end();
    for (auto it = starts_.begin(); it != starts_.end(); ++it) {
      // The frame is rounded exactly as in RenderUntil, so the start that chose the stopping point
      // is found due here. If the two differed, that loop could meet the same start again without
      // advancing.
      const bool isDue = frame == std::numeric_limits<std::int64_t>::max()
                             ? it->at <= t
                             : std::llround(it->at * sampleRate_) <= frame;
      if (isDue && (due == starts_.end() || it->at < due->at)) due = it;
    }
    if (due == starts_.end()) return;
    // The entry is copied and erased before the call, since StartNow may change starts_ and
    // invalidate the iterator.
    Weak<AudioSource> source = due->source;
    starts_.erase(due);
    if (AudioSource* s = source.get()) s->StartNow();
  }
}

void AudioMixer::RenderFrames(std::int64_t frames) {
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(render_);
  while (frames > 0) {
    // A span of 10000 frames is rendered as 4096, 4096 and 1808.
    const std::int64_t n = std::min(frames, kChunkFrames);
    const size_t samples = size_t(n) * 2;
    mix_.resize(samples);
    scratch_.resize(samples);
    render(device_, mix_.data(), ALCsizei(n));
    for (size_t i = 0; i < samples; ++i)
      scratch_[i] = std::int16_t(std::lround(std::clamp(mix_[i], -1.f, 1.f) * 32767.f));
    // The sink is called once per piece and sees scratch_ itself, which the next piece overwrites,
    // so it must copy what it wants to keep.
    if (sink_) sink_(scratch_);
    rendered_ += n;
    frames -= n;
  }
}

// At 48000 Hz with 4800 frames rendered, a call for 0.2 s and a start at 0.15 s renders 2400
// frames up to frame 7200, starts the source, then renders the last 2400 up to 9600.
void AudioMixer::RenderUntil(double t) {
  if (output_ != AudioOutput::Loopback) return;
  MakeCurrent();
  const std::int64_t target = std::llround(t * sampleRate_);
  for (;;) {
    // The earliest pending start, on its sample.
    const Start* next = nullptr;
    for (const Start& s : starts_)
      if (s.source && (!next || s.at < next->at)) next = &s;
    // A start whose moment has already been rendered begins at the current frame, as samples
    // handed out cannot be changed.
    const std::int64_t at =
        next ? std::max(rendered_, std::int64_t(std::llround(next->at * sampleRate_))) : target;
    if (!next || at > target) break;
    RenderFrames(at - rendered_);
    StartDueFrame(at, 0);
  }
  // A time at or before the rendered position adds nothing.
  if (target > rendered_) RenderFrames(target - rendered_);
}

void AudioMixer::FrameStart() {
  if (output_ == AudioOutput::Loopback)
    RenderUntil(Now());
  else
    StartDue(Now());
  ReleaseUnusedBuffers();
}

}  // namespace kiln
