// One chunk of the world: a box of cells with its block store, generated from the seed, and the
// three meshes that show it (built by the mesher it is given, see chunk_mesh_builder.h).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/types.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/texture.h"
#include "world/block.h"
#include "world/chunk_face_links.h"
#include "world/chunk_manager_interface.h"
#include "world/chunk_mesh_builder.h"
#include "world/terrain.h"
#include "world/world_state.h"

class MeshRenderer;

class WorldChunk : public Component {
 public:
  static constexpr const char* OPAQUE_MESH_NAME = "Mesh (Opaque)";
  static constexpr const char* WATER_MESH_NAME = "Mesh (Water)";
  static constexpr const char* FOLIAGE_MESH_NAME = "Mesh (Foliage)";
  static constexpr float WATER_MESH_OFFSET = -0.0625f;

  // --- state for the chunk manager ---
  bool IsLoaded() const { return _isLoaded; }
  bool IsModified() const { return _isModified; }

  ChunkManagerInterface* chunkManager = nullptr;
  // Builds the meshes; set by whoever creates the chunk (one mesher serves many chunks).
  std::shared_ptr<ChunkMeshBuilder> mesher;
  // The generator's column cache the fill reads and fills (shared by a manager's chunks and its
  // mesher); without one, Initialize works every column out afresh, with the same cells.
  std::shared_ptr<TerrainSampler> terrain;
  // The world whose draws and saved changes the fill takes when there is no sampler (with one,
  // the sampler's world). A chunk made with neither keeps a world of its own.
  std::shared_ptr<WorldState> world;
  WorldState& World() const { return terrain ? terrain->World() : *world; }
  TexturePtr blockAtlas;
  std::shared_ptr<Material> chunkOpaqueMaterial;
  std::shared_ptr<Material> chunkWaterMaterial;
  std::shared_ptr<Material> chunkFoliageMaterial;
  Int3 _size{16, 16, 16};
  // For the chunk manager's view walk, kept where the chunk is meshed: which faces its cells
  // link (all of them until the first build) and the renderers of its opaque, water and
  // foliage children (nullptr for a child it does not have).
  ChunkFaceLinks faceLinks;
  bool faceLinksDue = false;  // meshed since faceLinks was found
  std::array<MeshRenderer*, 3> meshRenderers{};
  // What the walk last marked those renderers: 0 drawn, 1 hidden, SIGHT_UNMARKED when they may
  // not be marked yet (new renderers). They are written only when it changes.
  static constexpr uint8_t SIGHT_UNMARKED = 2;
  uint8_t sightMark = SIGHT_UNMARKED;

  // Generates every cell of the box at minCorner. Called once, right after creation.
  void Initialize(Int3 minCorner, Int3 size, int32_t seed);

  // A box's cells and row masks generated ahead, on any thread, without the draws from the
  // world's random sequence and without its saved changes (Terrain::FillChunkWithoutDraws).
  struct GeneratedCells {
    Int3 minCorner{0};
    Int3 size{0};
    std::vector<Block::CellId> cells;
    std::vector<uint64_t> rows;
    std::vector<Terrain::DrawSite> draws;
    std::vector<Terrain::ColumnValues> columns;  // for the column cache of the chunk's mesher
    // Reserves the buffers, on the thread that will own them (a worker's allocations would stay
    // in its own memory pool); Generate sizes and fills them within that, on any thread.
    void Prepare(Int3 minCorner, Int3 size);
    // Touches nothing but this value and the terrain's read-only tables (Terrain::LoadTables()
    // and CellRowFlags() must have run); after Prepare it allocates only for a box with more
    // draws than columns.
    void Generate(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets);
  };
  // Initialize from cells generated ahead for the same box and seed: takes them over and makes
  // the draws and saved changes, so the chunk ends up as Initialize would have made it.
  void Initialize(int32_t seed, GeneratedCells&& ahead);

  // Makes this chunk a copy of another's store: cells, row masks, box, seed and whether it was
  // modified (every per-cell array of the store comes along), in this chunk's own buffers. The
  // copy belongs to no object and only answers what the mesher asks, so a mesh can be built
  // from it on another thread while the original changes.
  void CopyStoreFrom(const WorldChunk& other);
  // As CopyStoreFrom for a neighbour across `face` of the chunk being meshed (face order), of
  // which the mesher reads only the layer of cells facing that chunk: only that layer's cells
  // and row masks are copied, the rest of this store is left as it was.
  void CopyFacingLayerFrom(const WorldChunk& other, size_t face);
  // The meshes were built elsewhere and are on their way: the chunk counts as loaded.
  void MarkLoaded() { _isLoaded = true; }
  // Moves on with every write to the cells (ModifyBlocks): a mesh built from a copy taken at
  // another value shows cells that are no longer there.
  uint64_t StoreVersion() const { return _storeVersion; }

  Int3 ID() const { return _minCorner; }
  int32_t Seed() const { return _seed; }

  // The type stored at the world position, or "Air" for an empty cell. The position must lie in
  // this chunk (a position outside reads as "Air", with a warning).
  const BlockType* ReadBlockType(Int3 worldPos) const;
  // The block at the world position, or nothing for an empty cell (or a position outside).
  std::optional<Block> GetBlockAtPosition(Int3 worldPos) const;

  // The six face neighbours: +y, -y, +x, -x, +z, -z.
  static std::vector<Int3> GetNeighbors(Int3 worldPos);
  Vec3 Center() const;

  // Writes blocks into this chunk's cells (positions outside it are skipped). A block without a
  // type (Block{}) makes the cell empty. Returns the changed cells and their face
  // neighbours; touchedChunks receives the other chunks that show a face of a changed cell
  // (nullptr for a neighbour chunk that is not in memory).
  PositionSet ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks,
                           ChunkSet& touchedChunks);
  // Lets the block at the position react to its surroundings: water flows, loose blocks fall,
  // plants without grass beneath vanish. Returns the positions due next; modifiedChunks receives
  // every chunk whose cells changed or whose meshes show a changed cell.
  PositionSet UpdateBlock(Int3 worldPos, ChunkSet& modifiedChunks);

  // --- terrain generator, as the chunk's statics ---
  static const BlockType* GetBlockType(WorldState& world, int x, int y, int z, int32_t seed);
  static const BlockType* GetBlockType(WorldState& world, Vec3 position, int32_t seed);
  static float RidgeNoise(float a, float b);

  // --- meshing, through the mesher ---
  // Rebuilds the opaque (with collider), water and foliage meshes from the cells, with the
  // neighbours found through chunkManager, or with the ones the manager hands down.
  void BuildMesh();
  void BuildMesh(const ChunkNeighbours& neighbours);
  // Lets go of what only a chunk in view needs: its mesh objects, with their GPU buffers and the
  // collider. The cells stay; the chunk counts as not loaded, so the next load meshes it again.
  // An edited chunk kept in memory out of range then costs its cells alone.
  void ReleaseMeshes();
  // The six face neighbours as chunkManager has them (all nullptr without a manager).
  ChunkNeighbours FindNeighbours() const;
  // Cells that can show a face: non-empty and on the border or next to an empty or transparent cell.
  std::vector<bool> GetExternalBlockMatrix() const;
  MeshPtr BuildOpaqueMesh(const std::vector<bool>& isExternalBlock);
  MeshPtr BuildWaterMesh(const std::vector<bool>& isExternalBlock);
  MeshPtr BuildFoliageMesh(const std::vector<bool>& isExternalBlock);
  // Face visibility of the block in local cell (i, j, k), in face order; the cell must hold a block.
  std::array<bool, 6> GetVisibility(int i, int j, int k);

  // --- bit rows of the store, kept in step with every write (chunks up to 62 cells deep) ---
  // For each (x, y) row, five 64-bit masks with bit z + 1 for cell z: clear (empty or
  // transparent), solid (drawn in the opaque mesh), water, foliage (billboard or
  // semi-transparent) and filled (holds a block). The mesher works on these.
  enum RowMask { ROW_CLEAR, ROW_SOLID, ROW_WATER, ROW_FOLIAGE, ROW_FILLED, ROW_MASKS };
  // The masks a cell id sets, bit m for RowMask m, by cell id (an empty cell is clear only).
  static const std::vector<uint8_t>& CellRowFlags();
  bool HasRowBits() const { return !_rowBits.empty(); }
  const uint64_t* RowBits(int x, int y) const {
    return _rowBits.data() +
           (static_cast<size_t>(x) * static_cast<size_t>(_size.y) + static_cast<size_t>(y)) * ROW_MASKS;
  }

  // --- sky light (world/sky_light.h) ---
  // The sky light of every cell, 0 to SkyLight::MAX, with a one-cell shell around the box that
  // holds the light of the cells just outside it (edges and corners too), so that meshing reads
  // one array: index SkyLight::PaddedIndex. Empty until the chunk's manager lights it; meshing
  // then takes every cell as open sky.
  std::vector<uint8_t> skyLight;

  // --- raw store access ---
  Block::CellId CellAt(Int3 local) const { return _blocks[Index(local)]; }
  const std::vector<Block::CellId>& Cells() const { return _blocks; }
  size_t Index(Int3 l) const {
    return (static_cast<size_t>(l.x) * static_cast<size_t>(_size.y) + static_cast<size_t>(l.y)) *
               static_cast<size_t>(_size.z) +
           static_cast<size_t>(l.z);
  }
  Int3 WorldToLocalPosition(Int3 worldPos) const { return worldPos - _minCorner; }
  Int3 LocalToWorldPosition(Int3 localPos) const { return localPos + _minCorner; }
  bool LocalPositionIsInRange(Int3 l) const {
    return l.x >= 0 && l.y >= 0 && l.z >= 0 && l.x < _size.x && l.y < _size.y && l.z < _size.z;
  }

 protected:
  // In-chunk face neighbours of local cell (i, j, k): x-1, x+1, y-1, y+1, z-1, z+1, each only
  // when inside the chunk.
  std::vector<Int3> GetNeighbors(int i, int j, int k) const;

 private:
  void SetRowBits(Int3 local, Block::CellId id);
  // Box, object placement and store sizes; whether the store keeps row masks.
  bool Place(Int3 minCorner, Int3 size, int32_t seed);

  bool _isLoaded = false;
  bool _isModified = false;
  uint64_t _storeVersion = 0;
  std::vector<uint64_t> _rowBits;
  Int3 _minCorner{0};
  std::vector<Block::CellId> _blocks;
  int32_t _seed = 0;
};
