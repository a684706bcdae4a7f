// The player file parser on arbitrary text: whatever it reads, writing it and reading it back
// gives the same file again.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "persistence/save_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SaveFormats::LineIssue> issues;
  const SaveFormats::PlayerFile file =
      SaveFormats::ParsePlayerFile(std::string_view(reinterpret_cast<const char*>(data), size), issues);
  if (!file.hasPosition || !file.hasHotbar) return 0;
  const std::string written = SaveFormats::FormatPlayerFile(file.position, file.hotbar);
  if (written.empty()) return 0;  // a position that cannot be written
  std::vector<SaveFormats::LineIssue> again;
  const SaveFormats::PlayerFile reread = SaveFormats::ParsePlayerFile(written, again);
  if (!again.empty() || !reread.hasPosition || !reread.hasHotbar || reread.hotbar != file.hotbar) std::abort();
  if (SaveFormats::FormatPlayerFile(reread.position, reread.hotbar) != written) std::abort();
  return 0;
}
