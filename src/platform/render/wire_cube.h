// Draws the twelve edges of a box centred on its object (block highlights, debug boxes). The
// box turns and scales with the object's transform.
#pragma once

#include "platform/core/component.h"
#include "platform/core/types.h"

class WireCube : public Component {
 public:
  Vec3 size{1, 1, 1};
  Rgba color{0, 0, 0, 1};

 protected:
  void OnEnable() override;
  void OnDisable() override;
};
