// Ogg Vorbis encoding of the synthesised music (libvorbisenc), so that minutes
// of stereo take a tenth of their PCM size on disk and in the download.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace OggVorbis {
// Variable bit rate at `quality` (-0.1..1; 0.35 is transparent for the soft,
// low-passed music). `serial` names the logical stream; a fixed one keeps the
// build reproducible. Returns the file's bytes, or an empty vector with the
// reason in `error`.
std::vector<uint8_t> Encode(std::span<const int16_t> interleaved, int channels, int sampleRate, float quality,
                            int serial, std::string *error = nullptr);
}  // namespace OggVorbis
