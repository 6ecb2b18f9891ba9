#pragma once
// One audio player handed out by the AudioManager: an engine object (a child of the manager's
// object) with an audio source, and the clip it loads by name through the asset registry. It
// starts playing as soon as its clip arrives, after the last delay given to Play. Players are
// shared between the manager's lists, its pool and the scripts that hold them; they are never
// destroyed while the manager's object lives. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {
class AudioSource;
class GameObject;
}  // namespace kiln

namespace hearth {

namespace resfw {
class AssetRequest;
}

class AudioAsset : public std::enable_shared_from_this<AudioAsset> {
 public:
  static constexpr const char* AudioRootPath = "Assets/ArtResources/Audio/";

  // A player whose object is a child of `parent` (a root object when null).
  static std::shared_ptr<AudioAsset> Create(kiln::GameObject* parent);
  ~AudioAsset();
  AudioAsset(const AudioAsset&) = delete;
  AudioAsset& operator=(const AudioAsset&) = delete;

  // The sound's name without folder and extension. Setting a new, non-empty name loads
  // AudioRootPath + name + ".ogg" asynchronously; an empty or unchanged name does nothing.
  const std::string& AssetName() const { return assetName_; }
  void SetAssetName(const std::string& name);
  // The source's current volume; setting it plays at DefaultVolume × value.
  float Volume() const;
  void SetVolume(float value);
  float DefaultVolume() const { return defaultVolume_; }
  void SetDefaultVolume(float value);
  kiln::AudioSource* audioSource() const { return audioSource_.get(); }
  // Another source to play through (the player's own object keeps its source).
  void SetAudioSource(kiln::AudioSource* source) { audioSource_ = source; }
  kiln::GameObject* go() const { return go_.get(); }
  float delay() const { return delay_; }
  const std::shared_ptr<resfw::AssetRequest>& request() const { return request_; }

  // With a clip: from the start after `delay` seconds; without: the delay is kept for when
  // the clip arrives.
  void Play(float delay);
  void Pause();
  void Stop();
  // Stop, forget the name (nothing is loaded), pitch 1, Unload.
  void ResetData();
  // Gives back the clip's requests and takes the clip off the source.
  void Unload();

 private:
  AudioAsset() = default;
  void OnLoaded(resfw::AssetRequest& request);

  struct Load {
    std::shared_ptr<resfw::AssetRequest> request;
    std::uint64_t listener = 0;
  };
  std::shared_ptr<resfw::AssetRequest> request_;
  std::uint64_t listener_ = 0;
  // Requests of names replaced while they loaded: their completions still play, and Unload
  // gives them back with the current one so no clip stays referenced.
  std::vector<Load> replaced_;
  kiln::Weak<kiln::GameObject> go_;
  kiln::Weak<kiln::AudioSource> audioSource_;
  float defaultVolume_ = 1;
  float volume_ = 1;
  std::string assetName_;
  float delay_ = 0;
};

}  // namespace hearth
