/*
 * Compiles the inline noise once, as an ordinary function to link against.
 */
#include "platform/core/noise.h"

float PerlinNoise(float x, float y) { return PerlinNoiseInline(x, y); }
