// The chunk mesher: turns a chunk's cells into its opaque (with collider), water and foliage
// meshes. One mesher serves any number of chunks, one build at a time, and keeps the buffers of
// the last build so the next one allocates nothing. The scene's mesher works on the main thread;
// meshers of their own build chunks' meshes elsewhere from copies of the cells (BuildDetached),
// and the main thread hands the results to the scene (AttachDetached).
//
// Two halves. The pure core (chunk_mesher.cpp) reads the cells, the six neighbours' cells or
// the terrain generator across the border, and makes the face lists and from them the vertex,
// normal, texture, colour and index buffers of a mesh; it touches no scene object. The scene
// glue (chunk_mesher_scene.cpp) finds or creates the chunk's three child objects with their
// mesh holder, renderer and collider and hands the core their meshes.
//
// The meshes are exactly what building one MeshData per block (GenerateMesh, moved to its cell
// and joined with Combine) gives, and the generator is asked at the border in the same order,
// so its random draws are the same too.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "meshing/chunk_draw_format.h"
#include "platform/physics/chunk_collider_grid.h"
#include "platform/render/mesh.h"
#include "world/chunk_mesh_builder.h"

class AtlasReader;
class Material;
class MeshCollider;
class MeshRenderer;
class Texture;
class TerrainSampler;
struct ChunkMesherBuffers;  // the scratch buffers, chunk_mesher.cpp

// A chunk's three meshes built away from the scene (ChunkMesher::BuildDetached): each
// category's channels and draw buffers, how many blocks it took and the opaque mesh's
// collider grid, until AttachDetached hands them to the chunk's child objects.
struct DetachedChunkMeshes {
  std::array<Mesh, 3> meshes;  // opaque, water, foliage
  std::array<size_t, 3> taken{};
  ChunkColliderGrid collider;  // of meshes[0] as built
};

// What a detached build reads besides the cells: the atlas's texture corners and, per
// category, the tile grid and cutout boxes of its material. Made on the thread that owns the
// materials (ChunkMesher::DrawSetup) and never changed afterwards, so builds on other threads
// may share it.
struct ChunkDrawSetup {
  std::shared_ptr<const AtlasReader> reader;
  std::array<TileGrid, 3> grid{};
  std::array<uint8_t, 3> keepAlpha{};
  std::array<std::vector<TexelBox>, 3> boxes;
};

class ChunkMesher final : public ChunkMeshBuilder {
 public:
  // Looks past a chunk's border through the given generator cache (one of its own without).
  explicit ChunkMesher(std::shared_ptr<TerrainSampler> terrain = nullptr);
  ~ChunkMesher() override;
  ChunkMesher(const ChunkMesher&) = delete;
  ChunkMesher& operator=(const ChunkMesher&) = delete;

  // --- ChunkMeshBuilder: core and glue together ---
  void BuildMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours) override;
  std::vector<bool> GetExternalBlockMatrix(const WorldChunk& chunk) override;
  MeshPtr BuildCategoryMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                            const std::vector<bool>& isExternalBlock) override;
  std::array<bool, 6> GetVisibility(const WorldChunk& chunk, const ChunkNeighbours& neighbours, Int3 cell) override;

  // --- the core ---
  // The faces of all three categories, kept until the next build.
  void FindFaces(const WorldChunk& chunk, const ChunkNeighbours& neighbours);
  // The faces of one category, block by block over the given external cells.
  void FindCategoryFaces(const WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                         const std::vector<bool>& isExternalBlock);
  // How many blocks the category took in the last search (a block may take no face).
  size_t TakenBlocks(MeshCategory category) const;
  // Writes the category's faces into the mesh's buffers, resized in place (so they keep their
  // capacity), with texture corners from the reader.
  void WriteFaces(MeshCategory category, Mesh& mesh, const AtlasReader& reader);
  // The light of each vertex of the last WriteFaces, in vertex order.
  std::span<const VertexLight> WrittenLight() const;

  // The draw buffers of the last WriteFaces straight from its quads, for `input` (its light
  // being WrittenLight()); false, with `out` untouched, where only the post-pass over the
  // mesh can make them.
  bool WriteDirectDrawBuffers(MeshCategory category, const DrawFormatInput& input, DrawBuffers& out);
  // Chunk draw buffers come from the direct path (the default) or from the post-pass over the
  // reference mesh, which gives the same bytes more slowly. Takes effect from the next build.
  void SetDirectDrawBuffers(bool on) { _direct = on; }

  // --- building on another thread ---
  // The three meshes of `chunk` into `out`, as BuildMesh would write them, and the grid the
  // opaque mesh's collider would build from it, touching no scene object, no material, no
  // physics world and nothing of the chunks but their cells: with chunks and neighbours
  // nobody changes meanwhile, any thread may run it (one build per mesher at a time). The
  // generator's draws go to this mesher's own sampler.
  void BuildDetached(const WorldChunk& chunk, const ChunkNeighbours& neighbours, const ChunkDrawSetup& setup,
                     DetachedChunkMeshes& out);
  // The setup for the chunk's atlas and materials as they are now (the last one again while
  // they have not changed). Owning thread only.
  std::shared_ptr<const ChunkDrawSetup> DrawSetup(const WorldChunk& chunk);
  // Gives the chunk's child objects the meshes of a detached build (creating them as BuildMesh
  // does), and the opaque collider its grid; `built` keeps the buffers they had, for the next
  // build to reuse. Owning thread only.
  void AttachDetached(WorldChunk& chunk, DetachedChunkMeshes& built);

  // Cutout quads go to the GPU cut down to the texels their tile can show (on by default; the
  // picture is the same, with fewer pixels to shade). Takes effect from the next build.
  void SetCutoutTrimming(bool on) { _trimCutouts = on; }

 private:
  // Creates or updates the category's child of the chunk from the category's faces.
  MeshPtr WriteCategory(WorldChunk& chunk, MeshCategory category);
  // The category's child of the chunk with its mesh holder, renderer (with the category's
  // material) and, for the opaque one, collider; created on first need.
  struct CategoryChild {
    MeshPtr mesh;
    MeshRenderer* renderer = nullptr;
    MeshCollider* collider = nullptr;
  };
  static CategoryChild ChildFor(WorldChunk& chunk, MeshCategory category);
  const AtlasReader& ReaderFor(const WorldChunk& chunk);
  // The mesh's draw buffers for the material it is drawn with.
  void WriteDrawBuffers(MeshCategory category, Mesh& mesh, const Material* material);

  std::unique_ptr<ChunkMesherBuffers> _s;
  std::shared_ptr<const AtlasReader> _reader;
  const void* _readerAtlas = nullptr;  // the texture the reader was made for
  DrawFormatScratchPtr _drawScratch = MakeDrawFormatScratch();
  ChunkDrawScratchPtr _directScratch = MakeChunkDrawScratch();
  ChunkColliderScratch _colliderScratch;  // for the grids of detached builds
  bool _trimCutouts = true;
  bool _direct = true;
  // The texel boxes of the atlas last trimmed for, by its version and the alpha kept.
  std::vector<TexelBox> _boxes;
  std::weak_ptr<const Texture> _boxesTexture;
  uint64_t _boxesVersion = 0;
  uint8_t _boxesAlpha = 0;
  // The last DrawSetup and what it was made from.
  std::shared_ptr<const ChunkDrawSetup> _setup;
  std::array<const void*, 4> _setupFrom{};   // atlas and the three materials
  std::array<uint64_t, 3> _setupVersions{};  // their textures' versions
};
