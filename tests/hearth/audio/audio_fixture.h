/*
 * Prepares audio tests so that sound can be checked sample by sample without a device.
 * Construction writes a bundle with two generated sounds, loads a manifest that names them, brings
 * up the registry and then creates a mixer whose sink appends all output to one buffer. The
 * manager is created on the first call to Manager(), so a test that wants stored settings has to
 * write them through Prefs() before that. Tests then step frames, and compare mixer time with
 * positions in the buffer.
 */
#pragma once
// An asset registry with a bundle of sounds under "Assets/ArtResources/Audio/", a loopback
// mixer that keeps everything it renders, and an AudioManager made on demand from what the
// key-value store holds.

#include <cmath>
#include <cstdlib>

#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/audio/audio_asset.h"
#include "hearth/audio/audio_manager.h"
#include "kiln/audio/audio_mixer.h"
#include "kiln/audio/audio_source.h"
#include "kiln/bundle/test_media.h"

namespace hearth::test {

class AudioTest : public AssetsTest {
 protected:
  static constexpr int kRate = 48000;

  // The order counts: the bundle has to be on disk and the manifest loaded before a test can
  // request a sound by name.
  AudioTest() {
    auto ogg = [](double seconds) {
      // The length is given in sample frames: 0.2 s × 48,000 = 9,600 for "Click".
      auto bytes = kiln::testing::MakeOgg(1, kRate, int(seconds * kRate));
      return std::string(bytes.begin(), bytes.end());
    };
    WriteBundle("audio.kiln3d",
                {{"Assets/ArtResources/Audio/Theme.ogg", kiln::AssetType::AudioClip, ogg(1.0)},
                 {"Assets/ArtResources/Audio/Click.ogg", kiln::AssetType::AudioClip, ogg(0.2)}});
    ManifestBuilder m;
    // "Gone.ogg" is listed here but was not written into the bundle, which gives tests a sound
    // whose name resolves and whose load fails.
    m.Bundle("audio.kiln3d")
        .Asset("Assets/ArtResources/Audio/Theme.ogg", "audio.kiln3d")
        .Asset("Assets/ArtResources/Audio/Click.ogg", "audio.kiln3d")
        .Asset("Assets/ArtResources/Audio/Gone.ogg", "audio.kiln3d");
    resfw::Assets::OnLoadManifest(m.manifest());
    Registry();
    std::string error;
    mixer_ = kiln::AudioMixer::Create(engine_, {.sampleRate = kRate}, error);
    EXPECT_TRUE(mixer_) << error;
    mixer_->SetSink(
        [this](std::span<const std::int16_t> s) { out_.insert(out_.end(), s.begin(), s.end()); });
  }

  // Later calls return the same manager, so settings written to the store after the first call are
  // not read by it.
  AudioManager& Manager() {
    if (!manager_) {
      kiln::GameObject* go = engine_.CreateGameObject("AudioManager");
      engine_.DontDestroyOnLoad(go);
      manager_ = go->AddComponent<AudioManager>();
    }
    return *manager_;
  }
  kiln::KeyValueStore& Prefs() { return engine_.prefs(); }
  static bool Muted(const AudioAsset& p) { return p.audioSource()->mute(); }
  static std::string ClipName(const AudioAsset& p) {
    auto& clip = p.audioSource()->clip();
    return clip ? clip->name() : "<none>";
  }
  // The first sample frame that is not silent; -1 when none.
  std::int64_t FirstSound() const {
    // Samples are interleaved in pairs, so the step of 2 looks at one channel and i / 2 is the
    // frame: i = 9,600 is frame 4,800. Values up to 8 count as silence, which ignores faint coding
    // noise.
    for (size_t i = 0; i < out_.size(); i += 2)
      if (std::abs(out_[i]) > 8) return std::int64_t(i / 2);
    return -1;
  }

  std::unique_ptr<kiln::AudioMixer> mixer_;
  // It is not cleared between frames, so an index in it is a position since the mixer began.
  std::vector<std::int16_t> out_;
  // Not owned: the component belongs to its game object in the engine.
  AudioManager* manager_ = nullptr;
};

}  // namespace hearth::test
