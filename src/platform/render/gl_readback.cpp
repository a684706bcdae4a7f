/*
 * Copies the framebuffer's pixels into a Texture at four bytes each.
 */
#include "platform/render/gl_readback.h"

#include <epoxy/gl.h>

#include <algorithm>

Texture ReadFramebuffer(int width, int height) {
  // Unclamped, a negative size would turn into a huge size_t in the allocation below.
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (!pixels.empty()) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glFinish();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  return Texture(width, height, std::move(pixels));
}
