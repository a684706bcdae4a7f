// The music decoder: the native build links Debian's libstb, which holds it; the browser build
// compiles it here from the same header.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#include <stb_vorbis.h>
#pragma clang diagnostic pop
