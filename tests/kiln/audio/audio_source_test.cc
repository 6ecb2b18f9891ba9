/*
 * Plays clips through a loopback mixer and asserts on the 16-bit samples that come out as well as
 * on the source's own state. The fixture's sink appends the rendered blocks to out_, and advancing
 * engine frames is what makes the mixer render. Time and samples therefore line up: second t of a
 * test lies at sample frame t * 48000. The tests configure a source, play it, advance time and
 * then inspect stretches that are already rendered.
 */
#include "kiln/audio/audio_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kiln/audio/audio_mixer.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine_fixture.h"

namespace kiln {
namespace {

constexpr int kRate = 48000;

// A mono clip of one constant level, so every rendered sample of it shows its gain.
std::shared_ptr<AudioClip> Level(float level, double seconds, int rate = kRate) {
  return std::make_shared<AudioClip>("level", 1, rate,
                                     std::vector<float>(size_t(seconds * rate), level));
}

class AudioSourceTest : public testing::EngineTest {
 protected:
  AudioSourceTest() {
    std::string error;
    mixer_ =
        AudioMixer::Create(engine_, {.output = AudioOutput::Loopback, .sampleRate = kRate}, error);
    // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does not
    // allow that.
    EXPECT_TRUE(mixer_) << error;
    mixer_->SetSink(
        [this](std::span<const std::int16_t> s) { out_.insert(out_.end(), s.begin(), s.end()); });
    source_ = engine_.CreateGameObject("Speaker")->AddComponent<AudioSource>();
  }
  // Frames of 1/50 s: 960 sample frames each.
  void Seconds(double s) {
    // Rounded, since a product such as 0.58 * 50 lands just below 29 and truncation would drop a
    // frame.
    for (int i = 0, n = int(std::lround(s * 50)); i < n; ++i) Frame(0.02);
  }
  // The left channel's sample at sample frame `frame`.
  int At(std::int64_t frame) const { return out_.at(size_t(frame) * 2); }
  // The first sample frame at or after `from` that is not silent; -1 when none.
  std::int64_t FirstSound(std::int64_t from = 0) const {
    for (std::int64_t f = from; f < std::int64_t(out_.size() / 2); ++f)
      if (std::abs(At(f)) > 8) return f;
    return -1;
  }
  // No sample at all: the mix is not dithered.
  bool SilentBetween(double a, double b) const {
    // Both channels must be exactly zero, which is stricter than the threshold of 8 in FirstSound.
    // The range is half open, so b may equal the time rendered so far.
    for (auto f = std::int64_t(a * kRate); f < std::int64_t(b * kRate); ++f)
      if (out_.at(size_t(f) * 2) != 0 || out_.at(size_t(f) * 2 + 1) != 0) return false;
    return true;
  }

  std::unique_ptr<AudioMixer> mixer_;
  std::vector<std::int16_t> out_;
  // Not owned: the component belongs to a game object created by the engine.
  AudioSource* source_;
};

TEST_F(AudioSourceTest, TheLoopbackRendersExactlyTheTimeTheFramesAdvanced) {
  Seconds(0.5);
  Frame(1.0 / 3);  // one long frame is rendered whole, in pieces
  // 0.5 s gives 24000 sample frames and the long frame 16000, so 40000 in total and twice that
  // many samples in out_.
  EXPECT_EQ(mixer_->renderedFrames(), std::lround((0.5 + 1.0 / 3) * kRate));
  EXPECT_EQ(out_.size(), size_t(mixer_->renderedFrames()) * 2);
  EXPECT_EQ(FirstSound(), -1);
}

TEST_F(AudioSourceTest, ADelayedPlayStartsOnItsSampleAndPlaysTheClipOnce) {
  source_->SetClip(Level(0.5f, 0.5));
  Seconds(0.1);
  source_->PlayDelayed(0.25f);
  EXPECT_TRUE(source_->isPlaying());  // waiting counts as playing
  Seconds(0.2);
  EXPECT_TRUE(source_->isPlaying());
  Seconds(0.8);
  EXPECT_FALSE(source_->isPlaying());
  // Play was asked for at 0.1 s with a delay of 0.25 s, so sound is due at 0.35 s, sample frame
  // 16800. The half-second clip then ends at 0.85 s, which is why the last silent stretch starts
  // at 0.9 s.
  const std::int64_t start = std::lround(0.35 * kRate);
  const std::int64_t first = FirstSound();
  EXPECT_GE(first, start);
  EXPECT_LE(first, start + 64);  // OpenAL ramps a new source's gain in over a few samples
  EXPECT_TRUE(SilentBetween(0, 0.35));
  EXPECT_FALSE(SilentBetween(0.4, 0.8));
  EXPECT_TRUE(SilentBetween(0.9, 1.1));
}

TEST_F(AudioSourceTest, VolumeScalesTheOutputAndMuteSilencesItWithoutLosingTheVolume) {
  source_->SetClip(Level(0.5f, 2));
  source_->SetLoop(true);
  source_->Play();
  Seconds(0.2);
  // Each level is read in the middle of its 0.2 s stretch, away from the gain ramps at the edges.
  // The clip is constant, so one sample is enough to show the gain.
  const int full = std::abs(At(std::lround(0.15 * kRate)));
  source_->SetVolume(0.5f);
  Seconds(0.2);
  const int half = std::abs(At(std::lround(0.35 * kRate)));
  source_->SetMute(true);
  Seconds(0.2);
  source_->SetMute(false);
  Seconds(0.2);
  EXPECT_GT(full, 1000);
  EXPECT_NEAR(double(half) / full, 0.5, 0.02);
  // Mute lasts from 0.4 s to 0.6 s; the check starts 0.05 s late to let the gain settle at zero.
  EXPECT_TRUE(SilentBetween(0.45, 0.6));
  EXPECT_NEAR(std::abs(At(std::lround(0.75 * kRate))), half, 2);
  EXPECT_FLOAT_EQ(source_->volume(), 0.5f);
  // Volume is clamped to 1, so 3 does not amplify.
  source_->SetVolume(3);
  EXPECT_FLOAT_EQ(source_->volume(), 1);
}

TEST_F(AudioSourceTest, PauseHoldsThePositionStopRewindsAndTimeFollowsTheMix) {
  source_->SetClip(Level(0.5f, 2));
  source_->Play();
  Seconds(0.5);
  // The tolerance of 0.03 s is one and a half engine frames.
  EXPECT_NEAR(source_->time(), 0.5, 0.03);
  source_->Pause();
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_TRUE(source_->isPaused());
  Seconds(0.5);
  EXPECT_NEAR(source_->time(), 0.5, 0.03);
  EXPECT_TRUE(SilentBetween(0.55, 1.0));
  source_->UnPause();
  Seconds(0.3);
  EXPECT_NEAR(source_->time(), 0.8, 0.03);
  // Seeking while playing takes effect at once: 1.5 s plus 0.2 s of playback gives 1.7 s.
  source_->SetTime(1.5f);
  Seconds(0.2);
  EXPECT_NEAR(source_->time(), 1.7, 0.03);
  source_->Stop();
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_FLOAT_EQ(source_->time(), 0);
  // Play starts over; a position set while the start is pending is where it starts.
  source_->PlayDelayed(0.1f);
  // Of the 0.3 s that follow, 0.1 s is delay and 0.2 s is playback, so the position ends at 1.0 +
  // 0.2 = 1.2 s.
  source_->SetTime(1.0f);
  Seconds(0.3);
  EXPECT_NEAR(source_->time(), 1.2, 0.03);
  // Play on a source that is already playing restarts it from zero; without the restart the
  // position would be near 1.3 s.
  source_->Play();
  Seconds(0.1);
  EXPECT_NEAR(source_->time(), 0.1, 0.03);
}

TEST_F(AudioSourceTest, PausingAPendingStartKeepsWhatIsLeftOfTheDelay) {
  source_->SetClip(Level(0.5f, 1));
  source_->PlayDelayed(0.5f);
  Seconds(0.2);
  source_->Pause();
  Seconds(1.0);  // 0.3 s of delay left
  source_->UnPause();
  Seconds(0.5);
  const std::int64_t first = FirstSound();
  // 0.2 s of the delay, 1.0 s paused and the remaining 0.3 s put the start at 1.5 s. Had the delay
  // kept running during the pause, sound would begin by 1.2 s; had it started afresh, at 1.7 s.
  EXPECT_GE(first, std::lround(1.5 * kRate));
  EXPECT_LE(first, std::lround(1.5 * kRate) + 64);
  // Stop cancels a pending start.
  source_->PlayDelayed(0.1f);
  source_->Stop();
  // The earlier clip was still sounding when Stop was called, so the search begins 4800 sample
  // frames (0.1 s) later, exactly where the cancelled start would have been heard.
  const size_t before = out_.size();
  Seconds(0.5);
  EXPECT_EQ(FirstSound(std::int64_t(before / 2) + 4800), -1);
}

TEST_F(AudioSourceTest, PitchTwoPlaysTheClipInHalfTheTime) {
  source_->SetClip(Level(0.5f, 1));
  source_->SetPitch(2);
  source_->Play();
  Seconds(0.4);
  EXPECT_TRUE(source_->isPlaying());
  Seconds(0.2);
  EXPECT_FALSE(source_->isPlaying());
  // At double pitch the one-second clip lasts 0.5 s, so the two stretches lie on either side of
  // that point.
  EXPECT_FALSE(SilentBetween(0.4, 0.48));
  EXPECT_TRUE(SilentBetween(0.52, 0.6));
}

TEST_F(AudioSourceTest, ClipsAtOtherRatesAndStereoClipsPlayForTheirOwnLength) {
  // 11025 sample frames of two channels at 22050 Hz last 0.5 s. Taken as 48000 Hz data they would
  // run out after about 0.23 s, and isPlaying at 0.4 s would fail.
  auto stereo = std::make_shared<AudioClip>("stereo", 2, 22050,
                                            std::vector<float>(size_t(22050 * 0.5) * 2, 0.25f));
  source_->SetClip(stereo);
  source_->Play();
  Seconds(0.4);
  EXPECT_TRUE(source_->isPlaying());
  Seconds(0.2);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_FALSE(SilentBetween(0.1, 0.45));
  EXPECT_TRUE(SilentBetween(0.52, 0.6));
}

TEST_F(AudioSourceTest, SourcesWithoutAMixerAreSilentAndOutliveTheMixer) {
  source_->SetClip(Level(0.5f, 1));
  source_->Play();
  // The mixer goes first while its source is still playing. From here on Play has nothing to play
  // on, so the source reports neither playing nor a moving position.
  mixer_.reset();  // the playing source gives its OpenAL source back
  EXPECT_FALSE(source_->isPlaying());
  source_->Play();
  Seconds(0.1);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_FLOAT_EQ(source_->time(), 0);
  // A source made while there is no mixer keeps its settings for a mixer made later.
  source_->SetVolume(0.25f);
  std::string error;
  // Made with default options and no sink, so out_ receives nothing from it and the checks read
  // the source's state instead.
  mixer_ = AudioMixer::Create(engine_, {}, error);
  ASSERT_TRUE(mixer_) << error;
  source_->Play();
  Frame(0.02);
  EXPECT_TRUE(source_->isPlaying());
  EXPECT_FLOAT_EQ(source_->volume(), 0.25f);
}

TEST_F(AudioSourceTest, ManySourcesMixAndADestroyedOneFallsSilent) {
  // Four sources at 0.1 add up to 0.4, well below full scale, so the sum is not clipped and the
  // ratio of 4 to 1 can be measured.
  auto clip = Level(0.1f, 2);
  std::vector<AudioSource*> sources{source_};
  for (int i = 0; i < 3; ++i)
    sources.push_back(engine_.CreateGameObject("More")->AddComponent<AudioSource>());
  for (AudioSource* s : sources) {
    s->SetClip(clip);
    s->Play();
  }
  Seconds(0.2);
  const int four = std::abs(At(std::lround(0.15 * kRate)));
  // Starts at 1 to keep source_, the one voice left for the second reading.
  for (int i = 1; i < 4; ++i) engine_.Destroy(sources[size_t(i)]->gameObject());
  Seconds(0.2);
  const int one = std::abs(At(std::lround(0.35 * kRate)));
  EXPECT_NEAR(double(four) / one, 4, 0.1);
}

}  // namespace
}  // namespace kiln
