/*
 * Converts between RIFF WAVE bytes and interleaved 16-bit samples, and finds where the samples lie
 * in a file without loading them. Decode walks the chunks of a buffer and holds the format rules.
 * Read loads a whole file and hands it to Decode, while ReadInfo walks the chunks on disk and
 * gives Decode a tiny file built from the real format chunk, so both routes obey one set of rules.
 * Encode builds a plain PCM file in memory and Write stores it.
 */
#include "platform/audio/wav_file.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// Put together by shifts, so the result depends neither on the host's byte order nor on the
// pointer's alignment.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted by
// 24, would reach the sign bit.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// The nullopt_t result converts to any optional, so functions returning WavData and WavInfo can
// both end with "return Fail(...)".
std::nullopt_t Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return std::nullopt;
}

}  // namespace

namespace WavFile {

std::optional<WavData> Decode(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");

  bool haveFormat = false;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;

  size_t pos = 12;
  // A tail shorter than the 8-byte chunk header is ignored. Unknown chunks are stepped over, and
  // if a format or data chunk occurs twice the later one counts.
  while (pos + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + pos;
    const size_t size = U32(chunk + 4);
    const size_t bodyStart = pos + 8;
    // The loop condition guarantees that bodyStart is within the buffer, so this subtraction
    // cannot wrap, whereas adding a large size to the position could where size_t has 32 bits.
    if (size > bytes.size() - bodyStart) return Fail(error, "a chunk runs past the end of the file");
    const uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return Fail(error, "format chunk too short");
      uint16_t format = U16(body);
      channels = U16(body + 2);
      rate = U32(body + 4);
      bits = U16(body + 14);
      if (format == FORMAT_EXTENSIBLE) {
        // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes
        // carry the plain format tag.
        if (size < 40) return Fail(error, "extensible format chunk too short");
        format = U16(body + 24);
      }
      if (format != FORMAT_PCM) return Fail(error, "not PCM samples");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = body;
      dataSize = size;
    }
    // Chunks are padded to an even length.
    pos = bodyStart + size + (size & 1);
  }

  // Judged only after the walk, so the format and data chunks may come in either order.
  if (!haveFormat) return Fail(error, "no format chunk");
  if (!data) return Fail(error, "no data chunk");
  if (bits != 16) return Fail(error, "not 16 bits per sample");
  if (channels < 1 || channels > 8) return Fail(error, "unsupported channel count");
  if (rate < 1000 || rate > 192000) return Fail(error, "unsupported sample rate");
  // Stereo gives 4 bytes per frame: 400 bytes of data are 100 frames, while 402 are refused.
  const size_t frameBytes = size_t{2} * channels;
  if (dataSize == 0 || dataSize % frameBytes != 0) return Fail(error, "data chunk is empty or holds a partial frame");

  WavData out;
  out.channels = channels;
  out.sampleRate = static_cast<int>(rate);
  out.samples.resize(dataSize / 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.samples.data(), data, dataSize);  // minutes of music: a copy, not a loop
  } else {
    for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = static_cast<int16_t>(U16(data + 2 * i));
  }
  return out;
}

std::optional<WavData> Read(const std::filesystem::path& path, std::string* error) {
  // Opened at its end, so that tellg gives the file size before the rewind below.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Fail(error, "cannot open the file");
  const std::streamoff size = in.tellg();
  if (size < 0) return Fail(error, "cannot read the file");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Fail(error, "cannot read the file");
  return Decode(bytes, error);
}

std::optional<WavInfo> ReadInfo(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open the file");
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  uint8_t head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  // Only the format chunk's body is read; every other chunk is skipped by its size.
  std::vector<uint8_t> header;
  uint64_t pos = 12, dataSize = 0, dataOffset = 0;
  bool haveData = false;
  while (pos + 8 <= fileSize) {
    uint8_t chunk[8];
    // The position is set from the start of the file each round, because the previous round may or
    // may not have read a chunk body.
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
    const uint64_t size = U32(chunk + 4);
    if (size > fileSize - pos - 8) return Fail(error, "a chunk runs past the end of the file");
    // The cap bounds what is read into memory; a longer format chunk is skipped like an unknown
    // one and ends in "no format chunk".
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size <= 256) {
      header.assign(chunk, chunk + 8);
      header.resize(8 + size);
      if (!in.read(reinterpret_cast<char*>(header.data() + 8), static_cast<std::streamsize>(size)))
        return Fail(error, "cannot read the format chunk");
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      haveData = true;
      dataSize = size;
      dataOffset = pos + 8;
    }
    pos += 8 + size + (size & 1);
  }
  if (header.empty()) return Fail(error, "no format chunk");
  if (!haveData) return Fail(error, "no data chunk");
  // Let Decode judge the format on a copy with one silent frame of data.
  std::vector<uint8_t> probe(head, head + 12);
  probe.insert(probe.end(), header.begin(), header.end());
  // Offset 10 is the 8-byte chunk header plus the 2-byte format tag. A count of 0 adds no sample
  // bytes, and Decode then turns the file down.
  const uint16_t channels = header.size() >= 12 ? U16(header.data() + 10) : 0;
  const uint32_t probeBytes = 2u * channels;
  // The size field is little-endian: a stereo file gets 4, 0, 0, 0 followed by four zero bytes of
  // samples.
  const uint8_t dataTag[8] = {
      'd', 'a', 't', 'a', static_cast<uint8_t>(probeBytes & 0xFF), static_cast<uint8_t>(probeBytes >> 8), 0, 0};
  probe.insert(probe.end(), dataTag, dataTag + 8);
  probe.resize(probe.size() + probeBytes, 0);
  const std::optional<WavData> format = Decode(probe, error);
  if (!format) return std::nullopt;
  const uint64_t frameBytes = 2u * static_cast<uint64_t>(format->channels);
  // Decode saw only the one silent frame, so the size of the real data chunk is checked here.
  if (dataSize == 0 || dataSize % frameBytes != 0) return Fail(error, "data chunk is empty or holds a partial frame");
  return WavInfo{format->channels, format->sampleRate, static_cast<size_t>(dataSize / frameBytes), dataOffset};
}

// Nothing in `d` is checked: a WavData with 0 channels still gives bytes, which Decode would then
// reject.
std::vector<uint8_t> Encode(const WavData& d) {
  const uint32_t dataBytes = static_cast<uint32_t>(d.samples.size() * 2);
  const uint16_t channels = static_cast<uint16_t>(d.channels);
  const uint32_t rate = static_cast<uint32_t>(d.sampleRate);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: of the 44 header bytes, 36 are counted.
  Put32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, FORMAT_PCM);
  Put16(out, channels);
  Put32(out, rate);
  // Bytes per second, and after it bytes per frame: 48000 Hz stereo gives 192000 and 4.
  Put32(out, rate * channels * 2);
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, dataBytes);
  for (int16_t s : d.samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

bool Write(const std::filesystem::path& path, const WavData& data, std::string* error) {
  const std::vector<uint8_t> bytes = Encode(data);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error) *error = "cannot create the file";
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    if (error) *error = "cannot write the file";
    return false;
  }
  return true;
}

}  // namespace WavFile
