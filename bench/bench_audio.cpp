#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/sound_file_reader.h"
#include "platform/core/engine.h"
#include "platform/io/resources.h"

namespace {

std::shared_ptr<AudioClip> Blip() {
  std::vector<int16_t> samples(2205);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(0.06 * static_cast<double>(i)));
  return AudioClip::FromSamples("blip", samples, 1, 44100);
}

// Footsteps, digs and landings: many short one-shots per second from a full pool, where every
// call has to cut off the oldest voice.
void BM_PlayClipAtPoint(benchmark::State& state) {
  Audio::UseSilentOutput();
  const auto clip = Blip();
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Audio::Get().PlayClipAtPoint(clip, Vec3(x, 64, 3), 0.8f));
    x += 0.25f;
  }
  Audio::Get().StopAllOneShots();
}
BENCHMARK(BM_PlayClipAtPoint);

// The per-frame cost of sources that follow their objects.
void BM_SourcesFollowObjects(benchmark::State& state) {
  Audio::UseSilentOutput();
  Engine engine;
  const auto clip = Blip();
  for (int i = 0; i < state.range(0); ++i) {
    SceneObject* o = engine.CreateObject("Emitter");
    o->SetPosition(Vec3(static_cast<float>(i), 64, 0));
    AudioSource* s = o->AddComponent<AudioSource>();
    s->clip = clip;
    s->loop = true;
    s->Play();
  }
  for (auto _ : state) engine.Frame(1.0f / 60);
}
BENCHMARK(BM_SourcesFollowObjects)->Arg(16)->Arg(64);

// A block sound looks its clip up by name on every break.
void BM_ClipLibraryHit(benchmark::State& state) {
  Audio::UseSilentOutput();
  AudioClip::Load("dig_stone");
  for (auto _ : state) benchmark::DoNotOptimize(AudioClip::Load("dig_stone"));
}
BENCHMARK(BM_ClipLibraryHit);

// A frame with the game's music streaming: the source checks its queue every frame and refills
// a half-second buffer from the file whenever the mixer has played one.
void BM_StreamedMusicFrame(benchmark::State& state) {
  Audio::UseSilentOutput();
  Engine engine;
  const auto piece = AudioClip::LoadStreamed("music_game_1");
  if (!piece) {
    state.SkipWithError("no music piece");
    return;
  }
  AudioSource* s = engine.CreateObject("Game Music")->AddComponent<AudioSource>();
  s->clip = piece;
  s->category = AudioCategory::Music;
  s->spatial = false;
  s->loop = true;
  s->Play();
  for (auto _ : state) engine.Frame(1.0f / 60);
}
BENCHMARK(BM_StreamedMusicFrame);

// The music decoder alone: half a second of a shipped Ogg Vorbis piece per iteration, as one
// buffer refill decodes it, starting over at the end of the piece. "core_share" is the part of
// one core that decoding takes while the piece plays (decode time over playing time).
void BM_MusicDecode(benchmark::State& state) {
  std::string error;
  auto reader = SoundFileReader::Open(Resources::Root() / "Sounds" / "music_game_1.ogg", &error);
  if (!reader) {
    state.SkipWithError(error.c_str());
    return;
  }
  const size_t frames = static_cast<size_t>(reader->SampleRate() / 2);
  std::vector<int16_t> buffer(frames * static_cast<size_t>(reader->Channels()));
  size_t decoded = 0;
  for (auto _ : state) {
    size_t n = reader->Read(buffer.data(), frames);
    if (n < frames) {
      reader->Rewind();
      n += reader->Read(buffer.data() + n * static_cast<size_t>(reader->Channels()), frames - n);
    }
    decoded += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  const double seconds = static_cast<double>(decoded) / reader->SampleRate();
  state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["core_share"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MusicDecode)->Unit(benchmark::kMillisecond);

}  // namespace
