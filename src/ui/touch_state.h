// What the look finger of the touch controls is doing, as the player reads it:
// the touch controls own one and hand it to the player, so every game has its
// own finger.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

struct TouchState {
  // A short touch that neither moved nor was held ended this frame: place a
  // block.
  bool placeTapped = false;
  Vec2 lookFingerPos{0};  // UI pixels, bottom-left origin
  bool lookFingerDown = false;
  // Seconds the finger has been held still (a hold digs once it passes the
  // threshold). Counted from the frame that saw the finger go down: the time
  // of that frame went by before the touch.
  float holdCup = 0;
  uint64_t downFrame = 0;  // the frame that saw the finger go down
  // The finger moved before the threshold: this touch turns the view and
  // neither digs nor places.
  bool holdCanceled = false;
  // This touch has dug a block already: it never becomes a tap.
  bool holdCommitted = false;
};
