// Sky light: how much of the open sky reaches each cell, from 0 (none) to SkyLight::MAX.
//
// A cell with nothing but clear cells (empty or transparent) above it, all the way up, has full
// light, and so does every clear cell straight below it. Under cover the light spreads from
// cell to clear cell, one level less per step sideways or downwards (a flood fill), so an
// overhang casts a soft shade and a cave mouth fades into darkness within a few blocks. Cells
// that hide what lies behind them (every block that is not transparent) have none and stop it.
//
// Each chunk in memory keeps its cells' light (WorldChunk::skyLight) with a copy of the light
// just outside its box. The lighter keeps these in step across chunks: a chunk is lit when it
// is filled and spreads its light into its neighbours; an edit removes the light that depended
// on the changed cells and fills it in again from what is left, so only what changes is
// touched. Where a neighbour is not in memory, the world's cells there are known all the same
// (the generator's columns and the saved changes, or a chunk kept above): such a cell has full
// light when it lies open to the sky and none otherwise, which is never more than it has once
// its chunk comes in. The light of what is in memory is therefore the same whichever order the
// chunks were loaded in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/ordered_set.h"
#include "platform/core/types.h"
#include "world/block.h"
#include "world/chunk_manager_interface.h"
#include "world/terrain.h"

class TerrainSampler;
class WorldChunk;

namespace SkyLight {
constexpr uint8_t MAX = 15;

// Place of local cell l (each coordinate from -1 to size) in a chunk's skyLight.
inline size_t PaddedIndex(Int3 l, Int3 size) {
  return (static_cast<size_t>(l.x + 1) * static_cast<size_t>(size.y + 2) + static_cast<size_t>(l.y + 1)) *
             static_cast<size_t>(size.z + 2) +
         static_cast<size_t>(l.z + 1);
}
inline size_t PaddedSize(Int3 size) {
  return static_cast<size_t>(size.x + 2) * static_cast<size_t>(size.y + 2) * static_cast<size_t>(size.z + 2);
}

// How bright a surface lit by this level looks, from a floor of darkness (so that a cave is
// never pure black) at level 0 to 1 at MAX. Levels may be fractional (smooth light averages).
float Brightness(float level);
// The same as a byte (255 = open sky), for the sum of n levels (an average of n cells).
uint8_t BrightnessByte(int sum, int n);

// Whether a cell holding this id (0 = empty) stops the light.
bool BlocksLight(uint16_t cellId);
// The same for every id, as a table.
const uint8_t* Blockers();
}  // namespace SkyLight

// The start of a chunk's fill worked out from its generated cells alone, on any thread (the
// generation workers make it beside the cells): the column light of the box and its shell from
// the generator's columns, and the flood inside the box from there, as if no other chunk were in
// memory. SkyLighter::LightChunk finishes it with the chunks that are, and ends with the light
// it would have made from nothing.
class GeneratedSkyLight {
 public:
  GeneratedSkyLight();
  ~GeneratedSkyLight();
  GeneratedSkyLight(const GeneratedSkyLight&) = delete;
  GeneratedSkyLight& operator=(const GeneratedSkyLight&) = delete;
  // `cells`: the box's generated cells in a chunk's order; `light` receives PaddedSize(size)
  // levels. Returns whether every clear cell of the box has full light.
  bool Light(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets, const Block::CellId* cells,
             std::vector<uint8_t>& light);

 private:
  std::unique_ptr<TerrainSampler> _sampler;  // the generator's columns, with a cache of its own
  std::vector<uint8_t> _open;
  std::vector<uint32_t> _queue;
  std::vector<int> _floors;
};

// A box's generated light as LightChunk takes it (see GeneratedSkyLight).
struct PrelitBox {
  std::vector<uint8_t> light;  // empty when none was made
  bool allLit = false;         // every clear cell of the box has full light
};

class SkyLighter {
 public:
  // Chunks are found through `chunks` (GetNearestChunk), on a grid of boxes of `chunkSize` with
  // one corner at `gridCorner`; cells outside them come from `terrain` and its world's saved
  // changes.
  SkyLighter(ChunkManagerInterface& chunks, std::shared_ptr<TerrainSampler> terrain, Int3 chunkSize, Int3 gridCorner);

  // A chunk came into memory above all others so far: cells from its top up are looked at too.
  void NoteChunk(const WorldChunk& chunk);

  // Lights a chunk whose cells were just filled (GetNearestChunk must find it) and spreads its
  // light into the neighbours in memory. `changed` receives every other chunk whose light, or
  // copy of a neighbour's, moved.
  void LightChunk(WorldChunk& chunk, ChunkSet& changed);
  // The same, starting from the light the generator alone gives the chunk's box (its buffer may
  // be taken over). The result is the same: the start is used only where nothing but the
  // generator has shaped the columns around (no saved change and no edit that moved the light
  // there), else the chunk is filled from nothing.
  void LightChunk(WorldChunk& chunk, ChunkSet& changed, PrelitBox* prelit);

  // Relights after the cells at these positions changed whether they stop the light (their
  // cells already hold the new blocks). `changed` receives every chunk whose light, or copy of
  // a neighbour's, moved.
  void Relight(const std::vector<Int3>& positions, ChunkSet& changed);

  // How many chunk fills started from the generated light (the others from nothing).
  size_t FillsFromGenerated() const { return _fillsFromGenerated; }

  // Lights a chunk that comes back into use after it was kept in memory out of range, whose
  // light may have gone stale meanwhile (a change further up whose effect stopped at a chunk
  // not in memory): what its old light lit around it is taken away, then it is lit as a fresh
  // chunk is. Nothing moves when its light is what a fresh fill gives. `changed` receives every
  // chunk whose light, or copy of a neighbour's, moved (the chunk itself too).
  void RelightChunk(WorldChunk& chunk, ChunkSet& changed);

  // The light of the cell: its chunk's when that is in memory and lit, else what it would have
  // with only the open sky above it.
  uint8_t LightAt(Int3 worldPos);

  // The lowest y from which every cell of the column up to the sky is clear, looking no lower
  // than yLow (so yLow when the whole column from yLow up is clear).
  int SkyFloor(int x, int z, int yLow);

 private:
  struct Cell {
    WorldChunk* chunk = nullptr;  // in memory and lit, else nullptr
    Int3 local{0};
  };
  Cell Find(Int3 worldPos);
  // A column from the top of everything down to yLow, in stretches of one chunk in memory or
  // of the generator's cells, top first (hi inclusive).
  struct Span {
    int lo, hi;
    const WorldChunk* chunk;
  };
  void ColumnSpans(int x, int z, int yLow, std::vector<Span>& out);
  // SkyFloor of a column of the chunk column the spans were made for.
  int FloorThrough(int x, int z, int yLow, const std::vector<Span>& spans);
  // The chunk in memory whose box starts at the corner (remembered during a chunk's fill).
  WorldChunk* ChunkAtCorner(Int3 corner);
  Int3 ChunkCorner(Int3 worldPos) const;
  // Writes a cell's light and the copies its neighbours hold; marks what moved.
  void Set(const Cell& c, uint8_t level, ChunkSet& changed);
  uint8_t Get(const Cell& c) const;
  // The light a clear cell takes from its six neighbours (its chunk's copy for those outside).
  uint8_t FromNeighbours(const Cell& c) const;
  void Spread(ChunkSet& changed);
  // After the cell at p changed: the copies of cells below it that lie in chunks not in memory.
  void RefreshColumnBelow(Int3 p, ChunkSet& changed);
  // LightChunk; without `handOff`, only the chunk's own array is written.
  void Fill(WorldChunk& chunk, ChunkSet& changed, PrelitBox* prelit, bool handOff);
  // Takes the light away that the cells in _removal passed on, as far as it reaches; cells
  // brighter than what reached them go to _spread, cells beside chunks not in memory to
  // _recompute.
  void RemoveQueued(ChunkSet& changed);
  // Whether the generator alone shapes the columns of the chunk's box and shell (see LightChunk).
  bool ShapedByGenerator(const WorldChunk& chunk) const;
  // The prelit start finished with the neighbours in memory; false (L untouched but for the
  // shell) when a neighbour holds less light than the generator gives it.
  bool FinishPrelit(WorldChunk& chunk, const std::array<WorldChunk*, 27>& around, bool allLit);
  // The chunk's shell copies of the neighbours in memory (with `faces`, those of the face
  // neighbours too, else only of the edge and corner ones).
  void CopyShells(WorldChunk& chunk, const std::array<WorldChunk*, 27>& around, bool faces);

  ChunkManagerInterface& _chunks;
  std::shared_ptr<TerrainSampler> _terrain;
  Int3 _chunkSize;
  Int3 _gridCorner;
  Int3 _shift{-1};                       // log2 of the chunk size on each axis when all are powers of two
  int _chunkTop;                         // one above the highest chunk that came into memory
  const WorldChunk* _exclude = nullptr;  // left out of `changed` (the chunk being lit)
  WorldChunk* _last = nullptr;           // the last chunk found in this call, tried first
  std::vector<std::pair<Int3, WorldChunk*>> _memo;
  bool _memoOn = false;
  std::vector<Int3> _spread;     // cells whose light spreads further
  std::vector<Int3> _recompute;  // clear cells that take their light from their neighbours
  struct Removal {
    Int3 pos;
    uint8_t level;
  };
  std::vector<Removal> _removal;
  std::vector<uint32_t> _queue;             // the chunk fill's own queue, by padded index
  std::vector<uint8_t> _open;               // the chunk fill's clear cells inside the box, by padded index
  std::array<std::vector<Span>, 9> _spans;  // per chunk column around a chunk's fill
  std::vector<int> _floors;                 // the chunk fill's sky floor per column of the box and its shell
  // Chunk columns (y 0) holding a cell whose light stopping an edit changed: in memory there,
  // the cells may differ from the generator's.
  OrderedSet<Int3, Int3Hash> _edited;
  size_t _fillsFromGenerated = 0;
  std::vector<uint8_t> _before;  // a returning chunk's light as it kept it
};
