/*
 * Keeps the players in one list per channel and moves them between those lists and one shared
 * pool. A player is taken from the pool or created, given its channel's volume and listed; Recycle
 * resets the listed players and returns them. The volume setters clamp, push the channel's volume
 * to its listed players and then recompute the switch, whose change mutes or unmutes their
 * sources.
 */
#include "hearth/audio/audio_manager.h"

#include <algorithm>

#include "hearth/audio/audio_asset.h"
#include "hearth/runtime/runtime.h"
#include "kiln/audio/audio_source.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct AudioManagerState {
  kiln::Weak<AudioManager> current;
};

void MuteAll(const std::vector<std::shared_ptr<AudioAsset>>& players, bool mute) {
  for (const auto& p : players)
    if (kiln::AudioSource* s = p->audioSource()) s->SetMute(mute);
}

}  // namespace

AudioManager* AudioManager::Current() {
  return Runtime::Current().State<AudioManagerState>().current.get();
}

void AudioManager::Awake() {
  Runtime::Current().State<AudioManagerState>().current = this;
  kiln::KeyValueStore& prefs = engine().prefs();
  // Each through its setter, in this order: the volumes decide the switches in the end.
  SetIsMusicOn(prefs.GetInt("IsMusicOn", 1) == 1);
  SetIsSoundOn(prefs.GetInt("IsSoundOn", 1) == 1);
  SetMusicVolume(prefs.GetFloat("MusicVolume", musicVolume_));
  SetTotalVolume(prefs.GetFloat("TotalVolume", totalVolume_));
  SetMusicVolume(prefs.GetFloat("MusicVolume", musicVolume_));
  SetSFXVolume(prefs.GetFloat("SFXVolume", sfxVolume_));
}

void AudioManager::OnDestroy() {
  auto& current = Runtime::Current().State<AudioManagerState>().current;
  // A newer manager may already have replaced this one in the state; its entry must survive the
  // destruction of the older one.
  if (current.get() == this) current.reset();
}

void AudioManager::SetIsMusicOn(bool on) {
  if (on == isMusicOn_) return;
  isMusicOn_ = on;
  MuteAll(bgmList_, !on);
}

void AudioManager::SetIsSoundOn(bool on) {
  if (on == isSoundOn_) return;
  isSoundOn_ = on;
  MuteAll(sfxList_, !on);
}

void AudioManager::SetTotalVolume(float value) {
  totalVolume_ = std::clamp(value, 0.f, 1.f);
  ApplyMusic();
  ApplySound();
}

void AudioManager::SetMusicVolume(float value) {
  musicVolume_ = std::clamp(value, 0.f, 1.f);
  ApplyMusic();
}

void AudioManager::SetSFXVolume(float value) {
  sfxVolume_ = std::clamp(value, 0.f, 1.f);
  ApplySound();
}

// The switch follows from the product: total 0.5 and music 0.008 give 0.004, not above 0.005, so
// the channel is muted; music 0.02 gives 0.01 and turns it on.
void AudioManager::ApplyMusic() {
  for (const auto& p : bgmList_) p->SetVolume(musicVolume_);
  SetIsMusicOn(totalVolume_ * musicVolume_ > kSwitchThreshold);
}

void AudioManager::ApplySound() {
  for (const auto& p : sfxList_) p->SetVolume(sfxVolume_);
  SetIsSoundOn(totalVolume_ * sfxVolume_ > kSwitchThreshold);
}

// Both channels draw from the same pool, so a former effect player can come back as music; the
// caller sets the volume and lists it.
std::shared_ptr<AudioAsset> AudioManager::Take() {
  if (pool_.empty()) return AudioAsset::Create(gameObject());
  auto player = std::move(pool_.back());
  pool_.pop_back();
  return player;
}

std::shared_ptr<AudioAsset> AudioManager::CreateMusic() {
  auto player = Take();
  player->SetVolume(musicVolume_);
  bgmList_.push_back(player);
  return player;
}

std::shared_ptr<AudioAsset> AudioManager::CreateSFX() {
  auto player = Take();
  player->SetVolume(sfxVolume_);
  sfxList_.push_back(player);
  return player;
}

void AudioManager::Recycle() {
  for (auto& p : bgmList_) {
    p->ResetData();
    pool_.push_back(p);
  }
  bgmList_.clear();
  for (auto& p : sfxList_) {
    p->ResetData();
    pool_.push_back(p);
  }
  sfxList_.clear();
}

}  // namespace hearth
