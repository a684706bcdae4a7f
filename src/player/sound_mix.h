// How loud each of the game's sound effects is played, and how far it carries. One table, so
// that the levels stay balanced against each other: the blast is the loudest thing in the game
// and carries across the loaded world, footsteps sit under placing and breaking, and the clicks
// of the interface are quiet. Every volume is multiplied by the player's sound level on the way
// out (Audio::SetSoundLevel); the reference distance is where a sound starts to fade (it is
// heard at full volume nearer than that, then at reference / distance).
#pragma once

namespace SoundMix {

struct Level {
  float volume;
  float referenceDistance;
};

// Placing and breaking a block (the block type's dig clip, at the block).
constexpr Level BLOCK{0.8f, 1.0f};
// Footsteps, landings and the jump, at the feet.
constexpr Level STEP{0.8f, 1.0f};
constexpr Level LANDING{0.9f, 1.0f};
constexpr Level JUMP{0.7f, 1.0f};
// A placement refused because the block would trap the player.
constexpr Level REFUSED{0.7f, 1.0f};
// Bone meal taking (or failing to take) on grass.
constexpr Level BONE_MEAL{0.8f, 1.0f};
// A TNT blast: full volume within a dozen blocks, still clearly heard forty blocks away.
constexpr Level EXPLOSION{1.0f, 12.0f};
// The fuse of a flying TNT.
constexpr Level FUSE{0.8f, 2.0f};
// Buttons of the menus, the hotbar and the panel; not placed in the world.
constexpr float UI_CLICK_VOLUME = 0.5f;

}  // namespace SoundMix
