// Reads a sound file piece by piece: Ogg Vorbis (decoded by stb_vorbis) or
// 16-bit PCM WAV. The streamed music goes through it, half a second at a time,
// so a piece is never whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/wav_file.h"

struct stb_vorbis;

class SoundFileReader {
 public:
  // Chooses the decoder by the file's first bytes ("OggS" or "RIFF"); nullptr
  // with the reason in `error` for anything else, or for a file that cannot be
  // opened or has more than two channels.
  static std::unique_ptr<SoundFileReader> Open(const std::filesystem::path &path, std::string *error = nullptr);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader &) = delete;
  SoundFileReader &operator=(const SoundFileReader &) = delete;

  int Channels() const { return _channels; }
  int SampleRate() const { return _sampleRate; }
  size_t Frames() const { return _frames; }

  // Up to `frames` interleaved frames into `out`; fewer only at the end of the
  // file, or when the file went bad (Failed() then tells). Allocates nothing.
  size_t Read(int16_t *out, size_t frames);
  // Back to the first frame; false when the file went bad.
  bool Rewind();
  bool Failed() const { return _failed; }

 private:
  SoundFileReader() = default;
  stb_vorbis *_vorbis = nullptr;  // an Ogg Vorbis file, else WAV samples from _file
  std::ifstream _file;
  uint64_t _dataOffset = 0;
  size_t _frames = 0;
  size_t _next = 0;
  int _channels = 0;
  int _sampleRate = 0;
  bool _failed = false;
};

namespace SoundFile {
// The whole file decoded at once (checks of the shipped sounds, tools); nullopt
// with the reason.
std::optional<WavData> ReadAll(const std::filesystem::path &path, std::string *error = nullptr);
}  // namespace SoundFile
