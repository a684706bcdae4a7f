// The native build links Debian's libstb, which holds these implementations; the browser build
// compiles them here from the same headers.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma clang diagnostic pop
