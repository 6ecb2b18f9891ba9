#pragma once
// The music and sound-effect channels of the client, as a component of the persistent object
// "AudioManager". It hands out players (AudioAsset) for music and for effects, applies the
// channel volumes and switches to them, and takes them all back into a pool on Recycle. The
// settings come from the engine's key-value store when the component is created ("IsMusicOn",
// "IsSoundOn", "TotalVolume", "MusicVolume", "SFXVolume"; the scripts write them).
//
// Volumes are clamped to 0..1. The master volume never scales a source: with a channel's
// volume it only decides the channel's switch, on when their product is above 0.005. A
// switch that changes mutes or unmutes every source of its channel. Main thread only.

#include <memory>
#include <vector>

#include "kiln/core/component.h"

namespace hearth {

class AudioAsset;

class AudioManager : public kiln::Component {
 public:
  static constexpr float kSwitchThreshold = 0.005f;

  // The manager of the current runtime: the last one created, while it lives.
  static AudioManager* Current();

  bool IsMusicOn() const { return isMusicOn_; }
  void SetIsMusicOn(bool on);
  bool IsSoundOn() const { return isSoundOn_; }
  void SetIsSoundOn(bool on);
  float TotalVolume() const { return totalVolume_; }
  void SetTotalVolume(float value);
  float MusicVolume() const { return musicVolume_; }
  void SetMusicVolume(float value);
  float SFXVolume() const { return sfxVolume_; }
  void SetSFXVolume(float value);

  std::shared_ptr<AudioAsset> CreateMusic();
  std::shared_ptr<AudioAsset> CreateSFX();
  // Every music player, then every effect player, is reset and pushed on the pool.
  void Recycle();

  const std::vector<std::shared_ptr<AudioAsset>>& bgmList() const { return bgmList_; }
  const std::vector<std::shared_ptr<AudioAsset>>& sfxList() const { return sfxList_; }
  // The pool as a stack: the back is its top.
  const std::vector<std::shared_ptr<AudioAsset>>& pool() const { return pool_; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<AudioAsset> Take();
  void ApplyMusic();
  void ApplySound();

  std::vector<std::shared_ptr<AudioAsset>> bgmList_, sfxList_, pool_;
  float totalVolume_ = 1, musicVolume_ = 1, sfxVolume_ = 1;
  bool isMusicOn_ = false, isSoundOn_ = false;
};

}  // namespace hearth
