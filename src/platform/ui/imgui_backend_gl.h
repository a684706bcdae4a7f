// Forced first into Dear ImGui's OpenGL3 back end: its GL calls go through libepoxy like ours,
// and the system ES 3 header it would include is skipped (its guard is defined by the build).
// Epoxy declares every GL enum, desktop ones too; the back end takes GL_POLYGON_MODE as a sign
// that glPolygonMode exists, which GL ES does not have.
#pragma once

#include <epoxy/gl.h>

#undef GL_POLYGON_MODE
