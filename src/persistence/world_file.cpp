/*
 * Turns the text of a world into position records and back into text. Lines arrive from the
 * splitter through OnLine, which parses them and keeps one entry per coordinate text in a map; a
 * repeated position overwrites the entry's code and line number. Records() sorts the entries by
 * that number, so a position stands where it was last written.
 */
#include "persistence/world_file.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace {
bool ParseCoordinate(std::string_view field, int32_t& value) {
  const char* end = field.data() + field.size();
  // from_chars takes a minus but no plus sign or leading space, and flags values beyond 32 bits.
  // The end check refuses leftovers such as "12x".
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  return ec == std::errc() && ptr == end;
}
}  // namespace

const char* ParseWorldLine(std::string_view line, WorldRecord& out) {
  if (line.empty()) return "empty line";
  size_t commas[3];
  size_t from = 0;
  for (size_t& c : commas) {
    c = line.find(',', from);
    if (c == std::string_view::npos) return "too few fields";
    from = c + 1;
  }
  // In "1,-2,3,a" the commas sit at 1, 4 and 6, so the code is "a" and the key becomes "1,-2,3".
  const std::string_view codeField = line.substr(commas[2] + 1);
  if (codeField.empty() || codeField.front() == ',') return "empty block code";
  if (codeField.find(',') != std::string_view::npos) return "more than four fields";
  if (codeField.size() != 1) return "the block code is more than one character";
  if (!ParseCoordinate(line.substr(0, commas[0]), out.pos.x) ||
      !ParseCoordinate(line.substr(commas[0] + 1, commas[1] - commas[0] - 1), out.pos.y) ||
      !ParseCoordinate(line.substr(commas[1] + 1, commas[2] - commas[1] - 1), out.pos.z))
    return "a coordinate is not a 32-bit integer";
  out.key.assign(line.substr(0, commas[2]));
  out.code = codeField.front();
  return nullptr;
}

WorldFileReader::WorldFileReader(BadLineFn onBadLine)
    : _onBadLine(std::move(onBadLine)),
      _lines([this](std::string_view line, bool tooLong) { OnLine(line, tooLong); }, MAX_LINE) {}

void WorldFileReader::OnLine(std::string_view line, bool tooLong) {
  ++_lineNumber;
  WorldRecord record;
  const char* why = tooLong ? "line too long" : ParseWorldLine(line, record);
  if (why) {
    ++_badLines;
    if (_onBadLine) _onBadLine(_lineNumber, why, line);
    return;
  }
  // Keys compare as text, so "1,2,3" and "01,2,3" stay two entries. Known positions are updated
  // even when the map is full.
  if (auto it = _latest.find(record.key); it != _latest.end()) {
    it->second.order = _lineNumber;
    it->second.code = record.code;
    return;
  }
  if (_latest.size() >= MAX_RECORDS) {
    _tooMany = true;
    return;
  }
  _latest.emplace(std::move(record.key), Entry{_lineNumber, record.pos, record.code});
}

std::vector<WorldRecord> WorldFileReader::Records() const {
  std::vector<std::pair<uint64_t, const std::pair<const std::string, Entry>*>> order;
  order.reserve(_latest.size());
  for (const auto& kv : _latest) order.emplace_back(kv.second.order, &kv);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WorldRecord> out;
  out.reserve(order.size());
  for (const auto& [line, kv] : order) out.push_back(WorldRecord{kv->first, kv->second.pos, kv->second.code});
  return out;
}

std::string WorldFileText(const std::vector<WorldRecord>& records) {
  std::string text;
  size_t size = 0;
  // Three extra characters per record: comma, code and line feed.
  for (const WorldRecord& r : records) size += r.key.size() + 3;
  text.reserve(size);
  for (const WorldRecord& r : records) {
    text.append(r.key);
    text.push_back(',');
    text.push_back(r.code);
    text.push_back('\n');
  }
  return text;
}
