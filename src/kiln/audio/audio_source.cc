/*
 * Keeps a sound's settings in fields and mirrors them onto an OpenAL source that is made only when
 * playing or seeking first needs it. Settings changed earlier are applied at that moment, later
 * ones go to both. Playing goes through the mixer's schedule, which calls StartNow when the moment
 * comes, so a pause may catch either a start still waiting or a sound already running. Releasing
 * the OpenAL source keeps the settings.
 */
#include "kiln/audio/audio_source.h"

#include <AL/al.h>

#include <algorithm>

#include "kiln/audio/audio_mixer.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"

namespace kiln {

AudioSource::~AudioSource() {
  ReleaseSource();
}

void AudioSource::OnDestroy() {
  ReleaseSource();
}

// Once an OpenAL source exists, its own mixer is used even if the engine's service has changed,
// because the id belongs to that mixer's context.
AudioMixer* AudioSource::Mixer() const {
  if (sourceMixer_) return sourceMixer_;
  return gameObject() ? engine().Service<AudioMixer>() : nullptr;
}

// On success this also leaves the mixer's context current, which SetTime and PlayDelayed rely on
// for their al* calls. Zero means there is no mixer or OpenAL has no source to give.
unsigned AudioSource::Source() {
  if (source_) {
    sourceMixer_->MakeCurrent();
    return source_;
  }
  AudioMixer* mixer = Mixer();
  if (!mixer) return 0;
  mixer->MakeCurrent();
  ALuint id = 0;
  alGenSources(1, &id);
  if (alGetError() != AL_NO_ERROR || !id) return 0;
  source_ = id;
  sourceMixer_ = mixer;
  mixer->Attach(*this);
  alSourcef(id, AL_PITCH, pitch_);
  alSourcei(id, AL_LOOPING, loop_ ? AL_TRUE : AL_FALSE);
  // Sounds of this engine are not placed in space: the listener hears them as they are.
  alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(id, AL_POSITION, 0, 0, 0);
  ApplyGain();
  if (clip_) alSourcei(id, AL_BUFFER, ALint(mixer->BufferFor(clip_)));
  return source_;
}

// A repeated call does nothing, so OnDestroy, the destructor and the mixer's teardown may each
// come first.
void AudioSource::ReleaseSource() {
  if (!source_) return;
  sourceMixer_->MakeCurrent();
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  alDeleteSources(1, &source_);
  source_ = 0;
  AudioMixer* mixer = std::exchange(sourceMixer_, nullptr);
  mixer->Detach(*this);
}

// Needs the context to be current already. Muting leaves volume_ alone, so unmuting restores it.
void AudioSource::ApplyGain() {
  if (source_) alSourcef(source_, AL_GAIN, mute_ ? 0.f : volume_);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  // OpenAL refuses a new buffer on a playing or paused source, and a start still pending for the
  // old clip must not play the new one.
  Stop();
  clip_ = std::move(clip);
  if (source_) {
    sourceMixer_->MakeCurrent();
    alSourcei(source_, AL_BUFFER, 0);
    if (clip_) alSourcei(source_, AL_BUFFER, ALint(sourceMixer_->BufferFor(clip_)));
  }
}

void AudioSource::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.f, 1.f);
  if (source_) {
    sourceMixer_->MakeCurrent();
    ApplyGain();
  }
}

void AudioSource::SetMute(bool mute) {
  mute_ = mute;
  if (source_) {
    sourceMixer_->MakeCurrent();
    ApplyGain();
  }
}

void AudioSource::SetPitch(float pitch) {
  pitch_ = std::clamp(pitch, 0.5f, 2.f);
  if (source_) {
    sourceMixer_->MakeCurrent();
    alSourcef(source_, AL_PITCH, pitch_);
  }
}

void AudioSource::SetLoop(bool loop) {
  loop_ = loop;
  if (source_) {
    sourceMixer_->MakeCurrent();
    alSourcei(source_, AL_LOOPING, loop_ ? AL_TRUE : AL_FALSE);
  }
}

bool AudioSource::isPlaying() const {
  if (paused_ || !source_) return false;
  // A source waiting for its delayed start counts as playing, although OpenAL does not report it
  // so yet.
  if (sourceMixer_->IsScheduled(*this)) return true;
  sourceMixer_->MakeCurrent();
  ALint state = AL_STOPPED;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

float AudioSource::time() const {
  if (!source_) return 0;
  sourceMixer_->MakeCurrent();
  ALfloat seconds = 0;
  alGetSourcef(source_, AL_SEC_OFFSET, &seconds);
  return seconds;
}

void AudioSource::SetTime(float seconds) {
  if (!clip_ || !Source()) return;
  alSourcef(source_, AL_SEC_OFFSET, std::clamp(seconds, 0.f, clip_->length()));
}

void AudioSource::PlayDelayed(float delaySeconds) {
  if (!clip_ || !Source()) return;
  paused_ = false;
  pausedDelay_ = -1;
  alSourceRewind(source_);
  // Even without a delay the source is only queued here; it sounds when the mixer next takes due
  // starts.
  sourceMixer_->Schedule(*this, sourceMixer_->Now() + std::max(0.f, delaySeconds));
}

void AudioSource::StartNow() {
  if (!source_ || !clip_) return;
  sourceMixer_->MakeCurrent();
  alSourcePlay(source_);
}

void AudioSource::Pause() {
  if (!source_ || paused_) return;
  const double at = sourceMixer_->ScheduledAt(*this);
  if (at >= 0) {
    // A start set for 5.0 and paused at 3.5 keeps 1.5; unpaused at 10.0 it is due at 11.5. A start
    // overdue but not yet taken keeps zero.
    pausedDelay_ = std::max(0.0, at - sourceMixer_->Now());
    sourceMixer_->Unschedule(*this);
    paused_ = true;
    return;
  }
  sourceMixer_->MakeCurrent();
  ALint state = AL_STOPPED;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // A sound that has ended is not marked paused, so UnPause cannot play it again.
  if (state != AL_PLAYING) return;
  alSourcePause(source_);
  paused_ = true;
}

void AudioSource::UnPause() {
  if (!paused_ || !source_) return;
  paused_ = false;
  if (pausedDelay_ >= 0) {
    sourceMixer_->Schedule(*this, sourceMixer_->Now() + std::exchange(pausedDelay_, -1));
    return;
  }
  sourceMixer_->MakeCurrent();
  alSourcePlay(source_);
}

void AudioSource::Stop() {
  paused_ = false;
  pausedDelay_ = -1;
  if (!source_) return;
  sourceMixer_->Unschedule(*this);
  sourceMixer_->MakeCurrent();
  alSourceStop(source_);
  alSourceRewind(source_);
}

}  // namespace kiln
