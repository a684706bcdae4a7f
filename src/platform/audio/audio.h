// 3D sound: clips, sources on scene objects, one-shots at a point, and the listener.
//
// The game reaches the output through its engine (Engine::Audio()). There is one output per
// process, opened the first time anything asks for it: main opens it first (Audio::Open), with
// the device or, for headless runs, the silent output. Sound is optional: without an output
// device every call still works and simply stays silent, so the game never has to ask whether
// it can be heard.
//
// Positions are in the game's frame (+x right, +y up, +z forward); the conversion to OpenAL's
// right-handed frame happens inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/types.h"

class AudioSource;
class AudioListener;

// Which of the player's two levels a sound follows: every sound effect (steps, digs, landings,
// splashes, the wind of a long fall, explosions) plays at the sound level, the music at the
// music level.
enum class AudioCategory { Effects, Music };

// Decoded sound data on the output device. Shared: sources and one-shots keep the clip they play
// alive until they let go of it.
class AudioClip {
 public:
  // The clip library: Resources::Root()/"Sounds"/NAME.wav, loaded once and cached. A missing or
  // unreadable file logs one warning and gives nullptr (also on later asks for the same name).
  static std::shared_ptr<AudioClip> Load(std::string_view name);
  // Reads a 16-bit PCM WAV (mono or stereo) without the cache; nullptr with a warning on failure.
  static std::shared_ptr<AudioClip> LoadFile(const std::filesystem::path& path);
  // A clip from interleaved samples; nullptr with a warning when the layout makes no sense.
  static std::shared_ptr<AudioClip> FromSamples(std::string name, std::span<const int16_t> interleaved, int channels,
                                                int sampleRate);
  // Like Load, for long pieces (music), from Resources::Root()/"Sounds"/NAME.ogg (Ogg Vorbis), or
  // NAME.wav where no .ogg exists: only the file's layout is read now, and a source that
  // plays the clip streams it from the file through a few short buffers that it refills every
  // frame. Minutes of music cost a fraction of a second's memory, and starting a piece reads
  // no more than that. Streamed clips play through AudioSource::Play only (not as one-shots). A
  // file that goes bad later logs one warning and leaves the source silent.
  static std::shared_ptr<AudioClip> LoadStreamed(std::string_view name);
  // Whether LoadStreamed(name) finds a file to open (the browser fetches the music after the start).
  static bool StreamedFileExists(std::string_view name);
  bool Streamed() const { return !_path.empty(); }

  // The samples on the device (opaque here). Players hold them while they play; a clip loaded
  // on play holds them only weakly, so the buffer goes with the last player.
  struct Samples;

  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& Name() const { return _name; }
  int Channels() const { return _channels; }
  int SampleRate() const { return _sampleRate; }
  size_t Frames() const { return _frames; }
  float Length() const { return _sampleRate > 0 ? static_cast<float>(_frames) / static_cast<float>(_sampleRate) : 0; }

 private:
  friend class Audio;
  friend class AudioSource;
  AudioClip() = default;
  std::string _name;
  int _channels = 0;
  int _sampleRate = 0;
  size_t _frames = 0;
  std::shared_ptr<Samples> _samples;  // on the device; none for streamed clips
  std::filesystem::path _path;        // streamed clips: the Ogg Vorbis or WAV file
  bool _failed = false;               // a streamed clip's file went bad; warned once
};

// Where the sound goes: the sound card, or nowhere at the same pace.
enum class AudioOutput {
  Device,  // the system's default output device
  // Headless runs: unless ALSOFT_DRIVERS already names a back end, OpenAL Soft's silent "null"
  // output, which mixes in real time without a sound card, so sources still play and finish
  // when they would be heard to.
  Silent,
};

// The sound output. The game reaches it through Engine::Audio(); the components below use it on
// their own.
class Audio {
 public:
  // Voices shared by every one-shot; when all are busy the oldest one is cut off.
  static constexpr int ONE_SHOT_VOICES = 32;

  // Opens the process's output on `output` (main does, before the first scene) and returns it.
  // Only the first opening chooses: once the output is open, later calls return it unchanged.
  static Audio& Open(AudioOutput output);
  // The process's output, opened on the default device when nothing opened it before (what
  // Engine::Audio() returns; the audio layer's own tests and benchmarks call it directly).
  static Audio& Get();
  // The silent output for the next opening (as Open(AudioOutput::Silent) chooses it). Must
  // come before the first Get(); later calls change nothing.
  static void UseSilentOutput();

  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // An output device is open and sounds are mixed.
  bool Available() const;
  const std::string& DeviceName() const;

  // Global volume over everything the game plays, 0 upwards (1 leaves levels unchanged).
  void SetVolume(float volume);
  float Volume() const { return _volume; }

  // The player's levels, 0..1 (values outside are clamped, a value that is not a number is
  // ignored). What a source or one-shot of a category is heard at is its own volume times its
  // category's level. A change reaches every sound of the category that is playing right now,
  // loops included, within the call, and everything started later.
  //
  // The settings page's sliders (OnChangeSound, OnChangeMusic) and the scenes' start-up (with the
  // saved levels) call these; leave the sources' own volumes alone for the level, or it counts
  // twice.
  void SetSoundLevel(float level) { SetLevel(AudioCategory::Effects, level); }
  void SetMusicLevel(float level) { SetLevel(AudioCategory::Music, level); }
  float SoundLevel() const { return Level(AudioCategory::Effects); }
  float MusicLevel() const { return Level(AudioCategory::Music); }
  void SetLevel(AudioCategory category, float level);
  float Level(AudioCategory category) const { return _levels[static_cast<int>(category)]; }

  // Plays `clip` once at a world position, at `volume` times the category's level, heard at
  // full volume up to `minDistance` and rolling off beyond it as a source's default does; the
  // voice returns to the pool when the clip ends. Returns false when nothing plays (no clip or
  // no device).
  bool PlayClipAtPoint(const std::shared_ptr<AudioClip>& clip, const Vec3& position, float volume = 1,
                       AudioCategory category = AudioCategory::Effects, float minDistance = 1);
  // The share of a spatial sound's volume heard at `distance` from it: 1 up to `minDistance`,
  // then minDistance / (minDistance + rolloff * (distance - minDistance)), held from
  // `maxDistance` on (OpenAL's clamped inverse-distance model, which every source uses).
  static float DistanceGain(float distance, float minDistance, float maxDistance, float rolloff);
  // One-shot voices sounding right now.
  int ActiveOneShots() const;
  // What one sounding one-shot plays and the gain the device holds for it (for checks).
  struct OneShotState {
    const AudioClip* clip;
    AudioCategory category;
    float gain;
  };
  std::vector<OneShotState> SoundingOneShots() const;
  // Stops every one-shot at once (scene changes).
  void StopAllOneShots();

  // Forgets the cached clip library (clips still in use stay alive with their users).
  void ClearClipCache();

 private:
  friend class AudioClip;
  friend class AudioSource;
  friend class AudioListener;
  struct Impl;
  // The live service with an open device, or nullptr. Creates the service on first use but
  // never after it has been torn down at exit.
  static Impl* Live();
  Audio();
  std::unique_ptr<Impl> _impl;
  float _volume = 1;
  float _levels[2] = {1, 1};
};

// A sound emitter on a scene object; follows the object's position every frame.
//
// The public fields take effect at the next Play() and are then kept in step after every frame,
// so a volume change is heard within a frame. A stereo clip is never spatialised (OpenAL plays
// it as it is); use mono clips for 3D sound. The source, and its one-shots, are heard at
// `volume` times the level of its category (Audio::SetSoundLevel, SetMusicLevel).
class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  AudioCategory category = AudioCategory::Effects;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool spatial = true;       // false: heard the same wherever the listener is (music, UI)
  float minDistance = 1;     // full volume up to here, then inverse-distance roll-off
  float maxDistance = 500;   // no further attenuation beyond here
  float rolloff = 1;         // how fast it fades past minDistance: 0 never, 1 halves at twice the distance
  bool playOnAwake = false;  // starts `clip` before the object's first frame

  AudioSource();
  ~AudioSource() override;

  void Play();
  void Stop();  // also cuts this source's one-shots
  // Plays `oneShot` once over whatever is playing, at `volumeScale` times `volume`.
  void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1);
  // The clip started by Play() or a one-shot of this source is sounding.
  bool IsPlaying() const;
  // Seconds into the clip started by Play().
  float PlaybackTime() const;
  // The gain the device holds for this source now: `volume` times its category's level as of
  // the last change of either (0 while the source has never played or there is no device).
  float HeardVolume() const;

 protected:
  void OnStart() override;
  void OnLateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Audio;
  bool EnsureSource();
  void ApplySettings();
  void ReleaseSource();
  float Gain() const;
  // Streaming: starts the clip from its beginning; keeps the queue filled (every frame).
  void PlayStream();
  void ServiceStream();
  void StopStream();
  struct Stream;
  std::unique_ptr<Stream> _stream;  // made on the first streamed clip, then reused
  unsigned _source = 0;
  std::shared_ptr<AudioClip> _playing;  // what the device holds, kept alive while attached
  std::shared_ptr<AudioClip::Samples> _playingSamples;
  int _oneShots = 0;  // voices of the pool started by this source, not yet reclaimed
};

// The ears of the scene, normally on the camera. The most recently enabled listener is the one
// heard; it follows its object's position and orientation every frame.
class AudioListener : public Component {
 public:
  // Pushes the object's pose at once (after teleporting the camera, say).
  void Sync();

 protected:
  void OnEnable() override;
  void OnLateUpdate() override;
  void OnDisable() override;
};
