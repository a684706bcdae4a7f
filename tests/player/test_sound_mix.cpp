// The balance of the effects as heard: each shipped clip's peak, times its volume in the mix,
// times what its distance leaves of it (the device's roll-off model). A blast must be the
// loudest thing the player hears and carry across the loaded world; placing, breaking and
// footsteps must sit close together under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/audio/audio.h"
#include "platform/audio/wav_file.h"
#include "player/sound_mix.h"

namespace {

double PeakOf(const std::string& clip) {
  const auto wav = WavFile::Read(std::filesystem::path(BLOCKGAME_TEST_ASSETS) / "Sounds" / (clip + ".wav"));
  if (!wav) return 0;
  int peak = 0;
  for (int16_t s : wav->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak / 32768.0;
}

// Decibels of the clip's peak as heard `distance` away with `level`.
double HeardPeakDb(const std::string& clip, SoundMix::Level level, float distance) {
  const double gain = level.volume * Audio::DistanceGain(distance, level.referenceDistance, 500, 1);
  return 20 * std::log10(PeakOf(clip) * gain);
}

}  // namespace

TEST(SoundMixTest, TheBlastIsLoudestAndCarriesWhileEverydaySoundsStayTogether) {
  // A block placed at arm's length is about two blocks from the ears; the feet are 1.6 below.
  const double place = HeardPeakDb("dig_stone", SoundMix::BLOCK, 2);
  const double dig = HeardPeakDb("dig_grass", SoundMix::BLOCK, 2);
  const double step = HeardPeakDb("step_stone_1", SoundMix::STEP, 1.6f);
  const double jump = HeardPeakDb("jump", SoundMix::JUMP, 1.6f);
  const double refused = HeardPeakDb("place_refused", SoundMix::REFUSED, 1.6f);
  const double boneMeal = HeardPeakDb("bone_meal", SoundMix::BONE_MEAL, 3);
  const double click = 20 * std::log10(PeakOf("ui_click") * SoundMix::UI_CLICK_VOLUME);
  struct Case {
    const char* what;
    double heard;
    double atLeast, atMost;  // relative to placing a block
  };
  const Case cases[] = {
      {"a blast 10 blocks away", HeardPeakDb("explosion", SoundMix::EXPLOSION, 10), 6, 12},
      {"a blast 40 blocks away, still heard", HeardPeakDb("explosion", SoundMix::EXPLOSION, 40), -6, 6},
      {"breaking", dig, -4, 4},
      {"a footstep", step, -8, 0},
      {"a jump", jump, -10, 0},
      {"a refused placement", refused, -6, 2},
      {"bone meal", boneMeal, -8, 2},
      {"a button", click, -14, -2},
  };
  for (const Case& c : cases) {
    EXPECT_GE(c.heard - place, c.atLeast) << c.what << ": " << c.heard << " dB against " << place << " dB";
    EXPECT_LE(c.heard - place, c.atMost) << c.what << ": " << c.heard << " dB against " << place << " dB";
  }
  // Nothing the player does near by goes past full scale on its own.
  EXPECT_LT(HeardPeakDb("explosion", SoundMix::EXPLOSION, 1), 0.0);
}

TEST(SoundMixTest, RollOffFollowsTheDevicesClampedInverseDistance) {
  struct Case {
    float distance, reference, max, rolloff, gain;
  };
  const Case cases[] = {
      {0.5f, 1, 500, 1, 1},          {1, 1, 500, 1, 1},  {2, 1, 500, 1, 0.5f}, {40, 12, 500, 1, 0.3f},
      {1000, 1, 500, 1, 1.0f / 500}, {10, 1, 500, 0, 1}, {3, 1, 500, 2, 0.2f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Audio::DistanceGain(c.distance, c.reference, c.max, c.rolloff), c.gain, 1e-6f) << c.distance;
}
