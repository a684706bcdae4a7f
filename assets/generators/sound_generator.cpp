// Synthesises the game's sounds: the effects as 16-bit PCM WAV files, the music as Ogg Vorbis.
//
//   blockgame_sound_generator [--wav-music] OUT_DIR NAME...
//
// The build passes the names it expects; each name picks its recipe ("dig_stone",
// "step_sand_3", "explosion", "music_title_2", ...). An unknown name is an error, so the build
// and the recipes cannot drift apart silently. Each encoded piece is decoded again and compared
// with its PCM: the build fails when the difference is no longer far below the music.
// --wav-music also writes the music's PCM, for listening side by side.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ogg_vorbis_encoder.h"
#include "platform/audio/wav_file.h"
#include "sound_effects.h"

#define STB_VORBIS_HEADER_ONLY  // the decoder is Debian's libstb
#include <stb_vorbis.h>

namespace {

bool EndsWithNumber(const std::string& s, size_t from, int& number) {
  if (from >= s.size()) return false;
  number = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    number = number * 10 + (s[i] - '0');
  }
  return number > 0 && number < 100;
}

bool Make(const std::string& name, Sound& out) {
  int n = 0;
  if (name.rfind("dig_", 0) == 0) return SoundRecipes::Block(name.substr(4), true, 0, out);
  if (name.rfind("step_", 0) == 0) {
    const size_t u = name.rfind('_');
    if (u <= 5 || !EndsWithNumber(name, u + 1, n)) return false;
    return SoundRecipes::Block(name.substr(5, u - 5), false, n, out);
  }
  if (name.rfind("music_title_", 0) == 0) return EndsWithNumber(name, 12, n) && SoundRecipes::Music("title", n, out);
  if (name.rfind("music_game_", 0) == 0) return EndsWithNumber(name, 11, n) && SoundRecipes::Music("game", n, out);
  return SoundRecipes::Effect(name, out);
}

int16_t ToPcm(float x) {
  // The recipes normalise well below full scale; the clamp only guards against a bad recipe.
  return static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

WavData ToWav(const Sound& s) {
  WavData w;
  const bool stereo = !s.right.empty();
  w.channels = stereo ? 2 : 1;
  w.sampleRate = s.rate;
  w.samples.reserve(s.samples.size() * static_cast<size_t>(w.channels));
  for (size_t i = 0; i < s.samples.size(); ++i) {
    w.samples.push_back(ToPcm(s.samples[i]));
    if (stereo) w.samples.push_back(ToPcm(i < s.right.size() ? s.right[i] : 0.0f));
  }
  return w;
}

// Transparent for this material, at about a tenth of the PCM's size.
constexpr float MUSIC_QUALITY = 0.35f;
// The decoded piece minus its PCM must stay this far below the music itself. Vorbis shapes its
// noise to hide under the music, so the plain difference is about 26 dB down at this quality; a
// broken encoder or decoder, or samples out of step, land near 0 dB.
constexpr double MIN_DIFFERENCE_BELOW_MUSIC_DB = 15.0;

double Db(double rms) { return 20.0 * std::log10(std::max(rms, 1e-12)); }

// Encodes one piece and checks it against its samples; prints the figures for the build log.
bool WriteMusic(const std::filesystem::path& file, const WavData& pcm, int serial, std::string& error) {
  const std::vector<uint8_t> ogg =
      OggVorbis::Encode(pcm.samples, pcm.channels, pcm.sampleRate, MUSIC_QUALITY, serial, &error);
  if (ogg.empty()) return false;
  int channels = 0, rate = 0;
  short* decoded = nullptr;
  const int frames = stb_vorbis_decode_memory(ogg.data(), static_cast<int>(ogg.size()), &channels, &rate, &decoded);
  if (frames < 0 || !decoded) {
    error = "the encoded piece does not decode";
    return false;
  }
  double diff = 0, signal = 0;
  const size_t n = std::min(static_cast<size_t>(frames) * static_cast<size_t>(channels), pcm.samples.size());
  for (size_t i = 0; i < n; ++i) {
    const double a = pcm.samples[i] / 32768.0, b = decoded[i] / 32768.0;
    diff += (a - b) * (a - b);
    signal += a * a;
  }
  std::free(decoded);
  const double diffDb = Db(std::sqrt(diff / static_cast<double>(std::max<size_t>(n, 1))));
  const double signalDb = Db(std::sqrt(signal / static_cast<double>(std::max<size_t>(n, 1))));
  std::printf("%s: %.2f MB (PCM %.2f MB), %.2f s; decoded minus PCM %.1f dB FS RMS, music %.1f dB FS RMS\n",
              file.filename().string().c_str(), static_cast<double>(ogg.size()) / 1e6,
              static_cast<double>(pcm.samples.size() * 2) / 1e6, pcm.Seconds(), diffDb, signalDb);
  if (channels != pcm.channels || rate != pcm.sampleRate || static_cast<size_t>(frames) != pcm.Frames()) {
    error = "the decoded piece has another layout or length (" + std::to_string(frames) + " frames)";
    return false;
  }
  if (signalDb - diffDb < MIN_DIFFERENCE_BELOW_MUSIC_DB) {
    error = "the decoded piece differs too much from its samples";
    return false;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
  if (!out.flush()) {
    error = "cannot write the file";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool wavMusic = argc > 1 && std::string(argv[1]) == "--wav-music";
  if (wavMusic) ++first;
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--wav-music] OUT_DIR NAME...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[first];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<std::string> names(argv + first + 1, argv + argc);

  // Music dominates the work; spread the names over the cores the machine has.
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < names.size();) {
      Sound sound;
      if (!Make(names[i], sound)) {
        std::fprintf(stderr, "sound generator: no recipe for \"%s\"\n", names[i].c_str());
        ++failures;
        continue;
      }
      std::string error;
      const WavData wav = ToWav(sound);
      const bool music = names[i].rfind("music_", 0) == 0;
      bool ok = true;
      if (music) ok = WriteMusic(dir / (names[i] + ".ogg"), wav, static_cast<int>(i) + 1, error);
      if (ok && (!music || wavMusic)) ok = WavFile::Write(dir / (names[i] + ".wav"), wav, &error);
      if (!ok) {
        std::fprintf(stderr, "sound generator: %s: %s\n", names[i].c_str(), error.c_str());
        ++failures;
      }
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  return failures == 0 ? 0 : 1;
}
