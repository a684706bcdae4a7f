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
  // Which quarter-size cubes of the chunk (bit (x * 4 + y) * 4 + z, by quarter along each axis)
  // hold nothing but cells that block the view: what the chunk hides of the chunks behind it.
  uint64_t solidCubes = 0;
  // The box of the cells that hold a block (local cells, low and high corner inclusive; high
  // below low when there are none): what the chunk's meshes can show is within a cell of it.
  // Until the cells are known, everything.
  uint8_t filledLow[3] = {0, 0, 0};
  uint8_t filledHigh[3] = {255, 255, 255};

  // Everything linked: what a chunk counts as while nothing is known of its cells.
  static ChunkFaceLinks Open() { return {}; }
  static ChunkFaceLinks Closed() { return {0, 0, 0, {0, 0, 0}, {0, 0, 0}}; }
  bool Linked(int a, int b) const { return (pairs >> (6 * a + b) & 1u) != 0; }
  void Link(int a, int b) { pairs |= uint64_t{1} << (6 * a + b) | uint64_t{1} << (6 * b + a); }
  friend bool operator==(const ChunkFaceLinks&, const ChunkFaceLinks&) = default;
};
