// Block type records (the JSON asset records of the catalogue) on arbitrary text. Several
// records per input, split at lines of "---", so clashing names and indices meet too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "platform/core/log.h"
#include "world/block_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (Log::SetEcho(false), true);
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<BlockCatalogue::Record> records;
  while (records.size() < 16) {
    const size_t split = text.find("\n---\n");
    records.push_back({"fuzz-" + std::to_string(records.size()) + ".json", std::string(text.substr(0, split))});
    if (split == std::string_view::npos) break;
    text.remove_prefix(split + 5);
  }
  BlockCatalogue catalogue([&](BlockCatalogue& c) { c.LoadFromRecords(records); });
  // Every type that made it in can be found both ways and by its cell id.
  const auto& types = catalogue.Types();
  if (types.size() > records.size()) std::abort();
  for (const BlockType* t : types) {
    if (catalogue.FindByName(t->name) != t) std::abort();
    if (catalogue.FindByIndex(t->index) != t) std::abort();
    if (catalogue.FromCellId(t->cellId) != t) std::abort();
    (void)t->breakParticleColors.Sample(0.5f, 0.5f);
  }
  (void)catalogue.GetPlantBlockTypes();
  (void)catalogue.MissingRequiredTypes();
  return 0;
}
