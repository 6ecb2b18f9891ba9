#pragma once
// A component that plays one clip through the engine's audio mixer: volume, mute, pitch,
// loop, position, delayed play, pause and stop. Settings are kept by the component, so they
// hold across clip changes and apply when a mixer appears; without a mixer the source is
// silent and never playing. A delayed play counts on the mixer's clock (unscaled engine time,
// so a paused game does not hold it back). Main thread only.
//
//   auto* s = go->AddComponent<kiln::AudioSource>();
//   s->SetClip(clip);
//   s->SetVolume(0.5f);
//   s->PlayDelayed(2);   // starts 2 s from now, from the start of the clip

#include <memory>

#include "kiln/core/component.h"

namespace kiln {

class AudioClip;
class AudioMixer;

class AudioSource : public Component {
 public:
  AudioSource() = default;
  ~AudioSource() override;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Stops the source; null takes the clip off.
  void SetClip(std::shared_ptr<AudioClip> clip);

  float volume() const { return volume_; }
  void SetVolume(float volume);  // clamped to 0..1
  bool mute() const { return mute_; }
  void SetMute(bool mute);
  float pitch() const { return pitch_; }
  void SetPitch(float pitch);  // clamped to 0.5..2, OpenAL's range
  bool loop() const { return loop_; }
  void SetLoop(bool loop);

  // Playing, or waiting for a delayed start.
  bool isPlaying() const;
  bool isPaused() const { return paused_; }
  // Seconds into the clip; setting it moves the play position.
  float time() const;
  void SetTime(float seconds);

  // From the start of the clip (a paused source starts over too); a SetTime while the start
  // is pending moves where it starts.
  void Play() { PlayDelayed(0); }
  void PlayDelayed(float delaySeconds);
  // Holds the position (or what is left of a pending delay) until UnPause.
  void Pause();
  void UnPause();
  // Back to the start; a pending delayed start is cancelled.
  void Stop();

  // For the mixer: start the pending play now; and give the OpenAL source back before the
  // mixer goes.
  void StartNow();
  void ReleaseSource();

 protected:
  void OnDestroy() override;

 private:
  AudioMixer* Mixer() const;
  // The OpenAL source, made on first need; 0 without a mixer.
  unsigned Source();
  void ApplyGain();

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  bool mute_ = false;
  float pitch_ = 1;
  bool loop_ = false;
  bool paused_ = false;
  double pausedDelay_ = -1;  // what was left of a pending start when paused
  unsigned source_ = 0;
  AudioMixer* sourceMixer_ = nullptr;  // the mixer `source_` belongs to
};

}  // namespace kiln
