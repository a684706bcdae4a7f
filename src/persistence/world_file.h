// Reading the world file: text in, the last record of each position out.
//
// A pure text-to-data step, fed in pieces so that memory follows the number of distinct
// positions, never the file's size. Lines end at CR, LF or CRLF; a leading byte-order mark is
// dropped. A line must be exactly "x,y,z,c" (three 32-bit decimal integers and one code
// character); every other line is reported by number and reason and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"
#include "platform/io/data_files.h"

struct WorldRecord {
  std::string key;  // "x,y,z" exactly as written: the identity of the position
  Int3 pos;
  char code = 'a';
};

// Why the line is not a record, or nullptr when it is one (filling out).
const char* ParseWorldLine(std::string_view line, WorldRecord& out);

class WorldFileReader {
 public:
  // Positions beyond this many make the file too large to load (about 100 bytes each).
  static constexpr size_t MAX_RECORDS = size_t{1} << 22;
  // Longest line kept whole: a record is at most 37 characters.
  static constexpr size_t MAX_LINE = 256;

  // `line` is the bad line as read (its first MAX_LINE bytes when it is longer).
  using BadLineFn = std::function<void(size_t lineNumber, const char* why, std::string_view line)>;
  explicit WorldFileReader(BadLineFn onBadLine);
  WorldFileReader(const WorldFileReader&) = delete;
  WorldFileReader& operator=(const WorldFileReader&) = delete;

  void Feed(std::string_view piece) { _lines.Feed(piece); }
  void Finish() { _lines.Finish(); }

  // More distinct positions than MAX_RECORDS: reading stopped taking new ones.
  bool TooManyRecords() const { return _tooMany; }
  size_t BadLines() const { return _badLines; }
  size_t Lines() const { return _lineNumber; }
  // The last record of every position, in the order of those last lines.
  std::vector<WorldRecord> Records() const;

 private:
  struct Entry {
    uint64_t order;  // line number of the position's last line
    Int3 pos;
    char code;
  };
  void OnLine(std::string_view line, bool tooLong);

  BadLineFn _onBadLine;
  DataFiles::LineSplitter _lines;
  std::unordered_map<std::string, Entry> _latest;
  size_t _lineNumber = 0;
  size_t _badLines = 0;
  bool _tooMany = false;
};

// The file text of records: each "key,c" and a line feed.
std::string WorldFileText(const std::vector<WorldRecord>& records);
