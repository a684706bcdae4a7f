// The entry point every fuzz target defines: libFuzzer calls it, and so does replay_main.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
