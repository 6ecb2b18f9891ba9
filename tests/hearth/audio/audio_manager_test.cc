// The channels: stored settings, clamping, the 0.005 switch rule, mute by switch, pooling.

#include "hearth/audio/audio_manager.h"

#include <optional>

#include "hearth/audio/audio_button_click_component.h"
#include "hearth/audio/audio_fixture.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/ui/button.h"

namespace hearth::test {
namespace {

class AudioManagerTest : public AudioTest {};

// A fresh manager is built for each row, because the stored values are read when the component is
// created.
TEST_F(AudioManagerTest, StoredSettingsAreReadThroughTheSettersSoTheVolumesDecideTheSwitches) {
  // An empty optional leaves the key out of the store, which differs from storing 0 or false.
  struct Case {
    const char* what;
    std::optional<int> musicOn, soundOn;
    std::optional<float> total, music, sfx;
    float wantTotal, wantMusic, wantSfx;
    bool wantMusicOn, wantSoundOn;
  };
  // A switch is on when total × channel is above 0.005: 1 × 0.004 is off, 0.1 × 0.04 = 0.004 is
  // off, 0.1 × 0.06 = 0.006 is on, and exactly 0.005 is off. In the clamped row 7 becomes 1, -2
  // becomes 0 and 1.5 becomes 1, so music ends at 0 and off.
  const Case cases[] = {
      {"nothing stored", {}, {}, {}, {}, {}, 1, 1, 1, true, true},
      {"music at 0.004 is off", {}, {}, 1.f, 0.004f, {}, 1, 0.004f, 1, false, true},
      {"effects at 0.005 are not above the threshold",
       {},
       {},
       1.f,
       {},
       0.005f,
       1,
       1,
       0.005f,
       true,
       false},
      {"the master volume decides with the channel",
       {},
       {},
       0.1f,
       0.04f,
       0.06f,
       0.1f,
       0.04f,
       0.06f,
       false,
       true},
      {"stored switches off, volumes on: the volumes win", 0, 0, {}, {}, {}, 1, 1, 1, true, true},
      {"stored switches on, volumes off", 1, 1, 0.f, {}, {}, 0, 1, 1, false, false},
      {"clamped", {}, {}, 7.f, -2.f, 1.5f, 1, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kiln::KeyValueStore& prefs = Prefs();
    // The store outlives the manager of the row before, so what that row left has to go first.
    for (const char* key : {"IsMusicOn", "IsSoundOn", "TotalVolume", "MusicVolume", "SFXVolume"})
      prefs.DeleteKey(key);
    if (c.musicOn) prefs.SetInt("IsMusicOn", *c.musicOn);
    if (c.soundOn) prefs.SetInt("IsSoundOn", *c.soundOn);
    if (c.total) prefs.SetFloat("TotalVolume", *c.total);
    if (c.music) prefs.SetFloat("MusicVolume", *c.music);
    if (c.sfx) prefs.SetFloat("SFXVolume", *c.sfx);
    // Manager() would hand back one cached instance for all rows, so the component is created
    // directly.
    kiln::GameObject* go = engine_.CreateGameObject("AudioManager");
    AudioManager* m = go->AddComponent<AudioManager>();
    EXPECT_FLOAT_EQ(m->TotalVolume(), c.wantTotal);
    EXPECT_FLOAT_EQ(m->MusicVolume(), c.wantMusic);
    EXPECT_FLOAT_EQ(m->SFXVolume(), c.wantSfx);
    EXPECT_EQ(m->IsMusicOn(), c.wantMusicOn);
    EXPECT_EQ(m->IsSoundOn(), c.wantSoundOn);
    EXPECT_EQ(AudioManager::Current(), m);
    // Players get the channel's volume as it is.
    EXPECT_FLOAT_EQ(m->CreateMusic()->Volume(), c.wantMusic);
    // The master volume is not multiplied in: with total 0.1 and effects 0.06 the player gets
    // 0.06, not 0.006.
    EXPECT_FLOAT_EQ(m->CreateSFX()->Volume(), c.wantSfx);
    // Destroying at once clears Current() before the next row creates its own manager; the check
    // after the loop relies on it too.
    engine_.DestroyImmediate(go);
  }
  EXPECT_EQ(AudioManager::Current(), nullptr);
}

TEST_F(AudioManagerTest, ChannelVolumesReachEveryPlayerAndTheSwitchMutesOnlyWhenItChanges) {
  AudioManager& m = Manager();
  auto music = m.CreateMusic();
  auto sfx = m.CreateSFX();
  // 1 × 0.004 is below the threshold, so this one call sets the player's volume and also flips the
  // switch, which mutes music players and leaves effects alone.
  m.SetMusicVolume(0.004f);
  EXPECT_FLOAT_EQ(music->Volume(), 0.004f);
  EXPECT_FALSE(m.IsMusicOn());
  EXPECT_TRUE(Muted(*music));
  EXPECT_FALSE(Muted(*sfx));
  // 1 × 0.005 equals the threshold, and the comparison is strict, so the channel goes off.
  m.SetSFXVolume(0.005f);
  EXPECT_FLOAT_EQ(sfx->Volume(), 0.005f);  // the source keeps its volume while off
  EXPECT_FALSE(m.IsSoundOn());
  EXPECT_TRUE(Muted(*sfx));
  // The master volume only switches: 0.5 × 0.02 = 0.01 is on, at the channel's own volume.
  m.SetMusicVolume(0.02f);
  EXPECT_TRUE(m.IsMusicOn());
  EXPECT_FALSE(Muted(*music));
  m.SetTotalVolume(0.5f);
  EXPECT_TRUE(m.IsMusicOn());
  EXPECT_FLOAT_EQ(music->Volume(), 0.02f);
  // 0.2 × 0.02 = 0.004 turns the channel off although its own volume is unchanged.
  m.SetTotalVolume(0.2f);  // 0.004
  EXPECT_FALSE(m.IsMusicOn());
  EXPECT_TRUE(Muted(*music));
  // A player made while its channel is off is not muted until the switch changes.
  auto late = m.CreateMusic();
  EXPECT_FALSE(Muted(*late));
  // The switch is already off through the volumes, so this is no change and the new player keeps
  // sounding. Only a real change, off to on to off as below, walks the players and mutes it.
  m.SetIsMusicOn(false);  // the same value: nothing happens
  EXPECT_FALSE(Muted(*late));
  m.SetIsMusicOn(true);
  EXPECT_FALSE(Muted(*music));
  m.SetIsMusicOn(false);
  EXPECT_TRUE(Muted(*late));
}

TEST_F(AudioManagerTest, RecycleResetsEveryPlayerAndHandsThemOutAgainWithTheNewChannelsVolume) {
  AudioManager& m = Manager();
  // Recycling with empty lists must not put anything into the pool.
  m.Recycle();  // nothing handed out: nothing happens
  EXPECT_TRUE(m.pool().empty());

  auto music = m.CreateMusic();
  auto sfx = m.CreateSFX();
  EXPECT_EQ(music->go()->transform()->parent(), m.transform());
  music->SetAssetName("Theme");
  // A changed pitch lets the test see that Recycle restores source settings and does not merely
  // stop playback.
  music->audioSource()->SetPitch(1.5f);
  FramesUntil([&] { return music->audioSource()->isPlaying(); });
  ASSERT_TRUE(music->audioSource()->isPlaying());
  // Kept so that the request can still be examined after the player has let go of it.
  auto request = music->request();

  m.Recycle();
  EXPECT_TRUE(m.bgmList().empty());
  EXPECT_TRUE(m.sfxList().empty());
  ASSERT_EQ(m.pool().size(), 2u);
  // Players are taken from the back of the pool, so this order decides which one the next Create
  // call gets.
  EXPECT_EQ(m.pool().back(), sfx);  // music first, then effects: an effect is on top
  EXPECT_FALSE(music->audioSource()->isPlaying());
  EXPECT_EQ(music->AssetName(), "");
  EXPECT_FLOAT_EQ(music->audioSource()->pitch(), 1);
  EXPECT_EQ(music->audioSource()->clip(), nullptr);
  EXPECT_EQ(music->request(), nullptr);
  EXPECT_TRUE(request->IsUnused());

  // The volumes change while both players sit in the pool, so the new values can reach them only
  // when they are handed out again.
  m.SetSFXVolume(0.3f);
  m.SetMusicVolume(0.6f);
  // The pool is shared by both channels and works as a stack: the effect player was put in last
  // and comes out first, then the music player.
  auto again = m.CreateSFX();
  EXPECT_EQ(again, sfx);
  EXPECT_FLOAT_EQ(again->Volume(), 0.3f);
  auto music2 = m.CreateMusic();
  EXPECT_EQ(music2, music);  // a former music player now serves music again
  EXPECT_FLOAT_EQ(music2->Volume(), 0.6f);
  EXPECT_TRUE(m.pool().empty());
  // With the pool empty a new player has to be made; handing out one already in use would let two
  // callers share a source.
  auto fresh = m.CreateSFX();
  EXPECT_NE(fresh, sfx);
  EXPECT_NE(fresh, music);
}

TEST_F(AudioManagerTest, TheButtonHookListensToItsButtonAndIsBuiltFromPrefabs) {
  // Both registrations are needed: the prefab names one component type from each, and they are
  // looked up by that name.
  kiln::ComponentRegistry registry;
  RegisterUiComponents(registry);
  RegisterAudioComponents(registry);
  kiln::TreeAsset prefab("Ok", kiln::AssetType::Prefab, R"({"name": "Ok", "components": [
      {"type": "Button"},
      {"type": "AudioButtonClickComponent", "fields": {"audioName": "Click"}}]})");
  kiln::GameObject* root = InstantiateUiPrefab(engine_, registry, prefab, nullptr);
  ASSERT_NE(root, nullptr);
  auto* hook = root->GetComponent<AudioButtonClickComponent>();
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->audioName, "Click");
  EXPECT_TRUE(hook->listening());
  auto* button = root->GetComponent<kiln::Button>();
  // Exactly one listener shows that the hook subscribed once while the prefab was being built,
  // with no call from the test.
  EXPECT_EQ(button->onClick.listenerCount(), 1);
  EXPECT_TRUE(button->Click());  // the handler does nothing, and nothing else happens
  // Without a button there is nothing to listen to.
  auto* lone = engine_.CreateGameObject("Lone")->AddComponent<AudioButtonClickComponent>();
  // The missing button is tolerated: the component exists, stays unsubscribed and keeps an empty
  // name.
  EXPECT_FALSE(lone->listening());
  EXPECT_EQ(lone->audioName, "");
}

}  // namespace
}  // namespace hearth::test
