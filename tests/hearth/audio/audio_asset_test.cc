// Players: volumes, the load-then-play rule, names loaded once, pending loads, unloading.

#include "hearth/audio/audio_asset.h"

#include "hearth/audio/audio_fixture.h"

namespace hearth::test {
namespace {

class AudioAssetTest : public AudioTest {};

// The stored volume and the default volume stay two separate factors, so each setter recomputes
// the product: 0.5 × 1 = 0.5 at first, then 0.5 × 0.8 = 0.4, then 0.25 × 0.8 = 0.2. Writing the
// product back over either factor would break the last step.
TEST_F(AudioAssetTest, TheSourcePlaysAtDefaultVolumeTimesVolume) {
  auto p = Manager().CreateSFX();
  p->SetDefaultVolume(0.5f);
  EXPECT_FLOAT_EQ(p->Volume(), 0.5f);
  p->SetVolume(0.8f);
  EXPECT_FLOAT_EQ(p->Volume(), 0.4f);
  EXPECT_FLOAT_EQ(p->audioSource()->volume(), 0.4f);
  p->SetDefaultVolume(0.25f);  // the stored volume applies again
  EXPECT_FLOAT_EQ(p->Volume(), 0.2f);
}

TEST_F(AudioAssetTest, PlayBeforeTheClipArrivesStartsThatDelayAfterItDoes) {
  auto p = Manager().CreateMusic();
  p->SetAssetName("Theme");
  p->Play(2);
  // Without a clip, Play has nothing to schedule; it only keeps the delay until the load
  // completes.
  EXPECT_FALSE(p->audioSource()->isPlaying());
  EXPECT_FLOAT_EQ(p->delay(), 2);
  FramesUntil([&] { return p->audioSource()->clip() != nullptr; });
  ASSERT_EQ(ClipName(*p), "Theme");
  EXPECT_EQ(p->go()->name(), "Theme");
  const double arrived = mixer_->Now();
  // The two seconds count from the clip's arrival, not from the call to Play, so load time never
  // eats into the delay.
  EXPECT_NEAR(mixer_->ScheduledAt(*p->audioSource()), arrived + 2, 1e-6);
  while (mixer_->Now() < arrived + 2.25) Frame(1.0 / 32);
  EXPECT_TRUE(p->audioSource()->isPlaying());
  // FirstSound counts from the first sample the mixer rendered, so its index can be compared
  // directly with mixer time × kRate: two seconds of delay are 96,000 frames after the arrival.
  const std::int64_t first = FirstSound();
  EXPECT_GE(first, std::llround((arrived + 2) * kRate));
  // The upper bound leaves 64 frames of slack, about 1.3 ms at 48 kHz, for the quiet start of the
  // decoded sound.
  EXPECT_LE(first, std::llround((arrived + 2) * kRate) + 64);
  // With the clip there, Play starts over after the delay given now.
  p->Play(0.5f);
  EXPECT_NEAR(mixer_->ScheduledAt(*p->audioSource()), mixer_->Now() + 0.5, 1e-6);
  EXPECT_FLOAT_EQ(p->delay(), 2);  // kept only for a clip still to come
}

TEST_F(AudioAssetTest, ANameLoadsOnceUntilResetAndAMissingSoundStaysSilent) {
  auto p = Manager().CreateSFX();
  p->SetAssetName("Click");
  auto first = p->request();
  ASSERT_NE(first, nullptr);
  // Neither the same name again nor an empty name may start a load or take another reference; a
  // second reference would keep the count above zero after ResetData.
  p->SetAssetName("Click");
  p->SetAssetName("");
  EXPECT_EQ(p->request(), first);
  // The local handle does not count here: refCount tracks the players holding the request.
  EXPECT_EQ(first->refCount, 1);
  EXPECT_EQ(p->AssetName(), "Click");
  FramesUntil([&] { return p->audioSource()->isPlaying(); });
  EXPECT_TRUE(p->audioSource()->isPlaying());  // played at once: no delay was given

  p->ResetData();
  EXPECT_EQ(first->refCount, 0);
  EXPECT_EQ(p->audioSource()->clip(), nullptr);
  // ResetData also forgets the name, otherwise this call would be taken for a repeat and load
  // nothing.
  p->SetAssetName("Click");
  ASSERT_NE(p->request(), nullptr);
  EXPECT_EQ(p->request()->refCount, 1);
  FramesUntil([&] { return p->audioSource()->clip() != nullptr; });
  EXPECT_EQ(ClipName(*p), "Click");

  auto missing = Manager().CreateSFX();
  // "Gone" is listed in the manifest but absent from the written bundle, so a request is made and
  // fails while loading.
  missing->SetAssetName("Gone");
  FramesUntil([&] { return missing->request()->isDone(); });
  // Two more frames give the player time to act on the completion, so that silence afterwards
  // means something.
  Frames(2);
  EXPECT_FALSE(missing->request()->error().empty());
  EXPECT_EQ(missing->audioSource()->clip(), nullptr);
  EXPECT_EQ(missing->go()->name(), "Gone");
  EXPECT_FALSE(missing->audioSource()->isPlaying());
}

TEST_F(AudioAssetTest, TwoPendingLoadsBothCompleteAndTheLaterCompletionWins) {
  auto p = Manager().CreateMusic();
  p->SetAssetName("Theme");
  auto theme = p->request();
  p->SetAssetName("Click");
  auto click = p->request();
  ASSERT_NE(theme, click);
  // Waiting for both requests matters: checking after the first completion would not show which
  // clip stays.
  FramesUntil([&] { return theme->isDone() && click->isDone() && p->audioSource()->isPlaying(); });
  EXPECT_TRUE(theme->error().empty());
  EXPECT_EQ(ClipName(*p), "Click");
  EXPECT_EQ(p->go()->name(), "Click");
  // The replaced request is still held at this point, so the player has to remember every request
  // it made, not just the current one.
  EXPECT_TRUE(p->audioSource()->isPlaying());
  // Unload gives back both requests, the replaced one too.
  EXPECT_EQ(theme->refCount, 1);
  p->Unload();
  EXPECT_EQ(theme->refCount, 0);
  EXPECT_EQ(click->refCount, 0);
  EXPECT_EQ(p->request(), nullptr);
}

TEST_F(AudioAssetTest, APlayerResetWhileItsSharedLoadIsPendingStaysSilent) {
  auto a = Manager().CreateSFX();
  auto b = Manager().CreateSFX();
  a->SetAssetName("Click");
  b->SetAssetName("Click");
  ASSERT_EQ(a->request(), b->request());  // one request, held twice
  auto shared = a->request();
  // This gives back one of two references; the load must go on for the other player, and its
  // completion must no longer reach this one.
  a->ResetData();
  FramesUntil([&] { return shared->isDone() && b->audioSource()->isPlaying(); });
  EXPECT_TRUE(b->audioSource()->isPlaying());
  EXPECT_EQ(a->audioSource()->clip(), nullptr);
  EXPECT_FALSE(a->audioSource()->isPlaying());
  EXPECT_EQ(a->go()->name(), "");
}

}  // namespace
}  // namespace hearth::test
