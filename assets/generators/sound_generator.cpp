// Synthesises the game's sounds as 16-bit PCM WAV files.
//
//   blockgame_sound_generator OUT_DIR NAME...
//
// The build passes the names it expects; each name picks its recipe ("dig_stone",
// "step_sand_3", "explosion", "music_title_2", ...). An unknown name is an error, so the build
// and the recipes cannot drift apart silently.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wav_file.h"
#include "sound_effects.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR NAME...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<std::string> names(argv + 2, argv + argc);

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
      if (!WavFile::Write(dir / (names[i] + ".wav"), ToWav(sound), &error)) {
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
