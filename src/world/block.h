// A Block is the light value a cell holds: it only names its type. An empty cell holds no Block
// at all (cell id 0), which stays different from a Block of "Air".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/types.h"
#include "world/block_type.h"

struct Block {
  using CellId = uint16_t;

  const BlockType* type = nullptr;  // may be null: such a block counts as transparent

  Block() = default;
  explicit Block(int32_t index);          // BlockType::GetBlockType(index)
  explicit Block(std::string_view name);  // BlockType::GetBlockType(name)
  explicit Block(const BlockType* blockType) : type(blockType) {}

  bool IsTransparent() const { return type == nullptr || type->isTransparent; }

  CellId ToCellId() const { return type ? type->cellId : CellId{0}; }
  static Block FromCellId(CellId id) { return Block(BlockType::FromCellId(id)); }

  friend bool operator==(const Block&, const Block&) = default;

  // Face index order used by visibility arrays, six-cell atlas lists and falling blocks:
  // up, down, right (+x), left (-x), forward (+z), back (-z).
  static constexpr std::array<Vec3, 6> FACE_DIRECTIONS = {Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f),
                                                          Vec3(1.0f, 0.0f, 0.0f), Vec3(-1.0f, 0.0f, 0.0f),
                                                          Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, -1.0f)};
  // The same directions as cell offsets.
  static constexpr std::array<Int3, 6> FACE_OFFSETS = {Int3(0, 1, 0),  Int3(0, -1, 0), Int3(1, 0, 0),
                                                       Int3(-1, 0, 0), Int3(0, 0, 1),  Int3(0, 0, -1)};
};
