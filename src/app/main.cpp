// blockgame: the command line, the back end choice and the main loop.
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/usage_text.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/frame_stats.h"
#include "platform/core/log.h"
#include "platform/core/version.h"
#include "platform/io/data_files.h"
#include "platform/io/input_script.h"
#include "platform/io/window.h"
#include "platform/render/renderer.h"
#include "scenes/game_scenes.h"
#include "scenes/preview_world.h"

#ifdef __EMSCRIPTEN__
#include "platform/io/resources.h"
#include "platform/web/web_loop.h"
#include "platform/web/web_music.h"
#include "platform/web/web_page.h"
#include "scenes/scene_music.h"
#endif

namespace {

// The text of --help, also the manual page's options (both from src/app/usage.txt).
constexpr const char* USAGE = BLOCKGAME_USAGE_TEXT;

struct Options {
  bool headless = false;
  std::optional<int64_t> frames;
  double frameTime = 1.0 / 60.0;
  bool stats = false;
  std::string dataDir;
  // The title screen, or the game scene when --world names a world to start in.
  std::string scene;
  // Ores and plants differ on every launch: the worlds' sequences start from entropy.
  GameScenes::Settings game = [] {
    GameScenes::Settings s;
    s.randomSeed = std::nullopt;
    return s;
  }();
  std::string screenshot;
  std::string input;  // scripted input
  WindowOptions window;
  bool worldGiven = false;
  bool seedGiven = false;
  GlRenderer::Passes passes;  // --leave-out
};

// Fixed width: `long` is 32 bits in WebAssembly and 64 on the desktop, and a value must mean
// the same (or be refused the same way) in both.
bool ParseInt64(std::string_view text, int64_t min, int64_t max, int64_t& out) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  out = v;
  return true;
}

// Accepts seconds above 0 and up to 10, and leaves out untouched when it returns false.
bool ParseDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string s(text);
  const double v = std::strtod(s.c_str(), &end);
  // Written as !(v > 0) rather than v <= 0 so that NaN, for which every comparison is false, is
  // refused too. Infinity fails the upper limit.
  if (*end != '\0' || !(v > 0) || v > 10) return false;
  out = v;
  return true;
}

// Returns 0 to run, or an exit code (with the message already printed) to stop.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "blockgame: %s\nTry 'blockgame --help' for the options.\n", message.c_str());
    return std::optional<int>(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      (void)name;
      return std::string_view(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("blockgame %s\n", GAME_VERSION);
      return 0;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--no-occlusion") {
      o.game.occlusionCulling = false;
    } else if (arg == "--fullscreen") {
      o.window.fullscreen = true;
    } else if (arg == "--gl") {
      auto v = value(arg);
      if (!v) return fail("--gl needs es or desktop");
      if (*v == "es") {
        o.window.preferDesktopGL = false;
      } else if (*v == "desktop") {
        o.window.preferDesktopGL = true;
      } else {
        return fail("--gl takes es or desktop, not '" + std::string(*v) + "'");
      }
    } else if (arg == "--frames") {
      auto v = value(arg);
      int64_t n = 0;
      if (!v || !ParseInt64(*v, 0, INT64_MAX, n)) return fail("--frames needs a whole number of frames (0 or more)");
      o.frames = n;
    } else if (arg == "--frame-time") {
      auto v = value(arg);
      if (!v || !ParseDouble(*v, o.frameTime)) return fail("--frame-time needs seconds above 0 and at most 10");
    } else if (arg == "--data-dir") {
      auto v = value(arg);
      if (!v || v->empty()) return fail("--data-dir needs a folder");
      o.dataDir = std::string(*v);
    } else if (arg == "--scene") {
      auto v = value(arg);
      if (!v || v->empty()) return fail("--scene needs a scene name");
      o.scene = std::string(*v);
    } else if (arg == "--world") {
      auto v = value(arg);
      if (!v || !IsGuid(*v)) return fail("--world needs a world id in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
      o.game.worldId = std::string(*v);
      o.worldGiven = true;
    } else if (arg == "--seed") {
      auto v = value(arg);
      int64_t n = 0;
      if (!v || !ParseInt64(*v, INT32_MIN, INT32_MAX, n)) return fail("--seed needs a whole number that fits 32 bits");
      o.game.seed = static_cast<int32_t>(n);
      o.seedGiven = true;
    } else if (arg == "--view-distance") {
      auto v = value(arg);
      int64_t n = 0;
      if (!v || !ParseInt64(*v, GameScenes::VIEW_DISTANCE_MIN, GameScenes::VIEW_DISTANCE_MAX, n))
        return fail("--view-distance needs a whole number of chunks from " +
                    std::to_string(GameScenes::VIEW_DISTANCE_MIN) + " to " +
                    std::to_string(GameScenes::VIEW_DISTANCE_MAX));
      o.game.viewDistance = static_cast<int>(n);
    } else if (arg == "--screenshot") {
      auto v = value(arg);
      if (!v || v->empty()) return fail("--screenshot needs a file name");
      o.screenshot = std::string(*v);
    } else if (arg == "--input") {
      auto v = value(arg);
      if (!v || v->empty()) return fail("--input needs a file of scripted events");
      o.input = std::string(*v);
    } else if (arg == "--leave-out") {
      auto v = value(arg);
      if (!v || v->empty()) return fail("--leave-out needs sky, water or both (sky,water)");
      for (size_t start = 0;;) {
        const size_t comma = v->find(',', start);
        const std::string_view name = v->substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (name == "sky") {
          o.passes.sky = false;
        } else if (name == "water") {
          o.passes.blended = false;
        } else {
          return fail("--leave-out takes sky and water, not '" + std::string(name) + "'");
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--size") {
      auto v = value(arg);
      int64_t w = 0, h = 0;
      const size_t x = v ? v->find('x') : std::string_view::npos;
      if (!v || x == std::string_view::npos || !ParseInt64(v->substr(0, x), 64, 16384, w) ||
          !ParseInt64(v->substr(x + 1), 64, 16384, h))
        return fail("--size needs WIDTHxHEIGHT, for example 1280x720");
      o.window.width = static_cast<int>(w);
      o.window.height = static_cast<int>(h);
    } else {
      return fail("unknown option '" + std::string(arg) + "'");
    }
  }
  if (o.scene.empty()) o.scene = o.worldGiven ? GameScenes::GAME_SCENE : GameScenes::TITLE_SCENE;
  if (!o.screenshot.empty() && o.headless) return fail("--screenshot needs a renderer; leave out --headless");
  if (!o.screenshot.empty() && o.frames && *o.frames < 1) return fail("--screenshot needs at least one frame");
  return std::nullopt;
}

// The renderer's figures join the line when there is one.
void PrintStats(const FrameStats& stats, const FrameRunner* drawn) {
  std::printf(
      "{\"frames\": %zu, \"frame_ms_p50\": %.3f, \"frame_ms_p99\": %.3f, \"frame_ms_max\": %.3f, "
      "\"peak_rss_mb\": %.1f",
      stats.Count(), stats.Percentile(50), stats.Percentile(99), stats.Max(), PeakResidentMemoryMb());
  if (drawn)
    std::printf(
        ", \"draw_ms\": %.3f, \"gpu_wait_ms\": %.3f, \"draw_calls\": %.0f, \"depth_pass_calls\": %.0f, "
        "\"chunks_culled\": %.0f, \"chunks_occluded\": %.0f, \"triangles\": %.0f",
        drawn->DrawTimes().Percentile(50), drawn->PresentTimes().Percentile(50), drawn->DrawCalls().Percentile(50),
        drawn->DepthPassCalls().Percentile(50), drawn->ChunksCulled().Percentile(50),
        drawn->ChunksOccluded().Percentile(50), drawn->TrianglesDrawn().Percentile(50));
  std::printf("}\n");
  std::fflush(stdout);
}

// SIGINT and SIGTERM end the run after the current frame, as closing the window does, so the
// quit handlers still save.
volatile std::sig_atomic_t g_stopRequested = 0;
// Setting a sig_atomic_t flag is among the few things a signal handler may do. The saving is left
// to the main loop, which sees the flag before its next frame.
void RequestStop(int) { g_stopRequested = 1; }

// The game from its command line to its last frame; its exit code.
int Run(int argc, char** argv) {
  Options options;
  if (auto code = ParseOptions(argc, argv, options)) return *code;
  // A window nobody could see: say so before anything starts, in one line.
  if (!options.headless && options.screenshot.empty() && !std::getenv("SDL_VIDEODRIVER") && !SdlWindow::HasDisplay()) {
    std::fprintf(stderr,
                 "blockgame: no display to open a window on; use --headless to run without a window, or "
                 "--screenshot FILE to render one picture offscreen\n");
    return 1;
  }
  if (!options.dataDir.empty()) DataFiles::SetFolder(options.dataDir);
  // One game per data folder, before anything reads or writes it: a second game would
  // condense and rewrite the files the first one appends to.
  {
    std::string why;
    const DataFiles::LockStatus lock = DataFiles::LockFolder(&why);
    if (lock == DataFiles::LockStatus::HeldElsewhere || lock == DataFiles::LockStatus::Failed) {
      const std::string message =
          lock == DataFiles::LockStatus::HeldElsewhere
              ? "another blockgame is already using the data folder " + DataFiles::Folder().string() +
                    "; close it first (this one has not changed anything)"
              : "cannot lock the data folder " + DataFiles::Folder().string() + " (" + why + ")";
      std::fprintf(stderr, "blockgame: %s\n", message.c_str());
      if (!options.headless && options.screenshot.empty())
        SdlWindow::ShowMessage("Blockgame", "Blockgame: " + message + ".");
      return 1;
    }
  }
  // The player's full-screen setting opens the window full screen at once (the game scene
  // reads the other settings).
  if (!options.headless && GameScenes::SavedFullscreen()) options.window.fullscreen = true;
  // The sound output, opened before the first scene: the levels and the first pieces of music
  // go straight to it. Headless runs stay silent but keep real sources, so sounds still start
  // and finish.
  Audio::Open(options.headless ? AudioOutput::Silent : AudioOutput::Device);

  // Every part of the game names block types; refuse to start on an incomplete catalogue.
  if (const auto missing = GameScenes::MissingBlockTypes(); !missing.empty()) {
    std::string names;
    for (const auto& n : missing) names += (names.empty() ? std::string() : std::string(", ")) + n;
    std::fprintf(stderr, "blockgame: the block type records lack: %s\n", names.c_str());
    return 1;
  }

  InputScript script;
  if (!options.input.empty()) {
    std::string error;
    if (!script.Load(options.input, &error)) {
      std::fprintf(stderr, "blockgame: --input: %s\n", error.c_str());
      return 2;
    }
  }
  // A world started by id takes its seed from the world list unless --seed gives one. A list
  // that cannot be read may well hold the world: generating it under another seed would lay
  // its saved edits over the wrong landscape.
  if (options.worldGiven && !options.seedGiven) {
    std::string why;
    const GameScenes::SeedLookup found = GameScenes::ListedSeed(options.game.worldId, &why);
    if (found.status == GameScenes::SeedLookup::Unreadable) {
      std::fprintf(stderr, "blockgame: cannot look up the seed of world %s: %s; give it with --seed N\n",
                   options.game.worldId.c_str(), why.c_str());
      return 1;
    }
    if (found.status == GameScenes::SeedLookup::Found) {
      options.game.seed = found.seed;
    } else {
      std::fprintf(stderr, "blockgame: world %s is not in the world list; it is played with seed %d\n",
                   options.game.worldId.c_str(), static_cast<int>(options.game.seed));
    }
  }

  Engine engine;
  GameScenes::Register(engine, options.game);
  engine.RegisterScene(PreviewWorld::SCENE, [](Engine& e) {
    BuildPreviewWorld(e, PreviewWorld::DEFAULT_SEED, Vec3(8, 0, 8), PreviewWorld::DEFAULT_RADIUS);
  });
  if (!engine.HasScene(options.scene)) {
    std::fprintf(stderr, "blockgame: there is no scene named \"%s\"\n", options.scene.c_str());
    return 2;
  }

  const bool screenshot = !options.screenshot.empty();
  // The back ends: the game window and the GL renderer, or headless stand-ins for both.
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
  if (options.headless) {
    window = std::make_unique<HeadlessWindow>();
    renderer = std::make_unique<HeadlessRenderer>();
  } else {
    options.window.offscreen = screenshot;
    std::string why = "could not open a window";
    window = SdlWindow::Open(options.window, &why);
#ifdef __EMSCRIPTEN__
    if (!window) {
      std::fprintf(stderr, "blockgame: this browser could not start WebGL 2 for the game\n");
      return 1;
    }
#endif
    if (!window) {
      std::fprintf(stderr,
                   "blockgame: %s; use --headless to run without a window, or "
                   "--screenshot FILE to render one picture offscreen\n",
                   why.c_str());
      return 1;
    }
    auto gl = std::make_unique<GlRenderer>(engine, window->IsOpenGLES());
    gl->SetPasses(options.passes);
    renderer = std::move(gl);
  }

  engine.Input().SetFullscreenWanted(options.window.fullscreen);
#ifdef __EMSCRIPTEN__
  WebPage::Attach(engine);
#endif
  engine.LoadScene(options.scene);

  auto runner = std::make_unique<FrameRunner>(engine, *window, *renderer);
  runner->SetFixedFrameTime(static_cast<float>(options.frameTime));
  // Headless frames last the fixed frame time; a window's the real time between them.
  runner->UseFixedFrameTime(screenshot || options.headless);
  runner->RecordStats(options.stats);
  if (!options.input.empty()) runner->ReplayInput(&script);
  const int64_t frames = options.frames.value_or(screenshot ? 3 : options.headless ? 600 : -1);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  int64_t i = 0;
  // One frame; false once the game should stop.
  auto runFrame = [&] {
    if ((frames >= 0 && i >= frames) || g_stopRequested) return false;
    if (screenshot && i + 1 == frames) runner->CaptureNextFrame(options.screenshot);
    ++i;
    return runner->RunFrame();
  };
  auto finish = [&] {
    runner->Shutdown();
    if (options.stats) PrintStats(runner->FrameTimes(), options.headless ? nullptr : runner.get());
  };
#ifdef __EMSCRIPTEN__
  // The browser calls back once per display frame; main() does not return, and its locals stay.
  bool musicAsked = false;
  WebLoop::Run([&] {
    if (runFrame()) {
      // The first download holds no music: it follows once the first frame is on the screen.
      if (!musicAsked)
        WebMusic::Fetch(SceneMusic::PieceFiles(), Resources::Root() / "Sounds",
                        [&engine] { SceneMusic::PiecesArrived(engine); });
      musicAsked = true;
      return true;
    }
    finish();
    return false;
  });
#endif
  while (runFrame()) {
  }
  finish();
  return runner->CaptureFailed() ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int code = Run(argc, argv);
#ifdef __EMSCRIPTEN__
  // Only a start that failed comes back here (the page's loop never returns).
  WebPage::StartFailed(code);
#endif
  return code;
}
