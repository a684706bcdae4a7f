// Recipes of the game's sound effects and music. Each returns samples in -1..1 at its rate.
#pragma once

#include <string>

#include "sound_synth.h"

struct Sound {
  Synth::Buffer samples;  // mono, or the left channel of a stereo sound
  Synth::Buffer right;    // empty for a mono sound
  int rate = 44100;
};

namespace SoundRecipes {
constexpr int EFFECT_RATE = 44100;
constexpr int MUSIC_RATE = 22050;  // soft, low-passed music: half the rate keeps minutes of it small

// "dig_<family>" or "step_<family>_<n>" for the block families; false for an unknown family.
bool Block(const std::string& family, bool dig, int variant, Sound& out);
// splash, land_small, land_large, fall_wind, tnt_fuse, explosion, pearl_throw, pearl_hit,
// teleport, ui_click, jump, bone_meal, place_refused; false for an unknown name.
bool Effect(const std::string& name, Sound& out);
// "title" or "game" pieces, numbered from 1: stereo, a few minutes each.
bool Music(const std::string& kind, int number, Sound& out);
}  // namespace SoundRecipes
