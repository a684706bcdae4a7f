/*
 * Turns 16-bit PCM into a complete Ogg Vorbis stream held in memory. Samples become floats in
 * libvorbis, which hands back blocks; each block becomes packets, libogg gathers the packets into
 * pages, and Append copies the pages to the result. The three header packets must go in before any
 * audio, and a zero-length write must close the input so that the last blocks come out.
 */
#include "ogg_vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace OggVorbis {
namespace {

// Copies at once, because a page only points into the stream's own storage, which later libogg
// calls reuse.
void Append(std::vector<uint8_t> &out, const ogg_page &page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> Encode(std::span<const int16_t> interleaved, int channels, int sampleRate, float quality,
                            int serial, std::string *error) {
  std::vector<uint8_t> out;
  // The channel test comes first, so the modulo never divides by zero. Empty input passes and
  // yields a stream without sound.
  if (channels < 1 || channels > 2 || sampleRate <= 0 || interleaved.size() % static_cast<size_t>(channels) != 0) {
    if (error) *error = "mono or stereo whole frames expected";
    return out;
  }
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, sampleRate, quality) != 0) {
    vorbis_info_clear(&info);
    if (error) *error = "the encoder refuses this layout and quality";
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "blockgame sound generator");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);

  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  // The headers end a page of their own, as decoders expect.
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  constexpr size_t CHUNK = 4096;
  bool ended = false;
  // With 10000 frames the passes take 4096, 4096 and 1808, then a fourth finds n == 0 and signals
  // the end.
  for (size_t from = 0; !ended;) {
    const size_t n = std::min(CHUNK, frames - from);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
    } else {
      float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] =
              static_cast<float>(interleaved[(from + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)]) /
              32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      from += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        // Gives a page only once enough data has gathered; what remains after the loop is flushed.
        while (ogg_stream_pageout(&stream, &page) != 0) {
          Append(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    if (n == 0) ended = true;
  }
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  // Cleared in reverse order of set-up: the block refers to dsp and dsp to info, so info goes
  // last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace OggVorbis
