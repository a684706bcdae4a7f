// RIFF WAVE reading and writing for 16-bit PCM, the only sample format the game ships.
//
// Kept free of every library and of the log so that the build-time sound generator can compile
// it on its own; callers report the returned reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct WavData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;  // interleaved, channels per frame

  size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  double Seconds() const { return sampleRate > 0 ? static_cast<double>(Frames()) / sampleRate : 0.0; }
};

namespace WavFile {
// Accepts plain PCM and WAVE_FORMAT_EXTENSIBLE PCM headers (OpenAL Soft's file writer emits the
// latter), 16 bits per sample, 1 to 8 channels. On failure returns nullopt with the reason in `error`.
std::optional<WavData> Decode(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<WavData> Read(const std::filesystem::path& path, std::string* error = nullptr);
// The layout of a file without its samples, for reading them piece by piece: the same checks as
// Decode, reading only the chunk headers. The samples start `dataOffset` bytes into the file.
struct WavInfo {
  int channels = 0;
  int sampleRate = 0;
  size_t frames = 0;
  uint64_t dataOffset = 0;
};
std::optional<WavInfo> ReadInfo(const std::filesystem::path& path, std::string* error = nullptr);

std::vector<uint8_t> Encode(const WavData& data);
bool Write(const std::filesystem::path& path, const WavData& data, std::string* error = nullptr);
}  // namespace WavFile
