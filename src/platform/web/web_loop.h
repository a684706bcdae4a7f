// The browser's main loop: a page must hand control back after every frame, so the browser
// calls the frame once per display refresh (requestAnimationFrame) instead of a loop in main().
#pragma once

#include <functional>

namespace WebLoop {
// Calls frame() once per display frame until it returns false. Does not return to the caller:
// main()'s stack stays as it is, so objects it owns live on for the frames.
[[noreturn]] void Run(std::function<bool()> frame);
}  // namespace WebLoop
