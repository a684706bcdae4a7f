#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/sound_file_reader.h"
#include "platform/audio/wav_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/resources.h"

namespace {

namespace fs = std::filesystem;

// A sine tone as 16-bit samples.
std::vector<int16_t> Tone(float seconds, int rate = 44100, float freq = 440, float amp = 0.5f) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * static_cast<float>(rate)));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(amp * 32767 *
                                std::sin(6.2831853f * freq * static_cast<float>(i) / static_cast<float>(rate)));
  return s;
}

WavData MonoTone(float seconds) {
  WavData w;
  w.channels = 1;
  w.sampleRate = 44100;
  w.samples = Tone(seconds);
  return w;
}

// A folder of its own for every test that writes files.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag)
      : _path(fs::temp_directory_path() / ("blockgame_audio_" + tag + "_" + std::to_string(::getpid()))) {
    fs::create_directories(_path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(_path, ec);
  }
  const fs::path& Path() const { return _path; }

 private:
  fs::path _path;
};

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Waits for the real-time mixer (the null and wave outputs run on the wall clock).
bool WaitUntil(const std::function<bool()>& done, double seconds = 3) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

double Rms(const std::vector<int16_t>& s, size_t offset, size_t stride) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = offset; i < s.size(); i += stride, ++n) sum += static_cast<double>(s[i]) * s[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) / 32768.0 : 0;
}

// ------------------------------------------------------------------------------- WAV files

TEST(WavFile, EncodeDecodeRoundTrip) {
  WavData stereo;
  stereo.channels = 2;
  stereo.sampleRate = 22050;
  stereo.samples = {0, 1, -1, 32767, -32768, 1234};
  const auto decoded = WavFile::Decode(WavFile::Encode(stereo));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channels, 2);
  EXPECT_EQ(decoded->sampleRate, 22050);
  EXPECT_EQ(decoded->samples, stereo.samples);
  EXPECT_EQ(decoded->Frames(), 3u);
}

// OpenAL Soft's file writer uses the extensible header; captures of the mixer must read back.
TEST(WavFile, ReadsExtensiblePcmAndSkipsUnknownChunks) {
  std::vector<uint8_t> plain = WavFile::Encode(MonoTone(0.01f));
  std::vector<uint8_t> ext(plain.begin(), plain.begin() + 12);
  auto put = [&](std::initializer_list<uint32_t> values, int width) {
    for (uint32_t v : values)
      for (int i = 0; i < width; ++i) ext.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
  };
  ext.insert(ext.end(), {'L', 'I', 'S', 'T'});
  put({3}, 4);
  ext.insert(ext.end(), {'a', 'b', 'c', 0});  // odd length: padded to even
  ext.insert(ext.end(), {'f', 'm', 't', ' '});
  put({40}, 4);
  put({0xFFFE, 1}, 2);
  put({44100, 88200}, 4);
  put({2, 16, 22, 16}, 2);
  put({4}, 4);     // channel mask
  put({1, 0}, 2);  // sub-format GUID, PCM
  for (int i = 0; i < 12; ++i) ext.push_back(0);
  ext.insert(ext.end(), plain.begin() + 36, plain.end());  // the data chunk
  const uint32_t riff = static_cast<uint32_t>(ext.size() - 8);
  for (int i = 0; i < 4; ++i) ext[4 + static_cast<size_t>(i)] = static_cast<uint8_t>((riff >> (8 * i)) & 0xFF);

  std::string error;
  const auto decoded = WavFile::Decode(ext, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->channels, 1);
  EXPECT_EQ(decoded->samples, MonoTone(0.01f).samples);
}

TEST(WavFile, RejectsMalformedFiles) {
  const std::vector<uint8_t> good = WavFile::Encode(MonoTone(0.01f));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"not RIFF", [](auto& b) { b[0] = 'X'; }},
      {"too short", [](auto& b) { b.resize(10); }},
      {"data chunk runs past the end", [](auto& b) { b.resize(b.size() - 7); }},
      {"8 bits per sample", [](auto& b) { b[34] = 8; }},
      {"float samples", [](auto& b) { b[20] = 3; }},
      {"no channels", [](auto& b) { b[22] = 0; }},
      {"partial frame", [](auto& b) { b[22] = 2; }},  // stereo over 441 samples
      {"no data chunk", [](auto& b) { b[36] = 'D'; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(WavFile::Decode(bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// ------------------------------------------------------------------------------- the service

// Sources and clips on OpenAL Soft's silent output (what ctest selects, and what
// Audio::UseSilentOutput picks when nothing else is named).
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Audio::UseSilentOutput();
    ASSERT_TRUE(Audio::Get().Available()) << "the null output should always open";
  }
  void TearDown() override {
    Audio::Get().StopAllOneShots();
    Audio::Get().SetSoundLevel(1);
    Audio::Get().SetMusicLevel(1);
  }

  SceneObject* Emitter(const Vec3& at = Vec3(0)) {
    SceneObject* o = _engine.CreateObject("Emitter");
    o->SetPosition(at);
    return o;
  }

  std::shared_ptr<AudioClip> Clip(float seconds) {
    const auto samples = Tone(seconds);
    return AudioClip::FromSamples("tone", samples, 1, 44100);
  }

  Engine _engine;
};

TEST_F(AudioTest, ClipFromFileKeepsItsLayout) {
  TempFolder dir("clip");
  WavData stereo;
  stereo.channels = 2;
  stereo.sampleRate = 22050;
  stereo.samples = Tone(0.5f, 22050);
  stereo.samples.resize(11024);  // 5512 stereo frames
  ASSERT_TRUE(WavFile::Write(dir.Path() / "two.wav", stereo));

  LogCapture log;
  const auto clip = AudioClip::LoadFile(dir.Path() / "two.wav");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->Name(), "two");
  EXPECT_EQ(clip->Channels(), 2);
  EXPECT_EQ(clip->SampleRate(), 22050);
  EXPECT_NEAR(clip->Length(), 5512.0f / 22050, 1e-6f);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
}

TEST_F(AudioTest, UnusableFilesGiveNullWithOneWarning) {
  TempFolder dir("bad");
  WriteBytes(dir.Path() / "garbage.wav", {'n', 'o', 'p', 'e'});
  WavData surround;
  surround.channels = 4;
  surround.sampleRate = 44100;
  surround.samples.assign(400, 0);
  WavFile::Write(dir.Path() / "surround.wav", surround);

  for (const char* file : {"missing.wav", "garbage.wav", "surround.wav"}) {
    LogCapture log;
    EXPECT_EQ(AudioClip::LoadFile(dir.Path() / file), nullptr) << file;
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << file;
    EXPECT_TRUE(log.Contains(file)) << file;
  }
  LogCapture log;
  const std::vector<int16_t> odd = {1, 2, 3};
  EXPECT_EQ(AudioClip::FromSamples("odd", odd, 2, 44100), nullptr);
  EXPECT_EQ(AudioClip::FromSamples("empty", {}, 1, 44100), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

TEST_F(AudioTest, LibraryLoadsByNameOnceAndRemembersMisses) {
  TempFolder dir("library");
  fs::create_directories(dir.Path() / "Sounds");
  ASSERT_TRUE(WavFile::Write(dir.Path() / "Sounds" / "beep.wav", MonoTone(0.1f)));
  const fs::path oldRoot = Resources::Root();
  Resources::SetRoot(dir.Path());
  Audio::Get().ClearClipCache();

  LogCapture log;
  const auto first = AudioClip::Load("beep");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "beep");
  EXPECT_EQ(AudioClip::Load("beep"), first);
  EXPECT_EQ(AudioClip::Load("no_such_sound"), nullptr);
  EXPECT_EQ(AudioClip::Load("no_such_sound"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);

  Audio::Get().ClearClipCache();
  Resources::SetRoot(oldRoot);
}

TEST_F(AudioTest, SourcePlaysUntilStoppedOrFinished) {
  AudioSource* looped = Emitter()->AddComponent<AudioSource>();
  looped->clip = Clip(0.2f);
  looped->loop = true;
  EXPECT_FALSE(looped->IsPlaying());
  looped->Play();
  EXPECT_TRUE(looped->IsPlaying());
  _engine.Frame(0.02f);
  EXPECT_TRUE(looped->IsPlaying());
  looped->Stop();
  EXPECT_FALSE(looped->IsPlaying());

  AudioSource* once = Emitter()->AddComponent<AudioSource>();
  once->clip = Clip(0.05f);
  once->Play();
  EXPECT_TRUE(once->IsPlaying());
  EXPECT_TRUE(WaitUntil([&] { return !once->IsPlaying(); }));

  // A new clip replaces the old one at the next Play.
  once->clip = Clip(0.3f);
  once->Play();
  EXPECT_TRUE(once->IsPlaying());
  once->Stop();
}

TEST_F(AudioTest, SourceWithoutClipOrOnInactiveObjectIsQuiet) {
  AudioSource* empty = Emitter()->AddComponent<AudioSource>();
  empty->Play();
  EXPECT_FALSE(empty->IsPlaying());
  empty->PlayOneShot(nullptr);
  EXPECT_FALSE(empty->IsPlaying());

  SceneObject* o = Emitter();
  AudioSource* s = o->AddComponent<AudioSource>();
  s->clip = Clip(1);
  s->Play();
  o->SetActive(false);  // disabling stops the sound, as leaving the scene would
  EXPECT_FALSE(s->IsPlaying());
  s->Play();
  s->PlayOneShot(s->clip);
  EXPECT_FALSE(s->IsPlaying());
  o->SetActive(true);
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
}

TEST_F(AudioTest, PlayOnAwakeStartsBeforeTheFirstFrame) {
  AudioSource* s = Emitter()->AddComponent<AudioSource>();
  s->clip = Clip(1);
  s->playOnAwake = true;
  EXPECT_FALSE(s->IsPlaying());
  _engine.Frame(0.02f);
  EXPECT_TRUE(s->IsPlaying());
}

TEST_F(AudioTest, OneShotsOfASourceCountAsPlayingAndStopWithIt) {
  AudioSource* s = Emitter(Vec3(2, 0, 0))->AddComponent<AudioSource>();
  const auto shot = Clip(1);
  s->PlayOneShot(shot, 0.5f);
  s->PlayOneShot(shot);
  EXPECT_TRUE(s->IsPlaying());
  EXPECT_EQ(Audio::Get().ActiveOneShots(), 2);
  _engine.Frame(0.02f);
  EXPECT_TRUE(s->IsPlaying());
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(Audio::Get().ActiveOneShots(), 0);

  // Short one-shots finish on their own and free their voice.
  s->PlayOneShot(Clip(0.03f));
  EXPECT_TRUE(WaitUntil([&] { return !s->IsPlaying(); }));
  EXPECT_EQ(Audio::Get().ActiveOneShots(), 0);
}

TEST_F(AudioTest, ClipsAtAPointShareABoundedPool) {
  const auto shot = Clip(2);
  EXPECT_FALSE(Audio::Get().PlayClipAtPoint(nullptr, Vec3(0)));
  for (int i = 0; i < Audio::ONE_SHOT_VOICES + 5; ++i)
    EXPECT_TRUE(Audio::Get().PlayClipAtPoint(shot, Vec3(i, 0, 0), 0.8f));
  // The oldest are cut off for the newest; nothing grows.
  EXPECT_EQ(Audio::Get().ActiveOneShots(), Audio::ONE_SHOT_VOICES);
  Audio::Get().StopAllOneShots();
  EXPECT_EQ(Audio::Get().ActiveOneShots(), 0);

  Audio::Get().PlayClipAtPoint(Clip(0.03f), Vec3(0, 0, 5));
  EXPECT_TRUE(WaitUntil([] { return Audio::Get().ActiveOneShots() == 0; }));
}

TEST_F(AudioTest, ClipOutlivesItsHoldersSafely) {
  // The clip is dropped by its owner while a source and a one-shot still play it.
  SceneObject* o = Emitter();
  AudioSource* s = o->AddComponent<AudioSource>();
  s->clip = Clip(1);
  s->Play();
  Audio::Get().PlayClipAtPoint(s->clip, Vec3(0));
  s->clip.reset();
  EXPECT_TRUE(s->IsPlaying());
  _engine.DestroyImmediate(o);
  EXPECT_EQ(Audio::Get().ActiveOneShots(), 1);
}

TEST_F(AudioTest, GlobalVolumeIsNeverNegative) {
  Audio::Get().SetVolume(-2);
  EXPECT_EQ(Audio::Get().Volume(), 0);
  Audio::Get().SetVolume(0.5f);
  EXPECT_EQ(Audio::Get().Volume(), 0.5f);
  Audio::Get().SetVolume(1);
}

// The player's two levels reach what is already playing at once, and only their own category.
TEST_F(AudioTest, LevelsScalePlayingAndLaterSoundsOfTheirCategory) {
  Audio& audio = Audio::Get();
  AudioSource* wind = Emitter()->AddComponent<AudioSource>();
  wind->clip = Clip(0.5f);
  wind->loop = true;
  wind->volume = 0.5f;
  AudioSource* music = Emitter()->AddComponent<AudioSource>();
  music->clip = Clip(0.5f);
  music->loop = true;
  music->category = AudioCategory::Music;
  wind->Play();
  music->Play();
  const auto dig = Clip(2);
  ASSERT_TRUE(Audio::Get().PlayClipAtPoint(dig, Vec3(0), 0.8f));
  EXPECT_FLOAT_EQ(wind->HeardVolume(), 0.5f);
  EXPECT_FLOAT_EQ(music->HeardVolume(), 1.0f);

  audio.SetSoundLevel(0.25f);
  // Within the call, before any frame: a slider's move is heard in the same frame.
  EXPECT_FLOAT_EQ(wind->HeardVolume(), 0.125f);
  EXPECT_FLOAT_EQ(music->HeardVolume(), 1.0f);
  auto shots = audio.SoundingOneShots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FLOAT_EQ(shots[0].gain, 0.2f);

  audio.SetMusicLevel(0.6f);
  EXPECT_FLOAT_EQ(music->HeardVolume(), 0.6f);
  EXPECT_FLOAT_EQ(wind->HeardVolume(), 0.125f);
  // A source's own volume keeps counting on top of the level, frame after frame.
  wind->volume = 1;
  _engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(wind->HeardVolume(), 0.25f);
  EXPECT_FLOAT_EQ(music->HeardVolume(), 0.6f);

  // Later sounds start at the level; a one-shot of a music source follows the music level.
  ASSERT_TRUE(Audio::Get().PlayClipAtPoint(dig, Vec3(0), 1.0f));
  music->PlayOneShot(dig, 0.5f);
  shots = audio.SoundingOneShots();
  ASSERT_EQ(shots.size(), 3u);
  std::multiset<float> gains;
  for (const auto& shot : shots) gains.insert(shot.gain);
  EXPECT_EQ(gains, (std::multiset<float>{0.2f, 0.25f, 0.3f}));

  // Levels stay within 0..1, and a value that is no number changes nothing.
  audio.SetSoundLevel(3);
  EXPECT_EQ(audio.SoundLevel(), 1);
  audio.SetSoundLevel(-1);
  EXPECT_EQ(audio.SoundLevel(), 0);
  EXPECT_FLOAT_EQ(wind->HeardVolume(), 0);
  audio.SetMusicLevel(std::nanf(""));
  EXPECT_FLOAT_EQ(audio.MusicLevel(), 0.6f);
}

// Long pieces stream from their files through a few short buffers.
TEST_F(AudioTest, StreamedClipPlaysToItsEndLoopsAndSwitches) {
  TempFolder dir("streamed");
  fs::create_directories(dir.Path() / "Sounds");
  WavData stereo;
  stereo.channels = 2;
  stereo.sampleRate = 22050;
  stereo.samples = Tone(0.6f, 22050);  // 0.3 s of stereo frames
  ASSERT_TRUE(WavFile::Write(dir.Path() / "Sounds" / "piece_a.wav", stereo));
  ASSERT_TRUE(WavFile::Write(dir.Path() / "Sounds" / "piece_b.wav", stereo));
  const fs::path oldRoot = Resources::Root();
  Resources::SetRoot(dir.Path());

  LogCapture log;
  const auto a = AudioClip::LoadStreamed("piece_a");
  const auto b = AudioClip::LoadStreamed("piece_b");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->Streamed());
  EXPECT_EQ(a->Channels(), 2);
  EXPECT_EQ(a->SampleRate(), 22050);
  EXPECT_NEAR(a->Length(), 0.3f, 1e-4f);
  EXPECT_EQ(AudioClip::LoadStreamed("no_such_piece"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);

  // The frames keep the queue filled while the mixer plays on the wall clock.
  auto framesFor = [&](double seconds, const std::function<bool()>& until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      _engine.Frame(0.01f);
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return until();
  };

  AudioSource* s = Emitter()->AddComponent<AudioSource>();
  s->clip = a;
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  float furthest = 0;
  EXPECT_TRUE(framesFor(3, [&] {
    furthest = std::max(furthest, s->PlaybackTime());
    return !s->IsPlaying();
  })) << "a streamed piece ends";
  EXPECT_GT(furthest, 0.05f);

  // Looping reads the file again from its start: it plays on well past its length.
  s->loop = true;
  s->Play();
  const auto start = std::chrono::steady_clock::now();
  framesFor(1.0, [] { return false; });
  EXPECT_TRUE(s->IsPlaying()) << "after "
                              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(s->PlaybackTime(), 0.3f);
  s->loop = false;

  // Another piece takes over the same source; a streamed clip is no one-shot.
  s->clip = b;
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  EXPECT_FALSE(Audio::Get().PlayClipAtPoint(b, Vec3(0)));
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());

  // A whole clip after a stream on the same source still loops as a whole clip.
  s->clip = Clip(0.05f);
  s->loop = true;
  s->Play();
  framesFor(0.3, [] { return false; });
  EXPECT_TRUE(s->IsPlaying());
  s->Stop();

  // A piece whose file went away meanwhile stays silent with one warning.
  fs::remove(dir.Path() / "Sounds" / "piece_a.wav");
  AudioSource* t = Emitter()->AddComponent<AudioSource>();
  t->clip = a;
  t->Play();
  t->Play();
  EXPECT_FALSE(t->IsPlaying());
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  Resources::SetRoot(oldRoot);
}

// ------------------------------------------------------------------------------- heard positions

// What the listener hears, captured by OpenAL Soft's wave file writer. The output back end is
// chosen once per process, so each case renders in a fresh child process.
enum class Heard { Left, Right, Centre };

struct EarCase {
  const char* name;
  Vec3 listenerAt;
  float listenerYaw;
  Vec3 sourceAt;
  bool spatial;
  Heard expected;
};

void PrintTo(const EarCase& c, std::ostream* os) { *os << c.name; }

int RenderThroughWaveWriter(const EarCase& c, const fs::path& dir) {
  const fs::path config = dir / "alsoft.conf";
  {
    std::ofstream conf(config);
    conf << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
            "stereo-encoding = panpot\n[wave]\nfile = "
         << (dir / "heard.wav").string() << "\n";
  }
  setenv("ALSOFT_CONF", config.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  {
    Engine engine;
    if (!Audio::Get().Available()) return 3;
    SceneObject* ears = engine.CreateObject("Ears");
    ears->SetPosition(c.listenerAt);
    ears->SetEulerAngles(Vec3(0, c.listenerYaw, 0));
    ears->AddComponent<AudioListener>();
    SceneObject* emitter = engine.CreateObject("Emitter");
    emitter->SetPosition(c.sourceAt);
    AudioSource* s = emitter->AddComponent<AudioSource>();
    const auto tone = Tone(0.25f);
    s->clip = AudioClip::FromSamples("tone", tone, 1, 44100);
    s->loop = true;
    s->spatial = c.spatial;
    s->Play();
    engine.Frame(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    s->Stop();
  }
  return 0;
}

class WaveOutputTest : public ::testing::TestWithParam<EarCase> {};

TEST_P(WaveOutputTest, SoundComesFromTheSideItIsOn) {
  const EarCase& c = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a re-executed child, with OpenAL untouched
  // The child re-runs this body: it must find the parent's folder, not make its own.
  if (!std::getenv("BLOCKGAME_WAVE_TEST_DIR")) {
    const fs::path base = fs::temp_directory_path() / ("blockgame_wave_" + std::to_string(::getpid()));
    setenv("BLOCKGAME_WAVE_TEST_DIR", base.c_str(), 1);
  }
  const fs::path dir = fs::path(std::getenv("BLOCKGAME_WAVE_TEST_DIR")) / c.name;
  fs::create_directories(dir);

  EXPECT_EXIT(std::exit(RenderThroughWaveWriter(c, dir)), ::testing::ExitedWithCode(0), "");

  std::string error;
  const auto heard = WavFile::Read(dir / "heard.wav", &error);
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::remove(dir.parent_path(), ec);  // only once empty
  ASSERT_TRUE(heard) << error;
  ASSERT_EQ(heard->channels, 2);
  const double left = Rms(heard->samples, 0, 2), right = Rms(heard->samples, 1, 2);
  ASSERT_GT(left + right, 0.01) << "nothing was heard";
  switch (c.expected) {
    case Heard::Right:
      EXPECT_GT(right, 2 * left) << "left " << left << ", right " << right;
      break;
    case Heard::Left:
      EXPECT_GT(left, 2 * right) << "left " << left << ", right " << right;
      break;
    case Heard::Centre:
      EXPECT_NEAR(left / right, 1.0, 0.2) << "left " << left << ", right " << right;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, WaveOutputTest,
    ::testing::Values(EarCase{"RightOfListener", Vec3(0), 0, Vec3(3, 0, 0), true, Heard::Right},
                      EarCase{"LeftOfListener", Vec3(0), 0, Vec3(-3, 0, 0), true, Heard::Left},
                      // Facing +x, the listener's right is -z.
                      EarCase{"TurnedListenerRight", Vec3(0), 90, Vec3(0, 0, -3), true, Heard::Right},
                      EarCase{"TurnedListenerLeft", Vec3(0), 90, Vec3(0, 0, 3), true, Heard::Left},
                      EarCase{"MovedListener", Vec3(10, 0, 0), 0, Vec3(8, 0, 0), true, Heard::Left},
                      EarCase{"FlatSourceIgnoresPosition", Vec3(0), 0, Vec3(3, 0, 0), false, Heard::Centre}),
    [](const ::testing::TestParamInfo<EarCase>& param) { return std::string(param.param.name); });

// With no output at all (a machine without a sound card), everything still works, silently,
// after a single warning. Runs in a child: a failed open sticks for the whole process.
int RunWithoutOutput(const fs::path& dir) {
  const fs::path config = dir / "alsoft.conf";
  std::ofstream(config) << "[wave]\nfile =\n";  // the wave writer refuses to open without a file
  setenv("ALSOFT_CONF", config.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  Log::SetEcho(false);
  int failed = 0;
  {
    LogCapture log;
    Engine engine;
    SceneObject* ears = engine.CreateObject("Ears");
    ears->AddComponent<AudioListener>();
    if (Audio::Get().Available()) return 10;
    const auto tone = Tone(0.1f);
    const auto clip = AudioClip::FromSamples("tone", tone, 1, 44100);
    if (!clip || clip->Length() <= 0) failed = 11;  // clips still know their layout
    AudioSource* s = engine.CreateObject("Emitter")->AddComponent<AudioSource>();
    s->clip = clip;
    s->Play();
    s->PlayOneShot(clip);
    if (s->IsPlaying()) failed = 12;
    if (Audio::Get().PlayClipAtPoint(clip, Vec3(1, 2, 3))) failed = 13;
    Audio::Get().SetVolume(0.5f);
    engine.RunFrames(3, 0.02f);
    s->Stop();
    if (log.Count(LogLevel::Warning) != 1) failed = 14;
  }
  return failed;
}

TEST(AudioWithoutOutput, EverythingIsSilentAfterOneWarning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir("no_output");
  EXPECT_EXIT(
      {
        const int failed = RunWithoutOutput(dir.Path());
        std::error_code ec;
        fs::remove_all(dir.Path(), ec);  // the child's own folder: exit skips its destructor
        std::exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------------------------- shipped sounds

struct ShippedSound {
  std::string name;
  fs::path file;
  WavData wav;
  double peak = 0;
  double rms = 0;
};

class ShippedSoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const fs::path extension = entry.path().extension();
      if (extension != ".wav" && extension != ".ogg") continue;
      ShippedSound s;
      s.name = entry.path().stem().string();
      s.file = entry.path();
      std::string error;
      auto wav = SoundFile::ReadAll(entry.path(), &error);
      ASSERT_TRUE(wav) << s.name << ": " << error;
      s.wav = std::move(*wav);
      for (int16_t v : s.wav.samples) s.peak = std::max(s.peak, std::abs(static_cast<double>(v)) / 32768.0);
      s.rms = Rms(s.wav.samples, 0, 1);
      Sounds().push_back(std::move(s));
    }
  }
  static void TearDownTestSuite() { Sounds().clear(); }
  static fs::path Folder() { return fs::path(BLOCKGAME_TEST_ASSETS) / "Sounds"; }
  static std::vector<ShippedSound>& Sounds() {
    static std::vector<ShippedSound> sounds;
    return sounds;
  }
  static const ShippedSound* Find(const std::string& name) {
    for (const auto& s : Sounds())
      if (s.name == name) return &s;
    return nullptr;
  }
};

TEST_F(ShippedSoundsTest, LengthsSuitWhatEachSoundIsFor) {
  struct Rule {
    std::string prefix;
    int rate;
    double minSeconds, maxSeconds;
  };
  const Rule rules[] = {
      {"step_", 44100, 0.1, 0.5},       {"dig_", 44100, 0.2, 0.8},      {"music_title_", 22050, 150, 300},
      {"music_game_", 22050, 150, 300}, {"ui_click", 44100, 0.02, 0.2}, {"explosion", 44100, 1, 4},
      {"tnt_fuse", 44100, 1.5, 4},      {"fall_wind", 44100, 2, 8},     {"splash", 44100, 0.3, 2},
      {"land_", 44100, 0.1, 1},         {"pearl_", 44100, 0.1, 1},      {"teleport", 44100, 0.3, 2},
      {"jump", 44100, 0.1, 0.5},        {"bone_meal", 44100, 0.3, 1.5}, {"place_refused", 44100, 0.1, 0.5},
  };
  for (const char* effect : {"splash", "land_small", "land_large", "fall_wind", "tnt_fuse", "explosion", "pearl_throw",
                             "pearl_hit", "teleport", "ui_click", "jump", "bone_meal", "place_refused", "music_title_1",
                             "music_title_2", "music_game_1", "music_game_2", "music_game_3"})
    EXPECT_NE(Find(effect), nullptr) << effect;

  for (const ShippedSound& s : Sounds()) {
    const Rule* rule = nullptr;
    for (const Rule& r : rules)
      if (s.name.rfind(r.prefix, 0) == 0) rule = &r;
    ASSERT_NE(rule, nullptr) << s.name << " has no expected length";
    // Music is stereo; effects are mono so that they can sound from a point.
    EXPECT_EQ(s.wav.channels, s.name.rfind("music_", 0) == 0 ? 2 : 1) << s.name;
    EXPECT_EQ(s.wav.sampleRate, rule->rate) << s.name;
    EXPECT_GE(s.wav.Seconds(), rule->minSeconds) << s.name;
    EXPECT_LE(s.wav.Seconds(), rule->maxSeconds) << s.name;
  }
}

TEST_F(ShippedSoundsTest, LevelsAreAudibleWithoutClipping) {
  uintmax_t bytes = 0, musicBytes = 0;
  for (const ShippedSound& s : Sounds()) {
    (s.name.rfind("music_", 0) == 0 ? musicBytes : bytes) += fs::file_size(s.file);
    EXPECT_LT(s.peak, 0.99) << s.name << " clips";
    EXPECT_GT(s.peak, 0.3) << s.name << " is too quiet";
    // Not near silence, and not a wall of full-scale noise either.
    EXPECT_GT(s.rms, 0.02) << s.name;
    EXPECT_LT(s.rms, 0.5) << s.name;
  }
  EXPECT_LT(bytes, 20u * 1024 * 1024);
  // The music ships compressed (Ogg Vorbis): a few MB for all five pieces, not their 97 MB of PCM.
  EXPECT_LT(musicBytes, 10u * 1024 * 1024);
}

TEST_F(ShippedSoundsTest, MusicStartsAndEndsInSilenceAndKeepsItsLevel) {
  int pieces = 0;
  for (const ShippedSound& s : Sounds()) {
    if (s.name.rfind("music_", 0) != 0) continue;
    ++pieces;
    const auto& v = s.wav.samples;
    // Cut in or out at either end without a click.
    for (size_t i = 0; i < 2 * 64; ++i) {
      EXPECT_LT(std::abs(v[i]), 64) << s.name << " starts with a jump";
      EXPECT_LT(std::abs(v[v.size() - 1 - i]), 64) << s.name << " ends with a jump";
    }
    // Loud enough to hear all the way through: no stretch of 20 s in the middle sinks into
    // near silence.
    const size_t window = static_cast<size_t>(20 * s.wav.sampleRate) * 2;
    for (size_t from = window; from + 2 * window < v.size(); from += window) {
      const std::vector<int16_t> part(v.begin() + static_cast<std::ptrdiff_t>(from),
                                      v.begin() + static_cast<std::ptrdiff_t>(from + window));
      EXPECT_GT(Rms(part, 0, 1), 0.05) << s.name << " at " << from / 2 / static_cast<size_t>(s.wav.sampleRate) << " s";
    }
    // Both sides carry sound, and they are not the same.
    const double left = Rms(v, 0, 2), right = Rms(v, 1, 2);
    EXPECT_NEAR(left / right, 1.0, 0.35) << s.name;
    double same = 0;
    for (size_t i = 0; i + 1 < v.size(); i += 2) same += std::abs(static_cast<double>(v[i]) - v[i + 1]);
    EXPECT_GT(same / static_cast<double>(v.size() / 2) / 32768.0, 0.01) << s.name << " is mono in two channels";
  }
  EXPECT_EQ(pieces, 5);
}

TEST_F(ShippedSoundsTest, WindLoopsWithoutAClick) {
  const ShippedSound* wind = Find("fall_wind");
  ASSERT_NE(wind, nullptr);
  const auto& s = wind->wav.samples;
  // Across the seam the wave moves no further than between typical neighbouring samples.
  double step = 0;
  for (size_t i = 1; i < s.size(); ++i) step += std::abs(static_cast<double>(s[i]) - s[i - 1]);
  step /= static_cast<double>(s.size() - 1);
  EXPECT_LT(std::abs(static_cast<double>(s.front()) - s.back()), 6 * step);
}

TEST_F(ShippedSoundsTest, StepVariantsDiffer) {
  for (const char* family : {"grass", "dirt", "stone", "sand", "gravel", "wood", "leaves"}) {
    const ShippedSound* a = Find(std::string("step_") + family + "_1");
    const ShippedSound* b = Find(std::string("step_") + family + "_2");
    ASSERT_TRUE(a && b) << family;
    EXPECT_NE(a->wav.samples, b->wav.samples) << family;
  }
}

}  // namespace
