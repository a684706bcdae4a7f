/*
 * Streams 16-bit samples from a file through one of two backends chosen at open: stb_vorbis when
 * the file starts with "OggS", otherwise raw reads from the data chunk that WavFile located. Open
 * hands out an object only after the channel count and sample rate have passed, so Read and Rewind
 * do not check them again. Both backends share the position _next and the flag _failed; once that
 * flag is set, Read yields 0 and Rewind refuses for the rest of the object's life. ReadAll uses
 * the same calls and treats a short read as an error.
 */
#include "platform/audio/sound_file_reader.h"

#include <bit>
#include <cstring>

// Debian's libstb holds the decoder itself; the browser build compiles it from
// the same header.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace {

bool Fail(std::string *error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::Open(const std::filesystem::path &path, std::string *error) {
  // The constructor is private, so std::make_unique cannot reach it. From here on an early return
  // closes the decoder through the destructor.
  std::unique_ptr<SoundFileReader> r(new SoundFileReader());
  char magic[4] = {};
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe || !probe.read(magic, 4)) {
      Fail(error, probe ? "the file is too short" : "cannot open the file");
      return nullptr;
    }
  }
  if (std::memcmp(magic, "OggS", 4) == 0) {
    int failure = 0;
    r->_vorbis = stb_vorbis_open_filename(path.string().c_str(), &failure, nullptr);
    if (!r->_vorbis) {
      Fail(error, "not a readable Ogg Vorbis stream (decoder error " + std::to_string(failure) + ")");
      return nullptr;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(r->_vorbis);
    r->_channels = info.channels;
    r->_sampleRate = static_cast<int>(info.sample_rate);
    // Counted per channel, so a stereo pair counts once; Read and _next use the same unit.
    r->_frames = stb_vorbis_stream_length_in_samples(r->_vorbis);
    // Finding the length reads the last page; the samples start from the first
    // again.
    if (r->_frames == 0 || !stb_vorbis_seek_start(r->_vorbis)) {
      Fail(error, "an Ogg Vorbis stream without samples");
      return nullptr;
    }
  } else {
    std::optional<WavFile::WavInfo> info = WavFile::ReadInfo(path, error);
    if (!info) return nullptr;
    r->_channels = info->channels;
    r->_sampleRate = info->sampleRate;
    r->_frames = info->frames;
    r->_dataOffset = info->dataOffset;
    r->_file.open(path, std::ios::binary);
    if (!r->_file || !r->_file.seekg(static_cast<std::streamoff>(r->_dataOffset))) {
      Fail(error, "cannot open the file");
      return nullptr;
    }
  }
  // WavFile accepts up to 8 channels, so the limit of two must be applied here to WAV files as
  // well.
  if (r->_channels < 1 || r->_channels > 2) {
    Fail(error, r->_channels > 2 ? "more than two channels" : "no channels");
    return nullptr;
  }
  if (r->_sampleRate <= 0) {
    Fail(error, "no sample rate");
    return nullptr;
  }
  return r;
}

SoundFileReader::~SoundFileReader() {
  if (_vorbis) stb_vorbis_close(_vorbis);
}

size_t SoundFileReader::Read(int16_t *out, size_t frames) {
  if (_failed) return 0;
  const size_t channels = static_cast<size_t>(_channels);
  size_t got = 0;
  if (_vorbis) {
    while (got < frames) {
      const size_t want = frames - got;
      // The length goes in as a count of shorts but the result is in frames: with 100 stereo
      // frames still wanted, 200 is passed and at most 100 comes back. A call may deliver fewer,
      // hence the loop.
      const int n = stb_vorbis_get_samples_short_interleaved(_vorbis, _channels, out + got * channels,
                                                             static_cast<int>(want * channels));
      if (n <= 0) {
        // The decoder reports the end of the stream as "no more data"; anything
        // else is damage.
        const int e = stb_vorbis_get_error(_vorbis);
        if (e != VORBIS__no_error && e != VORBIS_need_more_data) _failed = true;
        break;
      }
      got += static_cast<size_t>(n);
    }
    _next += got;
    return got;
  }
  // The inner min keeps the unsigned subtraction from wrapping. With 1000 frames and _next at 900,
  // a request for 256 gives 100, so chunks after the samples are not read as sound.
  const size_t n = std::min(frames, _frames - std::min(_next, _frames));
  if (n == 0) return 0;
  if (!_file.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(n * channels * sizeof(int16_t)))) {
    _failed = true;
    return 0;
  }
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < n * channels; ++i) {
      const auto u = static_cast<uint16_t>(out[i]);
      out[i] = static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
    }
  _next += n;
  return n;
}

bool SoundFileReader::Rewind() {
  if (_failed) return false;
  _next = 0;
  if (_vorbis) {
    if (!stb_vorbis_seek_start(_vorbis)) _failed = true;
  } else {
    // A seek does nothing while the stream's fail bit is set, so the state is cleared first.
    _file.clear();
    if (!_file.seekg(static_cast<std::streamoff>(_dataOffset))) _failed = true;
  }
  return !_failed;
}

namespace SoundFile {

std::optional<WavData> ReadAll(const std::filesystem::path &path, std::string *error) {
  std::unique_ptr<SoundFileReader> r = SoundFileReader::Open(path, error);
  if (!r) return std::nullopt;
  WavData out;
  out.channels = r->Channels();
  out.sampleRate = r->SampleRate();
  out.samples.resize(r->Frames() * static_cast<size_t>(r->Channels()));
  const size_t got = r->Read(out.samples.data(), r->Frames());
  // The expected count comes from the file's own headers and the decoder may deliver less; a
  // partial result is dropped.
  if (r->Failed() || got != r->Frames()) {
    if (error) *error = r->Failed() ? "the file is damaged" : "the file ends early";
    return std::nullopt;
  }
  return out;
}

}  // namespace SoundFile
