// The effect templates: short particle bursts that remove themselves when done, each with the
// sound that belongs to it where it has one. Placing, breaking, TNT, the pearl, bone meal and
// water use them.
#pragma once

#include "platform/core/engine.h"
#include "world/block_type.h"

namespace EffectTemplates {
// Chips of a broken block in its type's break-particle colours.
Template BreakBurst(const BlockType* type);
// Fire, smoke and debris of a TNT blast, with the explosion sound.
Template Explosion();
// The swirl where a pearl puts the player down, with the teleport sound.
Template Teleport();
// Green sparkles over grass that bone meal makes grow.
Template Growth();
// Droplets where the player enters water, with the splash sound.
Template Splash();
}  // namespace EffectTemplates
