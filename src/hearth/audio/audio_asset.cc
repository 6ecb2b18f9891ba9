/*
 * Plays one named clip at a time through an audio source on a game object of its own. SetAssetName
 * starts an asynchronous load, and OnLoaded hands the clip to the source and plays it. Requests
 * stay held, replaced ones included, until Unload gives them back. Without an engine there is no
 * source, and the playback calls do nothing audible.
 */
#include "hearth/audio/audio_asset.h"

#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "kiln/audio/audio_source.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"

namespace hearth {

std::shared_ptr<AudioAsset> AudioAsset::Create(kiln::GameObject* parent) {
  std::shared_ptr<AudioAsset> player(new AudioAsset());
  if (kiln::Engine* engine = Runtime::Current().engine()) {
    kiln::GameObject* go = engine->CreateGameObject("");
    if (parent) go->transform()->SetParent(parent->transform(), false);
    player->go_ = go;
    player->audioSource_ = go->AddComponent<kiln::AudioSource>();
  }
  return player;
}

AudioAsset::~AudioAsset() = default;

void AudioAsset::SetAssetName(const std::string& name) {
  if (name.empty() || name == assetName_) return;
  assetName_ = name;
  // The old request is kept with its listener id, since Unload needs both to detach from it and
  // give it back.
  if (request_) replaced_.push_back({std::move(request_), listener_});
  listener_ = 0;
  request_ = resfw::Assets::LoadAsset(AudioRootPath + name + ".ogg", kiln::AssetType::AudioClip,
                                      true, resfw::LOADPRIORITY_NORMAL);
  if (!request_) return;
  // A weak pointer keeps the request's listener from prolonging the player's life; once the player
  // is gone, the callback does nothing.
  std::weak_ptr<AudioAsset> self = weak_from_this();
  listener_ = request_->AddListener([self](resfw::AssetRequest& r) {
    if (auto player = self.lock()) player->OnLoaded(r);
  });
}

void AudioAsset::OnLoaded(resfw::AssetRequest& request) {
  if (kiln::GameObject* go = go_.get()) go->SetName(assetName_);
  kiln::AudioSource* source = audioSource_.get();
  if (!source) return;
  std::shared_ptr<kiln::AudioClip> clip;
  if (request.error().empty()) clip = std::dynamic_pointer_cast<kiln::AudioClip>(request.asset);
  source->SetClip(std::move(clip));
  // Uses the delay remembered by a Play call made before the clip arrived. After a failed load the
  // clip is null, so this call starts nothing.
  Play(delay_);
}

float AudioAsset::Volume() const {
  kiln::AudioSource* source = audioSource_.get();
  return source ? source->volume() : defaultVolume_ * volume_;
}

// The value is a factor on the default volume: default 0.5 and value 0.8 send 0.4 to the source.
// Volume() reports that product, so passing its result back here would apply the default twice.
void AudioAsset::SetVolume(float value) {
  volume_ = value;
  if (kiln::AudioSource* source = audioSource_.get()) source->SetVolume(defaultVolume_ * value);
}

void AudioAsset::SetDefaultVolume(float value) {
  defaultVolume_ = value;
  SetVolume(volume_);
}

void AudioAsset::Play(float delay) {
  kiln::AudioSource* source = audioSource_.get();
  if (source && source->clip()) {
    source->Stop();
    source->PlayDelayed(delay);
  } else {
    delay_ = delay;
  }
}

void AudioAsset::Pause() {
  if (kiln::AudioSource* source = audioSource_.get()) source->Pause();
}

void AudioAsset::Stop() {
  if (kiln::AudioSource* source = audioSource_.get()) source->Stop();
}

void AudioAsset::ResetData() {
  Stop();
  // SetAssetName ignores an unchanged name, so clearing it lets the same clip be loaded again.
  assetName_.clear();
  if (kiln::AudioSource* source = audioSource_.get()) source->SetPitch(1);
  Unload();
}

void AudioAsset::Unload() {
  // The listeners go first: a request shared with another player may still complete, and a
  // player that gave it back must not start playing then.
  for (auto& [request, listener] : replaced_) {
    request->RemoveListener(listener);
    resfw::Assets::UnloadAsset(request);
  }
  replaced_.clear();
  if (request_) {
    // Exchanging both fields for empty values means a second Unload does not give the request back
    // twice.
    request_->RemoveListener(std::exchange(listener_, 0));
    resfw::Assets::UnloadAsset(std::exchange(request_, nullptr));
  }
  if (kiln::AudioSource* source = audioSource_.get()) source->SetClip(nullptr);
}

}  // namespace hearth
