// Block types: the asset records that say what each kind of block looks like, sounds like and
// how it behaves, and the process-wide catalogue that finds them by name, index or cell id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"

struct GradientKey {
  float time = 0.0f;  // 0..1
  Rgba color;
};

// Start colour of the break particles: one colour, a random pick between two, or a gradient
// (or two) sampled at a random time. The break effect supplies the random numbers.
struct ParticleColors {
  enum class Mode { Color, TwoColors, Gradient, TwoGradients };
  Mode mode = Mode::Color;
  std::array<Rgba, 2> colors;                         // Color uses [0]; TwoColors both
  std::array<std::vector<GradientKey>, 2> gradients;  // keys sorted by time; Gradient uses [0]

  // time picks the point on the gradient(s), blend mixes the two colours or gradients; both 0..1.
  Rgba Sample(float time, float blend) const;
};

class BlockTypeNameMap;
class BlockTypeIndexMap;
class BlockCatalogue;

// One kind of block. Records live for the whole run at a fixed address: everything keeps
// `const BlockType*` pointers to them.
struct BlockType {
  int32_t index = 0;  // unique once loaded; a clash is repaired by raising the later record's index
  std::string name;
  std::vector<Int2> atlasPositions;  // (column, row) cells: 1 for all faces or 6 in face order
  bool isTransparent = false;
  bool isSemiTransparent = false;
  bool isPlant = false;
  bool isBillboard = false;
  bool affectedByGravity = false;
  bool isSourceBlock = false;
  bool mustBeOnGrassBlock = false;
  std::string digClip;                 // sound asset name, empty for none
  std::vector<std::string> stepClips;  // sound asset names
  ParticleColors breakParticleColors;
  int32_t blockBlastResistance = 0;
  uint16_t cellId = 0;  // dense 1-based id in load order, what a chunk cell stores; 0 = empty cell

  // The process-wide catalogue, loaded from the "Block Types" resource folder on the first read
  // of either map (every lookup below goes through them).
  static const BlockTypeNameMap& NameToBlockType();
  static const BlockTypeIndexMap& IndexToBlockType();
  // nullptr, with a warning naming the name or index, when the catalogue has no such type.
  static const BlockType* GetBlockType(std::string_view name);
  static const BlockType* GetBlockType(int32_t index);
  // A fresh list of the plant types in load order.
  static std::vector<const BlockType*> GetPlantBlockTypes();
  static const BlockType* FromCellId(uint16_t cellId);  // nullptr for 0 or an unused id
  static size_t Count();
  // Names the game relies on that the catalogue lacks; the game refuses to start unless empty.
  static std::vector<std::string> MissingRequiredTypes();
  static const BlockCatalogue& Catalogue();
  // BlockCatalogue::FitAtlasCells on the process-wide catalogue; call before anything is meshed.
  static size_t FitAtlasCells(int divisions);
};

// Name -> type, iterating in load order.
class BlockTypeNameMap {
 public:
  using const_iterator = std::vector<const BlockType*>::const_iterator;
  const BlockType* Find(std::string_view name) const;  // nullptr when absent; never logs
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  size_t size() const { return _order->size(); }
  bool empty() const { return _order->empty(); }
  const_iterator begin() const { return _order->begin(); }
  const_iterator end() const { return _order->end(); }

 private:
  friend class BlockCatalogue;
  explicit BlockTypeNameMap(const std::vector<const BlockType*>* order) : _order(order) {}
  const std::vector<const BlockType*>* _order;
  // Keys view the records' own name strings, which never move or change.
  std::unordered_map<std::string_view, const BlockType*> _byName;
};

// (Possibly raised) index -> type, iterating in load order.
class BlockTypeIndexMap {
 public:
  using const_iterator = std::vector<const BlockType*>::const_iterator;
  const BlockType* Find(int32_t index) const;  // nullptr when absent; never logs
  bool Contains(int32_t index) const { return Find(index) != nullptr; }
  size_t size() const { return _order->size(); }
  bool empty() const { return _order->empty(); }
  const_iterator begin() const { return _order->begin(); }
  const_iterator end() const { return _order->end(); }

 private:
  friend class BlockCatalogue;
  explicit BlockTypeIndexMap(const std::vector<const BlockType*>* order) : _order(order) {}
  const std::vector<const BlockType*>* _order;
  std::unordered_map<int32_t, const BlockType*> _byIndex;
};

// A set of block types built from JSON records. The game uses one process-wide instance
// (BlockType::Catalogue()); tests build their own.
class BlockCatalogue {
 public:
  struct Record {
    std::string fileName;  // for messages only
    std::string jsonText;
  };
  using Loader = std::function<void(BlockCatalogue&)>;

  // The 21 names the game's logic, terrain and save files use, plus "TNT".
  static constexpr std::array<std::string_view, 22> REQUIRED_NAMES = {
      "Air",           "Water",   "Grass",       "Dirt",        "Stone",        "Sand", "Sandstone", "Gravel",
      "Iron Ore",      "Bedrock", "Diamond Ore", "Cobblestone", "Plank",        "Log",  "Leaves",    "Tall Grass",
      "Yellow Flower", "Daisy",   "Red Tulip",   "Pink Tulip",  "Orange Tulip", "TNT"};

  BlockCatalogue();
  // The loader runs once, on the first read of the maps or any lookup.
  explicit BlockCatalogue(Loader loader);
  BlockCatalogue(const BlockCatalogue&) = delete;
  BlockCatalogue& operator=(const BlockCatalogue&) = delete;

  // Adds records in the given order. A bad record (malformed JSON, a missing or mistyped field,
  // a duplicate name, a wrong number of atlas cells) is skipped with one warning naming the
  // file and the field; a clashing index is raised step by step, one warning per step. A
  // negative blast resistance loads as 0, with a warning.
  void LoadFromRecords(const std::vector<Record>& records);
  void LoadFromFiles(const std::vector<std::filesystem::path>& files);
  // Every .json file of the folder, in file-name order.
  void LoadFromFolder(const std::filesystem::path& folder);

  const BlockTypeNameMap& Names() const;
  const BlockTypeIndexMap& Indices() const;
  const BlockType* FindByName(std::string_view name) const { return Names().Find(name); }
  const BlockType* FindByIndex(int32_t index) const { return Indices().Find(index); }
  // As Find*, but a miss is logged.
  const BlockType* GetBlockType(std::string_view name) const;
  const BlockType* GetBlockType(int32_t index) const;
  std::vector<const BlockType*> GetPlantBlockTypes() const;
  const BlockType* FromCellId(uint16_t cellId) const;
  size_t Count() const;
  const std::vector<const BlockType*>& Types() const;  // load order; Types()[id - 1]->cellId == id
  std::vector<std::string> MissingRequiredTypes() const;

  // The records know their cells but not the atlas: whoever loads the atlas says how many cells
  // it has a side. A cell off that grid would draw a neighbouring cell, or the texture's edge
  // smeared over the face; it is replaced by the atlas's last cell, (divisions - 1, divisions - 1),
  // the magenta checker that no drawn block uses, with one warning per record naming the file and
  // the cells. Returns the number of records changed; once fitted, a second call changes nothing.
  // Writes the records in place, so it must run before other threads read them.
  size_t FitAtlasCells(int divisions);

 private:
  void EnsureLoaded() const;
  void Add(const Record& record);

  Loader _loader;
  bool _loaderRan = false;
  std::deque<BlockType> _records;  // a deque never moves its elements
  std::vector<const BlockType*> _order;
  std::vector<std::string> _fileNames;  // the record file of each type, in load order (for messages)
  BlockTypeNameMap _names;
  BlockTypeIndexMap _indices;
  size_t _clashWarnings = 0;  // index clash steps warned about in this load
};
