// The templates of the thrown items: the TNT block and the ender pearl.
#pragma once

#include "platform/core/engine.h"

namespace ItemTemplates {
// A small TNT cube in its atlas faces on a bouncing rigid body, hissing its fuse, with the
// explosion effect it leaves behind. Each launch flashes its own copy of the cube's material.
Template TNT();
// A pearl drawn as a disc that faces the camera, on a small trigger body, with its throw sound.
Template EnderPearl();
}  // namespace ItemTemplates
