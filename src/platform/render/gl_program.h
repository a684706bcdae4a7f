// Builds a GL program from a vertex and a fragment shader that share a header (the version line
// and any defines). Needs the GL context current; the shaders go once linked.
#pragma once

#include <string>

// The line every shader of the game starts with: one source serves ES 3.0 and desktop 3.3 core,
// only the version differs (desktop GLSL accepts and ignores the precision statements).
std::string ShaderPrelude(bool gles);

// The program's id, or 0 when a shader does not compile or the two do not link (the driver's
// message is logged as a warning).
unsigned LinkProgram(const std::string& header, const char* vertex, const char* fragment);
