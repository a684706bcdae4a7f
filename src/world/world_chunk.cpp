/*
 * Generates a chunk's cells, keeps them in a flat array beside per-row bit masks, and changes them
 * as blocks are edited or react to their surroundings. Generation runs in two halves:
 * GeneratedCells::Generate fills buffers without touching the world, then Initialize takes the
 * buffers over and lets Terrain::FinishFill add the random draws and saved changes. ModifyBlocks
 * later writes cells, masks and store version together, while UpdateBlock makes its changes
 * through the chunk manager because they can land in a neighbour. Meshing is passed to the mesher,
 * which gets the chunk and its six neighbours.
 */
#include "world/world_chunk.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "world/terrain.h"

// Returns whether a row along z fits one 64-bit mask. Cell z uses bit z + 1, which leaves a spare
// bit at each end, so a depth of 62 takes bits 0 to 63 and is the deepest box that keeps masks.
bool WorldChunk::Place(Int3 minCorner, Int3 size, int32_t seed) {
  _seed = seed;
  // A zero or negative extent becomes 1, so the index arithmetic always has at least one cell to
  // work on.
  _size = glm::max(size, Int3(1));
  _minCorner = minCorner;
  Object().SetPosition(Vec3(minCorner));
  Object().SetStatic(true);
  return _size.z + 2 <= 64;
}

namespace {
size_t RowCount(Int3 size) { return static_cast<size_t>(size.x) * static_cast<size_t>(size.y); }
}  // namespace

// Runs both halves on the calling thread. The tables must be loaded before Generate, which only
// reads them.
void WorldChunk::Initialize(Int3 minCorner, Int3 size, int32_t seed) {
  // The chunk fill in its two halves, here one after the other.
  Terrain::LoadTables();
  GeneratedCells cells;
  cells.Generate(minCorner, size, Terrain::OffsetsForSeed(seed));
  Initialize(seed, std::move(cells));
}

void WorldChunk::GeneratedCells::Prepare(Int3 corner, Int3 boxSize) {
  minCorner = corner;
  // The same clamp as in Place, so the buffers and the chunk that takes them over agree on the
  // box.
  size = glm::max(boxSize, Int3(1));
  cells.reserve(RowCount(size) * static_cast<size_t>(size.z));
  // For a 16 x 16 x 16 box this is 256 rows of five masks, 1280 words. A box too deep for masks
  // reserves none.
  if (size.z + 2 <= 64) rows.reserve(RowCount(size) * ROW_MASKS);
  columns.reserve(static_cast<size_t>(size.x) * static_cast<size_t>(size.z));
  draws.reserve(static_cast<size_t>(size.x) * static_cast<size_t>(size.z));  // a plant per column
}

void WorldChunk::GeneratedCells::Generate(Int3 corner, Int3 boxSize, Terrain::SeedOffsets offsets) {
  Prepare(corner, boxSize);  // nothing to do after a Prepare for the same box
  // Sized within what Prepare reserved: the generating thread is the first to write them.
  cells.resize(RowCount(size) * static_cast<size_t>(size.z));
  // This depth test must match the one in Place: Initialize keeps or drops the rows by Place's
  // answer. Clearing matters when the buffers are reused after a shallower box, because an empty
  // vector is what tells the fill below to write no masks.
  if (size.z + 2 <= 64)
    rows.resize(RowCount(size) * ROW_MASKS);
  else
    rows.clear();
  columns.resize(static_cast<size_t>(size.x) * static_cast<size_t>(size.z));
  const Terrain::CellRows out{rows.empty() ? nullptr : rows.data(), CellRowFlags().data(), ROW_MASKS};
  Terrain::FillChunkWithoutDraws(minCorner, size, offsets, cells.data(), out.rows ? &out : nullptr, draws,
                                 columns.data());
}

void WorldChunk::Initialize(int32_t seed, GeneratedCells&& ahead) {
  // Place comes first because it sets _minCorner and _size, which the calls below read.
  const bool rows = Place(ahead.minCorner, ahead.size, seed);
  _blocks = std::move(ahead.cells);
  // Without masks the vector is left empty, which is the state HasRowBits and SetRowBits test for.
  _rowBits = rows ? std::move(ahead.rows) : std::vector<uint64_t>{};
  Terrain::CellRows out{rows ? _rowBits.data() : nullptr, CellRowFlags().data(), ROW_MASKS};
  // World() dereferences the sampler's world or this one, so one of them has to exist before
  // FinishFill is called.
  if (!terrain && !world) world = std::make_shared<WorldState>();
  // The buffers have already been moved into the chunk, so the draws and saved changes are written
  // straight into its own store. This has to run on the thread that owns the world's random
  // sequence.
  Terrain::FinishFill(World(), _minCorner, _size, _blocks.data(), out.rows ? &out : nullptr, ahead.draws);
  // The size test skips cells that came without column shapes, or with shapes for another box.
  if (terrain && ahead.columns.size() == static_cast<size_t>(_size.x) * static_cast<size_t>(_size.z)) {
    // The seed is set before any column is handed over, since a change of seed empties the cache
    // and would throw the new columns away.
    terrain->SetSeed(_seed);
    for (int i = 0; i < _size.x; ++i)
      for (int j = 0; j < _size.z; ++j)
        terrain->Remember(
            _minCorner.x + i, _minCorner.z + j,
            ahead.columns[static_cast<size_t>(i) * static_cast<size_t>(_size.z) + static_cast<size_t>(j)]);
  }
}

// Assigning into the existing vectors reuses their capacity, so a chunk used for copies again and
// again seldom allocates. The mesher, materials, renderers and loaded state are not copied.
void WorldChunk::CopyStoreFrom(const WorldChunk& other) {
  _blocks.assign(other._blocks.begin(), other._blocks.end());
  _rowBits.assign(other._rowBits.begin(), other._rowBits.end());
  _minCorner = other._minCorner;
  _size = other._size;
  _seed = other._seed;
  _isModified = other._isModified;
  // Carried along so that a mesh built from this copy can be matched against the original's
  // version later.
  _storeVersion = other._storeVersion;
  skyLight.assign(other.skyLight.begin(), other.skyLight.end());  // the corner light reads it
}

void WorldChunk::CopyFacingLayerFrom(const WorldChunk& other, size_t face) {
  // The arrays get full size although one layer is filled, so Index and RowBits work here as in
  // the original. Cells outside the layer hold leftovers or zeros and must not be read.
  _blocks.resize(other._blocks.size());
  _rowBits.resize(other._rowBits.size());
  _minCorner = other._minCorner;
  _size = other._size;
  _seed = other._seed;
  _isModified = other._isModified;
  _storeVersion = other._storeVersion;
  const auto sx = static_cast<size_t>(_size.x), sy = static_cast<size_t>(_size.y), sz = static_cast<size_t>(_size.z);
  const bool rows = !_rowBits.empty();
  // The neighbour lies across `face`, so its layer facing us is its low side for an up, right
  // or forward face and its high side otherwise.
  const Int3 off = Block::FACE_OFFSETS[face];
  if (off.x != 0) {
    // One x layer: contiguous in both arrays.
    const size_t x = off.x > 0 ? 0 : sx - 1;
    // x is the outermost index, so a layer is one run: in a 16-cell cube, layer 15 starts at cell
    // 15 * 256 = 3840 and is 256 cells long.
    std::copy_n(other._blocks.begin() + static_cast<std::ptrdiff_t>(x * sy * sz), sy * sz,
                _blocks.begin() + static_cast<std::ptrdiff_t>(x * sy * sz));
    if (rows)
      std::copy_n(other._rowBits.begin() + static_cast<std::ptrdiff_t>(x * sy * ROW_MASKS), sy * ROW_MASKS,
                  _rowBits.begin() + static_cast<std::ptrdiff_t>(x * sy * ROW_MASKS));
  } else if (off.y != 0) {
    // One row along z per x.
    const size_t y = off.y > 0 ? 0 : sy - 1;
    // Rows of equal y lie sy rows apart, so each x needs a copy of its own.
    for (size_t x = 0; x < sx; ++x) {
      const size_t cell = (x * sy + y) * sz, row = (x * sy + y) * ROW_MASKS;
      std::copy_n(other._blocks.begin() + static_cast<std::ptrdiff_t>(cell), sz,
                  _blocks.begin() + static_cast<std::ptrdiff_t>(cell));
      if (rows)
        std::copy_n(other._rowBits.begin() + static_cast<std::ptrdiff_t>(row), ROW_MASKS,
                    _rowBits.begin() + static_cast<std::ptrdiff_t>(row));
    }
  } else {
    // One cell of every row; the row masks hold the layer as one bit of each word, so they
    // come whole.
    const size_t z = off.z > 0 ? 0 : sz - 1;
    // z is the innermost index, so the layer's cells lie sz apart and are copied one at a time.
    for (size_t r = 0; r < sx * sy; ++r) _blocks[r * sz + z] = other._blocks[r * sz + z];
    _rowBits.assign(other._rowBits.begin(), other._rowBits.end());
  }
}

// Built once, on the first call, and fixed from then on, so the block types must all be registered
// before that. The extra entry is id 0, the empty cell.
const std::vector<uint8_t>& WorldChunk::CellRowFlags() {
  static const std::vector<uint8_t> flags = [] {
    auto bit = [](RowMask m, bool on) { return on ? 1u << m : 0u; };
    std::vector<uint8_t> f(BlockType::Count() + 1, static_cast<uint8_t>(bit(ROW_CLEAR, true)));
    for (size_t id = 1; id < f.size(); ++id) {
      const BlockType* t = BlockType::FromCellId(static_cast<Block::CellId>(id));
      // An id without a type keeps the starting value and counts as clear, like an empty cell.
      if (!t) continue;
      // An opaque block sets solid and filled, 2 + 16 = 18. A transparent billboard sets clear,
      // foliage and filled, 1 + 8 + 16 = 25.
      f[id] = static_cast<uint8_t>(bit(ROW_CLEAR, t->isTransparent) |
                                   bit(ROW_SOLID, !t->isTransparent && !t->isSemiTransparent) |
                                   bit(ROW_WATER, t->name == "Water") |
                                   bit(ROW_FOLIAGE, t->isBillboard || t->isSemiTransparent) | bit(ROW_FILLED, true));
    }
    return f;
  }();
  return flags;
}

// Brings the masks of one cell in line with its new id. Must follow each write to _blocks, or the
// mesher would work from the old block.
void WorldChunk::SetRowBits(Int3 l, Block::CellId id) {
  if (_rowBits.empty()) return;
  const uint64_t f = CellRowFlags()[id];
  uint64_t* row = _rowBits.data() +
                  (static_cast<size_t>(l.x) * static_cast<size_t>(_size.y) + static_cast<size_t>(l.y)) * ROW_MASKS;
  const uint64_t bit = uint64_t{1} << (l.z + 1);
  // Each mask is either set or cleared, so nothing of the previous block stays behind. Emptying an
  // opaque cell at z = 3 sets bit 4 in the clear mask and removes it from solid and filled.
  for (int m = 0; m < ROW_MASKS; ++m) row[m] = ((f >> m) & 1) ? (row[m] | bit) : (row[m] & ~bit);
}

// ---------------------------------------------------------------- meshing

ChunkNeighbours WorldChunk::FindNeighbours() const {
  // The cell across each face from the corner cell: the manager keeps its chunks on one grid,
  // so each side lies wholly in one neighbour (or none).
  ChunkNeighbours neighbours{};
  if (!chunkManager) return neighbours;
  for (size_t f = 0; f < 6; ++f) {
    const Int3 off = Block::FACE_OFFSETS[f];
    // One step outside the box along the face's axis and 0 on the other two. With a size of 16,
    // the +x face gives (16, 0, 0) and the -x face gives (-1, 0, 0).
    const Int3 l(off.x > 0   ? _size.x
                 : off.x < 0 ? -1
                             : 0,
                 off.y > 0   ? _size.y
                 : off.y < 0 ? -1
                             : 0,
                 off.z > 0   ? _size.z
                 : off.z < 0 ? -1
                             : 0);
    neighbours[f] = chunkManager->GetNearestChunk(LocalToWorldPosition(l));
  }
  return neighbours;
}

void WorldChunk::BuildMesh() { BuildMesh(FindNeighbours()); }

void WorldChunk::BuildMesh(const ChunkNeighbours& neighbours) {
  if (mesher) {
    mesher->BuildMesh(*this, neighbours);
  } else {
    Log::Warning("Chunk " + Object().Name() + " has no mesher; its meshes stay as they are.");
  }
  // Set without a mesher too, so the chunk counts as loaded either way.
  _isLoaded = true;
}

void WorldChunk::ReleaseMeshes() {
  // A chunk has only the children its cells called for, so a name that is not found is passed
  // over.
  for (const char* name : {OPAQUE_MESH_NAME, WATER_MESH_NAME, FOLIAGE_MESH_NAME})
    if (SceneObject* child = Object().FindChild(name)) GetEngine().Destroy(child);
  // The renderers go with their children at the end of the frame; the view culler, which
  // marks every chunk's renderers, must not reach them after that.
  meshRenderers = {};
  _isLoaded = false;
}

// Without a mesher the answer still has one entry per cell, all false, so callers can index it as
// usual.
std::vector<bool> WorldChunk::GetExternalBlockMatrix() const {
  return mesher ? mesher->GetExternalBlockMatrix(*this) : std::vector<bool>(_blocks.size(), false);
}

MeshPtr WorldChunk::BuildOpaqueMesh(const std::vector<bool>& m) {
  return mesher ? mesher->BuildCategoryMesh(*this, FindNeighbours(), MeshCategory::Opaque, m) : nullptr;
}
MeshPtr WorldChunk::BuildWaterMesh(const std::vector<bool>& m) {
  return mesher ? mesher->BuildCategoryMesh(*this, FindNeighbours(), MeshCategory::Water, m) : nullptr;
}
MeshPtr WorldChunk::BuildFoliageMesh(const std::vector<bool>& m) {
  return mesher ? mesher->BuildCategoryMesh(*this, FindNeighbours(), MeshCategory::Foliage, m) : nullptr;
}

std::array<bool, 6> WorldChunk::GetVisibility(int i, int j, int k) {
  return mesher ? mesher->GetVisibility(*this, FindNeighbours(), Int3(i, j, k)) : std::array<bool, 6>{};
}

// ---------------------------------------------------------------- the store

const BlockType* WorldChunk::ReadBlockType(Int3 worldPos) const {
  // Looked up on the first call and kept, so "Air" must be registered by then.
  static const BlockType* air = BlockType::GetBlockType("Air");
  const Int3 l = WorldToLocalPosition(worldPos);
  if (!LocalPositionIsInRange(l)) {
    Log::Warning("ReadBlockType outside chunk " + Object().Name() + ".");
    return air;
  }
  const Block::CellId id = _blocks[Index(l)];
  // Id 0 is an empty cell and has no type of its own; "Air" stands in for it, so callers see the
  // two alike.
  return id ? BlockType::FromCellId(id) : air;
}

std::optional<Block> WorldChunk::GetBlockAtPosition(Int3 worldPos) const {
  const Int3 l = WorldToLocalPosition(worldPos);
  if (!LocalPositionIsInRange(l)) {
    Log::Warning("GetBlockAtPosition outside chunk " + Object().Name() + ".");
    return std::nullopt;
  }
  const Block::CellId id = _blocks[Index(l)];
  // Empty and outside both give nothing, but only a position outside logs a warning. A cell that
  // stores an "Air" block does return a block, unlike here.
  if (!id) return std::nullopt;
  return Block::FromCellId(id);
}

std::vector<Int3> WorldChunk::GetNeighbors(Int3 p) {
  return {p + Int3(0, 1, 0),  p + Int3(0, -1, 0), p + Int3(1, 0, 0),
          p + Int3(-1, 0, 0), p + Int3(0, 0, 1),  p + Int3(0, 0, -1)};
}

// Leaves out neighbours beyond the box: the corner cell (0, 0, 0) of a 16-cell cube gets three, an
// inner cell all six.
std::vector<Int3> WorldChunk::GetNeighbors(int i, int j, int k) const {
  std::vector<Int3> n;
  n.reserve(6);
  if (i > 0) n.emplace_back(i - 1, j, k);
  if (i < _size.x - 1) n.emplace_back(i + 1, j, k);
  if (j > 0) n.emplace_back(i, j - 1, k);
  if (j < _size.y - 1) n.emplace_back(i, j + 1, k);
  if (k > 0) n.emplace_back(i, j, k - 1);
  if (k < _size.z - 1) n.emplace_back(i, j, k + 1);
  return n;
}

Vec3 WorldChunk::Center() const {
  return Vec3(static_cast<float>(_size.x) * 0.5f + static_cast<float>(_minCorner.x),
              static_cast<float>(_size.y) * 0.5f + static_cast<float>(_minCorner.y),
              static_cast<float>(_size.z) * 0.5f + static_cast<float>(_minCorner.z));
}

PositionSet WorldChunk::ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks,
                                     ChunkSet& touchedChunks) {
  touchedChunks.clear();
  PositionSet result;
  bool changed = false;
  // When the lists differ in length, the surplus entries of the longer one are ignored.
  const size_t n = std::min(positions.size(), newBlocks.size());
  for (size_t i = 0; i < n; ++i) {
    const Int3 l = WorldToLocalPosition(positions[i]);
    if (!LocalPositionIsInRange(l)) continue;
    // Read afresh for each entry, so a position listed twice is compared with what the earlier
    // entry wrote, and the last one wins.
    const Block::CellId now = _blocks[Index(l)];
    const Block::CellId next = newBlocks[i].ToCellId();  // 0 for a block without a type
    // Same type (or both empty): nothing to write or report. "Air" and empty differ here.
    if (now == next) continue;
    // Cell, masks and version change together. The version lets a mesh built from an earlier copy
    // be recognised as out of date.
    _blocks[Index(l)] = next;
    SetRowBits(l, next);
    ++_storeVersion;
    // Only a cell on the border has neighbours outside the box. One at local x = 15 of 16 adds the
    // chunk across +x, and a corner cell can add three.
    for (const Int3& nb : GetNeighbors(positions[i])) {
      if (!LocalPositionIsInRange(WorldToLocalPosition(nb)))
        touchedChunks.insert(chunkManager ? chunkManager->GetNearestChunk(nb) : nullptr);
    }
    // These may lie in other chunks; the caller gets world positions and has to find the owner of
    // each.
    for (const Int3& nb : GetNeighbors(positions[i])) result.insert(nb);
    result.insert(positions[i]);
    changed = true;
  }
  if (changed) _isModified = true;
  return result;
}

const BlockType* WorldChunk::GetBlockType(WorldState& world, int x, int y, int z, int32_t seed) {
  return Terrain::GetBlockType(world, x, y, z, seed);
}
const BlockType* WorldChunk::GetBlockType(WorldState& world, Vec3 position, int32_t seed) {
  return Terrain::GetBlockType(world, position, seed);
}
float WorldChunk::RidgeNoise(float a, float b) { return Terrain::RidgeNoise(a, b); }

PositionSet WorldChunk::UpdateBlock(Int3 worldPos, ChunkSet& modifiedChunks) {
  static const BlockType* water = BlockType::GetBlockType("Water");
  static const BlockType* grass = BlockType::GetBlockType("Grass");
  modifiedChunks.clear();
  PositionSet result;
  const Int3 l = WorldToLocalPosition(worldPos);
  if (!LocalPositionIsInRange(l)) {
    Log::Warning("UpdateBlock outside chunk " + Object().Name() + ".");
    return result;
  }
  const Block::CellId id = _blocks[Index(l)];
  // Each reaction reads or writes through the manager, since the cell below or beside may belong
  // to another chunk.
  if (id == 0 || !chunkManager) return result;
  const BlockType* t = BlockType::FromCellId(id);
  const Block block(t);
  const Int3 below = worldPos + Int3(0, -1, 0);
  ChunkSet c;
  if (t->isSourceBlock) {
    const std::optional<Block> b = chunkManager->GetBlockAtPosition(below);
    // No block, or a transparent one that isn't water, gives way to the flow. Water below matches
    // neither branch, so a source standing on water neither falls nor spreads.
    if (!b || (b->IsTransparent() && b->type != water)) {
      // Flow down: the same block continues in the cell below.
      result.insert_all(chunkManager->ModifyBlock(below, block, c));
      modifiedChunks.insert_all(c);
    } else if (b->type != water) {
      // Resting on something solid: spread into every free horizontal neighbour.
      std::vector<Int3> positions;
      std::vector<Block> blocks;
      // Targets are gathered first and written in one call, so the tests all see the cells as they
      // were. Only the newly filled cells become due next, not their neighbours.
      for (const Int3 d : {Int3(1, 0, 0), Int3(-1, 0, 0), Int3(0, 0, 1), Int3(0, 0, -1)}) {
        const Int3 n = worldPos + d;
        const std::optional<Block> nb = chunkManager->GetBlockAtPosition(n);
        if (!nb || (nb->IsTransparent() && nb->type != water)) {
          positions.push_back(n);
          blocks.push_back(block);
          result.insert(n);
        }
      }
      chunkManager->ModifyBlocks(positions, blocks, c);
      modifiedChunks.insert_all(c);
    }
  } else if (t->affectedByGravity) {
    const std::optional<Block> b = chunkManager->GetBlockAtPosition(below);
    // Unlike the flow test above, this makes no exception for water: any transparent block below
    // lets the loose block fall.
    if (!b || b->IsTransparent()) {
      // The cell is emptied before the falling entity is created at the same position. The type in
      // t was read beforehand, so it outlives the cell's content.
      result.insert_all(chunkManager->ModifyBlock(worldPos, Block(), c));
      modifiedChunks.insert_all(c);
      if (chunkManager->entityManager) chunkManager->entityManager->CreateBlockEntity(worldPos, t);
    }
  } else if (t->mustBeOnGrassBlock) {
    const std::optional<Block> b = chunkManager->GetBlockAtPosition(below);
    if (!b || b->type != grass) {
      chunkManager->ModifyBlocks({below, worldPos}, {Block(), Block()}, c);
      modifiedChunks.insert_all(c);
    }
  }
  return result;
}
