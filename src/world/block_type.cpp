/*
 * Turns JSON records into block types and answers lookups by name, index and cell id. Files are
 * read into text, ParseRecord checks one text and builds a type from it, and BlockCatalogue::Add
 * settles clashes and stores the result, so one bad record is logged and dropped while the rest
 * still load. The stored records, the ordered list, the file names and the two maps grow together
 * in Add and must stay in step. A catalogue with a loader fills itself on the first read, since
 * the reading methods pass through EnsureLoaded. The static functions of BlockType forward to one
 * process-wide catalogue.
 */
#include "world/block_type.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/core/log.h"
#include "platform/io/resources.h"

using Json = nlohmann::json;

namespace {

// Why a record is rejected; the field is named in the warning.
struct RecordError {
  // Empty when the record as a whole is at fault; Add then leaves the field out of its warning.
  std::string field;
  std::string reason;
};

// Does not clamp t: a value outside 0..1 runs past the two colours.
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
  return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Needs keys sorted by time, as ParseGradient leaves them. Times outside the keys take the first
// or last colour. Between keys at 0.2 and 0.6, time 0.3 gives t = 0.25, a quarter of the way to
// the second colour.
Rgba EvaluateGradient(const std::vector<GradientKey>& keys, float time) {
  if (keys.empty()) return Rgba{};
  if (time <= keys.front().time) return keys.front().color;
  for (size_t i = 1; i < keys.size(); ++i) {
    // The first key at or after the time ends the segment. Two keys sharing one time therefore
    // make a hard step: the earlier one holds at that exact time, the later one starts the next
    // segment.
    if (time <= keys[i].time) {
      const float span = keys[i].time - keys[i - 1].time;
      const float t = span > 0.0f ? (time - keys[i - 1].time) / span : 1.0f;
      return Mix(keys[i - 1].color, keys[i].color, t);
    }
  }
  return keys.back().color;
}

// Accepts three or four numbers. A missing alpha keeps its starting value of 1, so [0.5, 0.5, 0.5]
// is an opaque grey.
std::optional<Rgba> ParseColor(const Json& j) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return std::nullopt;
  float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return std::nullopt;
    const double v = j[i].get<double>();
    // 0..255 values are a common authoring slip; refuse them rather than draw white.
    if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;
    c[i] = static_cast<float>(v);
  }
  return Rgba{c[0], c[1], c[2], c[3]};
}

// One faulty key rejects the whole gradient, and an empty list is refused, so a parsed gradient
// has at least one key.
std::optional<std::vector<GradientKey>> ParseGradient(const Json& j) {
  if (!j.is_array() || j.empty()) return std::nullopt;
  std::vector<GradientKey> keys;
  for (const Json& k : j) {
    if (!k.is_object() || !k.contains("time") || !k["time"].is_number() || !k.contains("color")) return std::nullopt;
    const double time = k["time"].get<double>();
    if (!(time >= 0.0 && time <= 1.0)) return std::nullopt;
    std::optional<Rgba> color = ParseColor(k["color"]);
    if (!color) return std::nullopt;
    keys.push_back({static_cast<float>(time), *color});
  }
  // Authors may list keys in any order, but EvaluateGradient needs them ascending. The sort is
  // stable so that keys with equal times keep their written order, which decides the direction of
  // a hard step.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const GradientKey& a, const GradientKey& b) { return a.time < b.time; });
  return keys;
}

// The mode string decides which one of the fields "color", "colors", "gradient" or "gradients" is
// read; the others are ignored even if present.
std::optional<ParticleColors> ParseParticleColors(const Json& j) {
  if (!j.is_object() || !j.contains("mode") || !j["mode"].is_string()) return std::nullopt;
  const std::string mode = j["mode"].get<std::string>();
  ParticleColors pc;
  if (mode == "color") {
    pc.mode = ParticleColors::Mode::Color;
    std::optional<Rgba> c = j.contains("color") ? ParseColor(j["color"]) : std::nullopt;
    if (!c) return std::nullopt;
    // Both slots get the colour, so reading either one gives the same answer.
    pc.colors[0] = pc.colors[1] = *c;
  } else if (mode == "twoColors") {
    pc.mode = ParticleColors::Mode::TwoColors;
    if (!j.contains("colors") || !j["colors"].is_array() || j["colors"].size() != 2) return std::nullopt;
    for (size_t i = 0; i < 2; ++i) {
      std::optional<Rgba> c = ParseColor(j["colors"][i]);
      if (!c) return std::nullopt;
      pc.colors[i] = *c;
    }
  } else if (mode == "gradient") {
    pc.mode = ParticleColors::Mode::Gradient;
    auto g = j.contains("gradient") ? ParseGradient(j["gradient"]) : std::nullopt;
    if (!g) return std::nullopt;
    // The copy has to come before the move, which leaves *g without its keys.
    pc.gradients[0] = *g;
    pc.gradients[1] = std::move(*g);
  } else if (mode == "twoGradients") {
    pc.mode = ParticleColors::Mode::TwoGradients;
    if (!j.contains("gradients") || !j["gradients"].is_array() || j["gradients"].size() != 2) return std::nullopt;
    for (size_t i = 0; i < 2; ++i) {
      auto g = ParseGradient(j["gradients"][i]);
      if (!g) return std::nullopt;
      pc.gradients[i] = std::move(*g);
    }
  } else {
    return std::nullopt;
  }
  return pc;
}

// Gives no value for anything that does not fit, instead of letting a cast wrap: 4294967297 would
// otherwise turn into 1. A number written as 1.0 is a float to the JSON library and is refused
// too.
std::optional<int32_t> ParseInt32(const Json& j) {
  // The unsigned case goes first because is_number_integer is also true for unsigned values, and
  // one above the int64_t range would change its value in the signed branch.
  if (j.is_number_unsigned()) {
    const uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  if (j.is_number_integer()) {
    const int64_t v = j.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  return std::nullopt;
}

// Used only to spot unknown fields. A field that ParseRecord reads but that is absent here would
// still take effect, yet be reported as ignored.
constexpr std::string_view KNOWN_FIELDS[] = {
    "index",   "name",        "atlasPositions",      "isTransparent",       "isSemiTransparent",
    "isPlant", "isBillboard", "affectedByGravity",   "isSourceBlock",       "mustBeOnGrassBlock",
    "digClip", "stepClips",   "breakParticleColors", "blockBlastResistance"};

// Builds a record from its JSON text, or says which field is wrong. Every field is checked for
// its type before it is read, so a bad record never reaches nlohmann's throwing accessors.
std::optional<BlockType> ParseRecord(const std::string& text, RecordError& error,
                                     std::vector<std::string>& unknownFields) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    // Caught here: a bad record costs only itself.
    error = {"", std::string("malformed JSON (") + e.what() + ")"};
    return std::nullopt;
  }
  if (!j.is_object()) {
    error = {"", "the record is not a JSON object"};
    return std::nullopt;
  }

  // Records the reason and returns nullopt, so a check can fail the whole record in a single
  // return statement.
  auto fail = [&](const char* field, std::string reason) {
    error = {field, std::move(reason)};
    return std::nullopt;
  };

  BlockType t;
  if (!j.contains("name")) return fail("name", "is missing");
  if (!j["name"].is_string() || j["name"].get<std::string>().empty()) return fail("name", "must be a non-empty string");
  t.name = j["name"].get<std::string>();

  if (!j.contains("index")) return fail("index", "is missing");
  std::optional<int32_t> index = ParseInt32(j["index"]);
  if (!index) return fail("index", "must be a 32-bit integer");
  t.index = *index;

  // Pairs each JSON name with the member it sets. A new flag needs a row here and an entry in
  // KNOWN_FIELDS.
  const std::pair<const char*, bool BlockType::*> flags[] = {{"isTransparent", &BlockType::isTransparent},
                                                             {"isSemiTransparent", &BlockType::isSemiTransparent},
                                                             {"isPlant", &BlockType::isPlant},
                                                             {"isBillboard", &BlockType::isBillboard},
                                                             {"affectedByGravity", &BlockType::affectedByGravity},
                                                             {"isSourceBlock", &BlockType::isSourceBlock},
                                                             {"mustBeOnGrassBlock", &BlockType::mustBeOnGrassBlock}};
  for (const auto& [field, member] : flags) {
    // An absent flag is no error: the member keeps the default it has in BlockType.
    if (!j.contains(field)) continue;
    if (!j[field].is_boolean()) return fail(field, "must be true or false");
    t.*member = j[field].get<bool>();
  }

  if (j.contains("atlasPositions")) {
    const Json& a = j["atlasPositions"];
    if (!a.is_array()) return fail("atlasPositions", "must be an array of [column, row] pairs");
    for (const Json& cell : a) {
      // The integer test comes before ParseInt32 so that a wrong kind of value gets the message
      // about pairs, and only a value out of range the one about size.
      if (!cell.is_array() || cell.size() != 2 || !cell[0].is_number_integer() || !cell[1].is_number_integer())
        return fail("atlasPositions", "must be an array of [column, row] pairs");
      const std::optional<int32_t> column = ParseInt32(cell[0]);
      const std::optional<int32_t> row = ParseInt32(cell[1]);
      if (!column || !row || *column < 0 || *row < 0) return fail("atlasPositions", "holds a negative or huge cell");
      t.atlasPositions.emplace_back(*column, *row);
    }
  }
  // This check has to follow the flags, since isBillboard decides the rule. A record with no
  // "atlasPositions" arrives here with 0 cells and fails either way. A cube takes one cell or six;
  // a billboard takes one or more.
  const size_t cells = t.atlasPositions.size();
  if (t.isBillboard) {
    if (cells == 0) return fail("atlasPositions", "is missing or empty (a billboard needs at least one cell)");
  } else if (cells != 1 && cells != 6) {
    return fail("atlasPositions", "must hold 1 or 6 cells for a cube, found " + std::to_string(cells));
  }

  if (j.contains("digClip")) {
    if (!j["digClip"].is_string()) return fail("digClip", "must be a string");
    t.digClip = j["digClip"].get<std::string>();
  }
  if (j.contains("stepClips")) {
    const Json& s = j["stepClips"];
    if (!s.is_array()) return fail("stepClips", "must be an array of strings");
    for (const Json& clip : s) {
      if (!clip.is_string()) return fail("stepClips", "must be an array of strings");
      t.stepClips.push_back(clip.get<std::string>());
    }
  }
  if (j.contains("breakParticleColors")) {
    std::optional<ParticleColors> pc = ParseParticleColors(j["breakParticleColors"]);
    if (!pc) {
      return fail("breakParticleColors",
                  "must be {\"mode\": \"color\"|\"twoColors\"|\"gradient\"|\"twoGradients\", ...} with colours "
                  "[r, g, b(, a)] in 0..1");
    }
    t.breakParticleColors = std::move(*pc);
  }
  // A negative number passes here; Add replaces it with 0 and logs a warning, so the record is
  // kept.
  if (j.contains("blockBlastResistance")) {
    std::optional<int32_t> r = ParseInt32(j["blockBlastResistance"]);
    if (!r) return fail("blockBlastResistance", "must be a 32-bit integer");
    t.blockBlastResistance = *r;
  }

  // Reached only by a record that passed every check, so a rejected one reports its single error
  // and no unknown fields.
  for (const auto& item : j.items()) {
    if (std::find(std::begin(KNOWN_FIELDS), std::end(KNOWN_FIELDS), item.key()) == std::end(KNOWN_FIELDS))
      unknownFields.push_back(item.key());
  }
  return t;
}

std::string RecordPrefix(const std::string& fileName) { return "Block type record \"" + fileName + "\": "; }

}  // namespace

// Time matters only to the gradient modes, blend only to the modes with two ends. With
// TwoGradients both gradients are read at the same time and then mixed: blend 0.25 lies a quarter
// of the way from the first to the second.
Rgba ParticleColors::Sample(float time, float blend) const {
  switch (mode) {
    case Mode::Color:
      return colors[0];
    case Mode::TwoColors:
      return Mix(colors[0], colors[1], blend);
    case Mode::Gradient:
      return EvaluateGradient(gradients[0], time);
    case Mode::TwoGradients:
      return Mix(EvaluateGradient(gradients[0], time), EvaluateGradient(gradients[1], time), blend);
  }
  // Reached only if mode holds a value outside the enum.
  return colors[0];
}

// ---- maps ----

const BlockType* BlockTypeNameMap::Find(std::string_view name) const {
  auto it = _byName.find(name);
  return it == _byName.end() ? nullptr : it->second;
}

// A miss gives null without a log line; BlockCatalogue::GetBlockType is what adds the warning.
const BlockType* BlockTypeIndexMap::Find(int32_t index) const {
  auto it = _byIndex.find(index);
  return it == _byIndex.end() ? nullptr : it->second;
}

// ---- catalogue ----

BlockCatalogue::BlockCatalogue() : _names(&_order), _indices(&_order) {}

// Only stores the loader; it runs at the first read, through EnsureLoaded.
BlockCatalogue::BlockCatalogue(Loader loader) : _loader(std::move(loader)), _names(&_order), _indices(&_order) {}

namespace {
// Records that share one index cost a warning per step up; thousands of them would print
// millions of lines. Past this many in one load, a single line gives the count.
constexpr size_t MAX_CLASH_WARNINGS = 100;
}  // namespace

// Runs the loader at most once. A load that finds nothing is not tried again, and a catalogue
// without a loader holds just what the Load functions put in. The const_cast is valid only while
// the catalogue object itself is not declared const.
void BlockCatalogue::EnsureLoaded() const {
  if (_loaderRan || !_loader) return;
  // The catalogue is logically const to readers; loading on first read is an implementation
  // detail. Mark first so a loader that reads the maps does not recurse.
  auto* self = const_cast<BlockCatalogue*>(this);
  self->_loaderRan = true;
  self->_loader(*self);
}

// Adds to what is already stored and does not clear it. Order matters: the earlier record keeps a
// disputed name or index, and cell ids follow the order of acceptance.
void BlockCatalogue::LoadFromRecords(const std::vector<Record>& records) {
  _clashWarnings = 0;
  for (const Record& r : records) Add(r);
  // With 250 clash steps, Add logs the first 100 and this line reports the other 150.
  if (_clashWarnings > MAX_CLASH_WARNINGS)
    Log::Warning(std::to_string(_clashWarnings - MAX_CLASH_WARNINGS) +
                 " more index clash steps were taken without a warning each.");
}

// Keeps the order of the given paths. A file that cannot be opened is logged and left out, and the
// others still load.
void BlockCatalogue::LoadFromFiles(const std::vector<std::filesystem::path>& files) {
  std::vector<Record> records;
  records.reserve(files.size());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      Log::Warning(RecordPrefix(path.filename().string()) + "cannot be read, record skipped");
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    records.push_back({path.filename().string(), text.str()});
  }
  LoadFromRecords(records);
}

void BlockCatalogue::LoadFromFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    Log::Warning("Block type folder \"" + folder.string() + "\" cannot be read: " + ec.message());
    return;
  }
  for (const auto& entry : it) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified, and the order of records decides cell ids and who wins a
  // clash. Sorting by name makes the same folder give the same result each time.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  LoadFromFiles(files);
}

// All reasons to refuse a record are tested before anything is stored, so a skipped record leaves
// the containers untouched.
void BlockCatalogue::Add(const Record& record) {
  const std::string prefix = RecordPrefix(record.fileName);
  RecordError error;
  std::vector<std::string> unknownFields;
  std::optional<BlockType> parsed = ParseRecord(record.jsonText, error, unknownFields);
  if (!parsed) {
    if (error.field.empty())
      Log::Warning(prefix + error.reason + ", record skipped");
    else
      Log::Warning(prefix + "field \"" + error.field + "\" " + error.reason + ", record skipped");
    return;
  }
  BlockType& t = *parsed;
  if (_names._byName.count(t.name)) {
    Log::Warning(prefix + "field \"name\": \"" + t.name + "\" is already used by another block type, record skipped");
    return;
  }
  // With 65535 types stored, the next cell id would be 65536, which wraps to 0 in 16 bits, the id
  // of an empty cell.
  if (_order.size() >= std::numeric_limits<uint16_t>::max()) {
    Log::Warning(prefix + "too many block types (cell ids are 16-bit), record skipped");
    return;
  }
  // A clash moves the later record up to the next free index, one warning per step.
  while (_indices._byIndex.count(t.index)) {
    // Stops before the increment below would overflow a signed integer. Normally the search just
    // walks up: if 5 and 6 are taken, a record asking for 5 ends at 7 after two steps.
    if (t.index == std::numeric_limits<int32_t>::max()) {
      Log::Warning(prefix + "field \"index\": no free index above it, record skipped");
      return;
    }
    // The counter goes on past the limit, because LoadFromRecords needs the full number for its
    // closing line.
    if (++_clashWarnings <= MAX_CLASH_WARNINGS)
      Log::Warning("The block type \"" + t.name +
                   "\" is using the same index as an existing block type. Creating new index...");
    ++t.index;
  }
  if (t.blockBlastResistance < 0) {
    Log::Warning(prefix + "field \"blockBlastResistance\" is negative (" + std::to_string(t.blockBlastResistance) +
                 "), 0 used");
    t.blockBlastResistance = 0;
  }
  for (const std::string& field : unknownFields) {
    std::string line = prefix;
    line += "unknown field \"";
    line += field;
    line += "\" ignored";
    Log::Warning(line);
  }

  // Cell ids are the position in _order plus one, so the first type gets 1 and 0 stays free for
  // the empty cell. They do not depend on the record's index, and an added or removed record
  // shifts the ids of those after it.
  t.cellId = static_cast<uint16_t>(_order.size() + 1);
  // From here on use stored: t has been moved from. The list and both maps keep its address, so
  // the elements of _records must not move when more are added.
  const BlockType& stored = _records.emplace_back(std::move(t));
  _order.push_back(&stored);
  _fileNames.push_back(record.fileName);
  // The key is a view into the stored name, not a copy, so a stored record's name must not be
  // changed afterwards.
  _names._byName.emplace(std::string_view(stored.name), &stored);
  _indices._byIndex.emplace(stored.index, &stored);
}

const BlockTypeNameMap& BlockCatalogue::Names() const {
  EnsureLoaded();
  return _names;
}

const BlockTypeIndexMap& BlockCatalogue::Indices() const {
  EnsureLoaded();
  return _indices;
}

// Every miss logs a line, so a caller that repeats a failing lookup repeats the warning. The
// result is null and has to be checked.
const BlockType* BlockCatalogue::GetBlockType(std::string_view name) const {
  const BlockType* t = Names().Find(name);
  if (!t) Log::Warning("Unknown block type \"" + std::string(name) + "\"");
  return t;
}

const BlockType* BlockCatalogue::GetBlockType(int32_t index) const {
  const BlockType* t = Indices().Find(index);
  if (!t) Log::Warning("Unknown block type index " + std::to_string(index));
  return t;
}

std::vector<const BlockType*> BlockCatalogue::GetPlantBlockTypes() const {
  std::vector<const BlockType*> plants;
  for (const BlockType* t : Names())
    if (t->isPlant) plants.push_back(t);
  return plants;
}

// Undoes the offset from Add: id 1 is types[0]. Id 0 and ids beyond the last type give null
// without a warning.
const BlockType* BlockCatalogue::FromCellId(uint16_t cellId) const {
  const auto& types = Types();
  if (cellId == 0 || cellId > types.size()) return nullptr;
  return types[cellId - 1u];
}

size_t BlockCatalogue::Count() const { return Types().size(); }

const std::vector<const BlockType*>& BlockCatalogue::Types() const {
  EnsureLoaded();
  return _order;
}

// Names().Contains is asked instead of GetBlockType, which would log a warning for each absent
// name.
std::vector<std::string> BlockCatalogue::MissingRequiredTypes() const {
  std::vector<std::string> missing;
  for (std::string_view name : REQUIRED_NAMES)
    if (!Names().Contains(name)) missing.emplace_back(name);
  return missing;
}

// Redirects cells outside a grid of divisions by divisions to its last cell: with 16, [16, 3]
// becomes [15, 15]. Returns the number of types changed, not cells. The old positions are
// overwritten, so a later call with a larger grid does not bring them back.
size_t BlockCatalogue::FitAtlasCells(int divisions) {
  // Loading comes first; otherwise a call before any read would find no records, and those loaded
  // later would keep their cells unchecked.
  EnsureLoaded();
  if (divisions < 1) return 0;
  const Int2 missing(divisions - 1, divisions - 1);
  size_t changed = 0;
  for (size_t i = 0; i < _records.size(); ++i) {
    // Changes the stored record in place, so pointers already handed out see the new cells. The
    // same i is used for _fileNames, which Add fills in parallel.
    BlockType& t = _records[i];
    std::string cells;
    for (Int2& cell : t.atlasPositions) {
      if (cell.x < divisions && cell.y < divisions) continue;  // never negative: the parser refuses those
      if (!cells.empty()) cells += ", ";
      cells += "[" + std::to_string(cell.x) + ", " + std::to_string(cell.y) + "]";
      cell = missing;
    }
    // The text of replaced cells doubles as the marker: empty means that nothing in this type was
    // out of range.
    if (cells.empty()) continue;
    ++changed;
    const std::string grid = std::to_string(divisions);
    std::string line = RecordPrefix(_fileNames[i]);
    line += "field \"atlasPositions\": ";
    line += cells;
    line += " outside the ";
    line += grid;
    line += "x";
    line += grid;
    line += " block atlas, drawn with the missing-texture cell [";
    line += std::to_string(missing.x);
    line += ", ";
    line += std::to_string(missing.y);
    line += "]";
    Log::Warning(line);
  }
  return changed;
}

// ---- the process-wide catalogue ----

namespace {
BlockCatalogue& GlobalCatalogue() {
  // Constructing the catalogue on first use avoids depending on the order in which statics of
  // different source files are set up. The lambda runs later still, at the first read.
  static BlockCatalogue catalogue([](BlockCatalogue& c) {
    const auto files = Resources::ListFolder("Block Types", ".json");
    if (files.empty()) {
      Log::Warning("No block type records found in \"" + (Resources::Root() / "Block Types").string() + "\"");
      return;
    }
    // LoadFromFiles does not sort, so cell ids follow the order in which ListFolder returns the
    // files.
    c.LoadFromFiles(files);
  });
  return catalogue;
}
}  // namespace

// Returns the catalogue without loading it; the load happens when the caller first reads from it.
const BlockCatalogue& BlockType::Catalogue() { return GlobalCatalogue(); }
const BlockTypeNameMap& BlockType::NameToBlockType() { return GlobalCatalogue().Names(); }
const BlockTypeIndexMap& BlockType::IndexToBlockType() { return GlobalCatalogue().Indices(); }
const BlockType* BlockType::GetBlockType(std::string_view name) { return GlobalCatalogue().GetBlockType(name); }
const BlockType* BlockType::GetBlockType(int32_t index) { return GlobalCatalogue().GetBlockType(index); }
std::vector<const BlockType*> BlockType::GetPlantBlockTypes() { return GlobalCatalogue().GetPlantBlockTypes(); }
const BlockType* BlockType::FromCellId(uint16_t cellId) { return GlobalCatalogue().FromCellId(cellId); }
size_t BlockType::Count() { return GlobalCatalogue().Count(); }
std::vector<std::string> BlockType::MissingRequiredTypes() { return GlobalCatalogue().MissingRequiredTypes(); }
// Apart from the first load, this is the only one of these forwarders that changes the shared
// catalogue.
size_t BlockType::FitAtlasCells(int divisions) { return GlobalCatalogue().FitAtlasCells(divisions); }
