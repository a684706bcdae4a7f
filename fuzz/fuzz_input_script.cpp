// The --input script parser on arbitrary text: it either refuses with a line number or gives
// events whose frames rise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "platform/core/input.h"
#include "platform/io/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputScript script;
  std::string error;
  const bool ok = script.Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!ok) {
    if (error.rfind("line ", 0) != 0 || !script.Events().empty()) std::abort();
    return 0;
  }
  long last = -1;
  for (const InputScript::Event& e : script.Events()) {
    if (e.frame < last) std::abort();
    last = e.frame;
  }
  // Replaying into the input service (the headless path) must hold up for any script.
  InputService input;
  for (long frame = 0; frame <= std::min(last, 64L); ++frame) {
    script.Deliver(frame, input, false);
    input.BeginFrame();
  }
  return 0;
}
