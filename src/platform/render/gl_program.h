// Builds a GL program from a vertex and a fragment shader that share a header (the version line
// and any defines). Needs the GL context current; the shaders go once linked.
#pragma once

#include <string>

// The program's id, or 0 when a shader does not compile or the two do not link (the driver's
// message is logged as a warning).
unsigned LinkProgram(const std::string& header, const char* vertex, const char* fragment);
