// Reads the current GL framebuffer back into a Texture (bottom-up rows, as GL returns them).
// For screenshots and rendering tests; needs the GL context current.
#pragma once

#include "platform/render/texture.h"

Texture ReadFramebuffer(int width, int height);
