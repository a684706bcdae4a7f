// The world file reader on arbitrary bytes, fed in pieces of varying size.
//
// Checks what the game relies on: every record kept is a well-formed line, no position shows up
// twice, and condensing is idempotent (reading the condensed text gives the same records, with
// no line reported).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz_target.h"
#include "persistence/world_file.h"

namespace {
std::vector<WorldRecord> Read(std::string_view text, size_t pieceSize, size_t& badLines) {
  WorldFileReader reader(nullptr);
  for (size_t at = 0; at < text.size(); at += pieceSize) reader.Feed(text.substr(at, pieceSize));
  reader.Finish();
  badLines = reader.BadLines();
  return reader.Records();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest arrives: a piece boundary may fall anywhere, also
  // inside a CRLF or a byte-order mark.
  const size_t pieceSize = 1 + data[0] % 17;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t bad = 0;
  const std::vector<WorldRecord> records = Read(text, pieceSize, bad);

  // Pieces must not change the outcome.
  size_t badWhole = 0;
  const std::vector<WorldRecord> whole = Read(text, text.size() + 1, badWhole);
  if (whole.size() != records.size() || bad != badWhole) std::abort();

  std::unordered_set<std::string> keys;
  for (size_t i = 0; i < records.size(); ++i) {
    const WorldRecord& r = records[i];
    if (r.key != whole[i].key || r.code != whole[i].code) std::abort();
    if (!keys.insert(r.key).second) std::abort();  // one record per position
    WorldRecord again;
    if (ParseWorldLine(r.key + "," + r.code, again) || again.pos != r.pos) std::abort();
  }

  const std::string condensed = WorldFileText(records);
  size_t badAgain = 0;
  const std::vector<WorldRecord> reread = Read(condensed, pieceSize, badAgain);
  if (badAgain != 0 || reread.size() != records.size()) std::abort();
  if (WorldFileText(reread) != condensed) std::abort();
  return 0;
}
