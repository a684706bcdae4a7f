// The music player on its own object: picks, pauses, the fade between pieces and the music level.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "ui/music_player.h"

namespace {

constexpr float DT = 0.1f;

std::shared_ptr<AudioClip> Piece(float seconds, float freq) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * 22050) * 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(8000 * std::sin(6.2831853f * freq * static_cast<float>(i / 2) / 22050));
  return AudioClip::FromSamples("piece", s, 2, 22050);
}

class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Audio::UseSilentOutput(); }
  void TearDown() override { Audio::Get().SetMusicLevel(1); }

  MusicPlayer* Make(std::vector<std::shared_ptr<AudioClip>> clips, float minDur, float maxDur) {
    SceneObject* o = engine.CreateObject("Game Music");
    MusicPlayer* m = o->AddComponent<MusicPlayer>();
    m->random = random;
    m->clips = std::move(clips);
    m->minDur = minDur;
    m->maxDur = maxDur;
    return m;
  }
  AudioSource* SourceOf(MusicPlayer* m) { return m->Object().GetComponent<AudioSource>(); }

  Engine engine;
  std::shared_ptr<Random> random = std::make_shared<Random>(7);  // the picks of every player made here
};

TEST_F(MusicPlayerTest, EqualBoundsPickAtAFixedIntervalAndFadeThePieceStillPlaying) {
  if (!Audio::Get().Available()) GTEST_SKIP() << "no audio output";
  // Pieces much longer than the interval: every pick finds one playing.
  MusicPlayer* m = Make({Piece(20, 220), Piece(20, 330)}, 3, 3);
  engine.Frame(DT);
  AudioSource* source = SourceOf(m);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->category, AudioCategory::Music);
  EXPECT_FALSE(source->spatial);

  // A pick shows as the start of the fade of the piece that is playing.
  std::vector<double> fadeStarts;
  float lastVolume = source->volume;
  for (int i = 0; i < 75; ++i) {
    engine.Frame(DT);
    if (source->volume < 1 && lastVolume >= 1) fadeStarts.push_back(engine.Time().time);
    lastVolume = source->volume;
    // Between fades the music is always on.
    EXPECT_TRUE(source->IsPlaying()) << engine.Time().time;
  }
  ASSERT_EQ(fadeStarts.size(), 2u);
  EXPECT_NEAR(fadeStarts[0], 3.0, 0.35);
  EXPECT_NEAR(fadeStarts[1], 6.0, 0.45);
  EXPECT_NEAR(fadeStarts[1] - fadeStarts[0], 3.0, 0.25);
  // The fade ends with the new pick at full volume.
  EXPECT_FLOAT_EQ(source->volume, 1.0f);
}

TEST_F(MusicPlayerTest, PlaysAtTheMusicLevelFromTheFirstPieceAndFollowsItInTheSameFrame) {
  if (!Audio::Get().Available()) GTEST_SKIP() << "no audio output";
  Audio::Get().SetMusicLevel(0.3f);
  MusicPlayer* m = Make({Piece(5, 440)}, 60, 90);
  engine.Frame(DT);
  AudioSource* source = SourceOf(m);
  ASSERT_TRUE(source && source->IsPlaying());
  EXPECT_FLOAT_EQ(source->HeardVolume(), 0.3f);
  // A slider's move: heard before the next frame, and the sound level leaves music alone.
  Audio::Get().SetMusicLevel(0.75f);
  EXPECT_FLOAT_EQ(source->HeardVolume(), 0.75f);
  Audio::Get().SetSoundLevel(0.1f);
  EXPECT_FLOAT_EQ(source->HeardVolume(), 0.75f);
  Audio::Get().SetSoundLevel(1);
}

TEST_F(MusicPlayerTest, WithoutPiecesNothingPlaysAndNothingBreaks) {
  for (float bounds : {0.0f, 2.0f}) {
    MusicPlayer* m = Make({}, bounds, bounds);
    engine.RunFrames(60, DT);
    m->Play();
    AudioSource* source = SourceOf(m);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->clip, nullptr);
  }
}

TEST_F(MusicPlayerTest, EveryPieceGetsPicked) {
  if (!Audio::Get().Available()) GTEST_SKIP() << "no audio output";
  const std::vector<std::shared_ptr<AudioClip>> pieces = {Piece(0.05f, 220), Piece(0.05f, 330), Piece(0.05f, 440)};
  MusicPlayer* m = Make(pieces, 0.5f, 1.0f);
  engine.Frame(DT);
  AudioSource* source = SourceOf(m);
  std::vector<int> picked(pieces.size(), 0);
  const AudioClip* last = nullptr;
  for (int i = 0; i < 400; ++i) {
    engine.Frame(DT);
    if (source->clip.get() != last) {
      last = source->clip.get();
      for (size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k] == source->clip) ++picked[k];
    }
  }
  for (size_t k = 0; k < pieces.size(); ++k) EXPECT_GT(picked[k], 0) << k;
}

}  // namespace
