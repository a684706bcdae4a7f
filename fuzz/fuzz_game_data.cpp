// The game data file ("/game.dat") parser on arbitrary text: levels end up in 0..1, and
// writing what was read and reading it back gives the same file again (kept damaged lines
// included), so no world is lost on the way through.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "persistence/save_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SaveFormats::LineIssue> issues;
  const SaveFormats::GameData parsed =
      SaveFormats::ParseGameData(std::string_view(reinterpret_cast<const char*>(data), size), issues);
  if (!(parsed.soundLevel >= 0 && parsed.soundLevel <= 1 && parsed.musicLevel >= 0 && parsed.musicLevel <= 1))
    std::abort();
  const std::string written = SaveFormats::FormatGameData(parsed);
  std::vector<SaveFormats::LineIssue> again;
  const SaveFormats::GameData reread = SaveFormats::ParseGameData(written, again);
  if (reread.worlds.size() != parsed.worlds.size()) std::abort();
  if (SaveFormats::FormatGameData(reread) != written) std::abort();
  return 0;
}
