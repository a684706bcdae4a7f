#include "platform/web/web_loop.h"

#include <emscripten.h>

#include <utility>

namespace {
std::function<bool()>& Frame() {
  static std::function<bool()> frame;
  return frame;
}

void Step() {
  if (Frame()()) return;
  emscripten_cancel_main_loop();
  EM_ASM(if (Module['onGameEnded']) Module['onGameEnded'](););
}
}  // namespace

namespace WebLoop {
void Run(std::function<bool()> frame) {
  Frame() = std::move(frame);
  // 0: follow the display's refresh; true: unwind main() without running its destructors.
  emscripten_set_main_loop(Step, 0, true);
  __builtin_unreachable();
}
}  // namespace WebLoop
