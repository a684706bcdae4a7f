// Music in the two scenes: the pieces on the right objects, and what the title scene sounds like
// through OpenAL Soft's wave writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/audio/wav_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/ui/ui_text_mesh.h"
#include "scenes/game_scenes.h"
#include "scenes/scene_music.h"
#include "scenes/title_scene.h"
#include "ui/music_player.h"
#include "ui/snaz_text.h"

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes running side by side out of each other's
// folders. Calling it again with the same tag gives the same folder, and an existing one is no
// error.
fs::path TempDir(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("blockgame_music_" + tag + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

struct SceneCase {
  const char* scene;
  const char* object;
  const char* prefix;
};

TEST(SceneMusic, EachSceneCarriesItsOwnPiecesOnAMusicSource) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  Audio::UseSilentOutput();
  Log::SetEcho(false);
  const fs::path dir = TempDir("scenes");
  DataFiles::SetFolder(dir);
  for (const SceneCase c : {SceneCase{GameScenes::TITLE_SCENE, SceneMusic::TITLE_AUDIO_NAME, "music_title_"},
                            SceneCase{GameScenes::GAME_SCENE, SceneMusic::GAME_MUSIC_NAME, "music_game_"}}) {
    Engine engine;
    GameScenes::Register(engine);
    engine.LoadScene(c.scene);
    engine.Frame(1.0f / 60);
    SceneObject* o = engine.Find(c.object);
    ASSERT_NE(o, nullptr) << c.scene;
    const MusicPlayer* music = o->GetComponent<MusicPlayer>();
    ASSERT_NE(music, nullptr) << c.scene;
    ASSERT_GE(music->clips.size(), 2u) << c.scene;
    for (const auto& clip : music->clips) {
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(clip->Name().rfind(c.prefix, 0), 0u) << clip->Name();
      EXPECT_EQ(clip->Channels(), 2) << clip->Name();
      // Every piece plays to its close before the next pick.
      EXPECT_GE(music->minDur, clip->Length()) << clip->Name();
    }
    EXPECT_GE(music->maxDur, music->minDur);
    const AudioSource* source = o->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->category, AudioCategory::Music);
    if (std::string(c.scene) == GameScenes::TITLE_SCENE) {
      // The title's letters fade: the text itself carries the animation.
      SceneObject* text = engine.Find(TitleScene::TITLE_TEXT_NAME);
      ASSERT_NE(text, nullptr);
      EXPECT_NE(text->GetComponent<SnazText>(), nullptr);
      const UiTextMesh* mesh = text->GetComponent<UiTextMesh>();
      ASSERT_NE(mesh, nullptr);
      engine.RunFrames(10, 0.1f);
      EXPECT_LT(mesh->DrawnColors().front().a, 255) << "the first letter is fading";
    }
    if (Audio::Get().Available()) {
      EXPECT_TRUE(source->IsPlaying()) << c.scene;
      // The settings page's music slider: heard on the playing piece before the next frame. The
      // levels are the title controller's on the title screen, the save manager's in a world
      // started without one.
      SaveManager* saves = engine.FindComponent<SaveManager>();
      TitleController* title = TitleController::Instance(engine);
      ASSERT_TRUE(saves || title) << c.scene;
      const auto setMusic = [&](float level) { title ? title->SetMusicLevel(level) : saves->SetMusicLevel(level); };
      const auto setSound = [&](float level) { title ? title->SetSoundLevel(level) : saves->SetSoundLevel(level); };
      setMusic(0.2f);
      EXPECT_FLOAT_EQ(source->HeardVolume(), 0.2f) << c.scene;
      setMusic(0.9f);
      EXPECT_FLOAT_EQ(source->HeardVolume(), 0.9f) << c.scene;
      setSound(0.4f);
      EXPECT_FLOAT_EQ(Audio::Get().SoundLevel(), 0.4f);
      EXPECT_FLOAT_EQ(source->HeardVolume(), 0.9f) << c.scene;
    }
  }
  Audio::Get().SetSoundLevel(1);  // the output is the process's: leave it as found
  Audio::Get().SetMusicLevel(1);
  Log::SetEcho(true);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A child process: the output back end is chosen once per process.
int RecordTitleScene(const fs::path& dir) {
  const fs::path config = dir / "alsoft.conf";
  std::ofstream(config) << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                           "[wave]\nfile = "
                        << (dir / "heard.wav").string() << "\n";
  // Both variables have to be in place before the Engine below brings audio up, because OpenAL
  // Soft reads them when it initialises.
  setenv("ALSOFT_CONF", config.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  DataFiles::SetFolder(dir / "data");
  Log::SetEcho(false);
  {
    Engine engine;
    // A code other than 0, so a machine where the wave output can't open fails the parent's exit
    // check.
    if (!Audio::Get().Available()) return 3;
    GameScenes::Register(engine);
    engine.LoadScene(GameScenes::TITLE_SCENE);
    // Four seconds at sixty frames a second, in real time: the wave writer mixes on the clock.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 240; ++i) {
      engine.Frame(1.0f / 60);
      // Each deadline is counted from the start and not from the previous frame, so one slow frame
      // doesn't push back the rest. Frame 240 is due at 240 * 16667 us, about 4.0 s.
      std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * i));
    }
  }
  return 0;
}

TEST(SceneMusic, TheTitleSceneIsHeardUnclipped) {
  // This style runs the test binary afresh for the child instead of only forking, so the child
  // picks its audio output itself, whatever earlier tests did here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body from the top under another process id, so TempDir would give it a
  // different folder. The inherited variable hands it the parent's, where heard.wav is looked for
  // afterwards.
  if (!std::getenv("BLOCKGAME_MUSIC_TEST_DIR")) setenv("BLOCKGAME_MUSIC_TEST_DIR", TempDir("wave").c_str(), 1);
  const fs::path dir = std::getenv("BLOCKGAME_MUSIC_TEST_DIR");
  // Only the child runs this statement, and it ends there; everything below is the parent's.
  EXPECT_EXIT(std::exit(RecordTitleScene(dir)), ::testing::ExitedWithCode(0), "");

  std::string error;
  const auto heard = WavFile::Read(dir / "heard.wav", &error);
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_TRUE(heard) << error;
  ASSERT_EQ(heard->channels, 2);
  // More than three seconds also guarantees that the 1.5 s taken off the end below can't reach
  // back past the first frame.
  ASSERT_GT(heard->Seconds(), 3.0);
  int16_t peak = 0;
  for (int16_t v : heard->samples) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
  EXPECT_LT(peak, 32000) << "clipped";
  // The last second and a half, past the piece's fade-in: clearly heard on both sides.
  const size_t frames = heard->Frames(), from = frames - static_cast<size_t>(1.5 * heard->sampleRate);
  for (int side = 0; side < 2; ++side) {
    double sum = 0;
    for (size_t i = from; i < frames; ++i) {
      // Samples are interleaved left, right, so frame i holds them at 2 * i and 2 * i + 1.
      // Dividing by 32768 brings them into the range -1 to 1.
      const double v = heard->samples[2 * i + static_cast<size_t>(side)] / 32768.0;
      sum += v * v;
    }
    // The root mean square of one side; 0.02 is about 34 dB below full scale. Measuring the sides
    // separately catches a silent one that an average of both would hide.
    EXPECT_GT(std::sqrt(sum / static_cast<double>(frames - from)), 0.02) << "side " << side;
  }
}

// The browser fetches the music after the start: a player that began without pieces takes them
// as they land and starts playing with the first, and a later arrival does not cut it off.
TEST(SceneMusic, PiecesThatArriveLaterStartASilentPlayer) {
  Audio::UseSilentOutput();
  Log::SetEcho(false);
  const fs::path root = TempDir("arrivals");
  fs::create_directories(root / "Sounds");
  Resources::SetRoot(root);
  Engine engine;
  MusicPlayer* music = SceneMusic::AttachTitleMusic(engine);
  engine.Frame(1.0f / 60);
  const AudioSource* source = music->Object().GetComponent<AudioSource>();
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(music->clips.empty());
  EXPECT_FALSE(source->IsPlaying());
  SceneMusic::PiecesArrived(engine);  // nothing new: still silent
  EXPECT_TRUE(music->clips.empty());

  const fs::path shipped = fs::path(BLOCKGAME_TEST_ASSETS) / "Sounds";
  fs::copy_file(shipped / "music_title_2.ogg", root / "Sounds" / "music_title_2.ogg");
  SceneMusic::PiecesArrived(engine);
  engine.Frame(1.0f / 60);
  ASSERT_EQ(music->clips.size(), 1u);
  EXPECT_EQ(music->clips[0]->Name(), "music_title_2");
  EXPECT_TRUE(source->IsPlaying());
  const std::shared_ptr<AudioClip> playing = source->clip;

  fs::copy_file(shipped / "music_title_1.ogg", root / "Sounds" / "music_title_1.ogg");
  SceneMusic::PiecesArrived(engine);
  engine.Frame(1.0f / 60);
  EXPECT_EQ(music->clips.size(), 2u);
  EXPECT_EQ(source->clip, playing);
  EXPECT_TRUE(source->IsPlaying());

  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  fs::remove_all(root);
}

}  // namespace
