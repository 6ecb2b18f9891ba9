// The audio classes as scripts reach them.

#include <gtest/gtest.h>

#include "hearth/audio/audio_manager.h"
#include "hearth/script/script_fixture.h"
#include "kiln/audio/audio_mixer.h"
#include "kiln/audio/audio_source.h"

namespace hearth {
namespace {

class ScriptAudioTest : public testing::ScriptTest {};

// The mixer is a local of the test, so it outlives each script run and native check below.
TEST_F(ScriptAudioTest, ScriptsDriveTheManagerItsPlayersAndTheirSources) {
  std::string error;
  auto mixer = kiln::AudioMixer::Create(engine_, {}, error);
  ASSERT_TRUE(mixer) << error;
  // Writing 2 to MusicVolume reads back as 1.0, and an SFXVolume of 0.005 is low enough that
  // IsSoundOn turns false. The music player then plays at 0.5 × 1.0 = 0.5, which its source
  // reports too. The source's game object has an empty name, hence the double space in the
  // expected string.
  auto r = Lua().DoString(R"(
    local m = hearth.AudioManager()
    assert(rawequal(m, hearth.AudioManager()) or m == hearth.AudioManager())
    m.MusicVolume = 2
    m.SFXVolume = 0.005
    local music = m:CreateMusic()
    music.DefaultVolume = 0.5
    local source = music.audioSource
    source.loop = true
    source.pitch = 1.25
    local seen = { m.MusicVolume, tostring(m.IsSoundOn), music.Volume, source.volume,
                   source.pitch, tostring(source.isPlaying), source.gameObject.name }
    m:Recycle()
    m.SFXVolume = 0.25
    local again = m:CreateSFX()
    seen[#seen + 1] = again.Volume
    seen[#seen + 1] = tostring(again.audioSource == source)
    seen[#seen + 1] = again.audioSource.pitch
    local loose = hearth.AudioAsset()
    seen[#seen + 1] = loose.audioSource.transform.parent.gameObject.name
    return table.concat(seen, " ")
  )");
  // The recycled player keeps its DefaultVolume: it plays at 0.5 × the new 0.25.
  EXPECT_EQ(r[0].AsString(), "1.0 false 0.5 0.5 1.25 false  0.125 true 1.0 AudioManager");
  AudioManager* manager = AudioManager::Current();
  ASSERT_NE(manager, nullptr);
  // CreateSFX handed out the recycled music player, its pitch back from 1.25 to 1.0. It is the
  // only entry here, so the loose AudioAsset isn't listed.
  EXPECT_EQ(manager->sfxList().size(), 1u);
  auto bad = Lua().DoString("return pcall(function() hearth.AudioManager().Volume = 1 end)");
  EXPECT_FALSE(bad[0].AsBool());
}

}  // namespace
}  // namespace hearth
