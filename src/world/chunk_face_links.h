// Which faces of a chunk see each other through its cells. Two faces are linked when a path of
// cells that do not block the view (anything but a full opaque block) joins them inside the
// chunk, stepping from cell to cell through shared faces. The view walk enters a chunk through
// one face and leaves it only through the faces linked to that one.
//
// Faces are in Block::FACE_OFFSETS order (up, down, right, left, forward, back), so face f ^ 1
// is the one opposite f.
#pragma once

#include <cstdint>

struct ChunkFaceLinks {
  static constexpr uint64_t ALL_PAIRS = (uint64_t{1} << 36) - 1;
  // Bit 6 * a + b for each linked pair, set both ways round.
  uint64_t pairs = ALL_PAIRS;
  // Faces whose border layer holds plants: their tops lean a little past the chunk's box, so
  // they can show in the neighbour on that side.
  uint8_t leaning = 0;

  // Everything linked: what a chunk counts as while nothing is known of its cells.
  static ChunkFaceLinks Open() { return {}; }
  static ChunkFaceLinks Closed() { return {0, 0}; }
  bool Linked(int a, int b) const { return (pairs >> (6 * a + b) & 1u) != 0; }
  void Link(int a, int b) { pairs |= uint64_t{1} << (6 * a + b) | uint64_t{1} << (6 * b + a); }
  friend bool operator==(const ChunkFaceLinks&, const ChunkFaceLinks&) = default;
};
