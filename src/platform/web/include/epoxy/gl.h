// <epoxy/gl.h> for the browser build: WebGL 2 is OpenGL ES 3.0, and emscripten links its
// functions directly, so there is nothing to load at run time.
#pragma once
// The extension header needs the core types first.
// clang-format off
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
// clang-format on
