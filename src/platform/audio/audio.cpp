#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/audio/wav_file.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"

namespace {

// Set while the OpenAL device and context exist. Clips and sources can outlive the service at
// process exit (statics destroyed in any order); their AL names died with the device then.
bool g_deviceOpen = false;
// The service has been torn down: nothing may bring it back during static destruction.
bool g_serviceGone = false;
bool g_serviceMade = false;

// OpenAL is right-handed with -z ahead; the game is left-handed with +z ahead. Mirroring z maps
// one onto the other and keeps +x on the listener's right.
void ToAl(const Vec3& v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

void SetPosition(ALuint source, const Vec3& p) {
  ALfloat v[3];
  ToAl(p, v);
  alSourcefv(source, AL_POSITION, v);
}

struct Spatial {
  bool spatial = true;
  float minDistance = 1;
  float maxDistance = 500;
};

void ApplySpatial(ALuint source, const Spatial& s, const Vec3& position) {
  if (s.spatial) {
    const float ref = std::max(s.minDistance, 0.001f);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_REFERENCE_DISTANCE, ref);
    alSourcef(source, AL_MAX_DISTANCE, std::max(s.maxDistance, ref));
    alSourcef(source, AL_ROLLOFF_FACTOR, 1);
    SetPosition(source, position);
  } else {
    // Pinned to the listener with no roll-off: plain stereo playback.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0);
    const ALfloat zero[3] = {0, 0, 0};
    alSourcefv(source, AL_POSITION, zero);
  }
}

bool SourcePlaying(ALuint source) {
  if (source == 0) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void DetachAndStop(ALuint source) {
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
}

}  // namespace

struct AudioClip::Samples {
  ALuint buffer = 0;
  Samples() = default;
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;
  ~Samples() {
    if (buffer && g_deviceOpen) alDeleteBuffers(1, &buffer);
  }
};

namespace {

// Puts interleaved samples on the device; nullptr (with the AL error cleared) when it refuses.
std::shared_ptr<AudioClip::Samples> Upload(std::span<const int16_t> interleaved, int channels, int sampleRate) {
  auto samples = std::make_shared<AudioClip::Samples>();
  alGetError();
  alGenBuffers(1, &samples->buffer);
  if (alGetError() != AL_NO_ERROR) {
    samples->buffer = 0;
    return nullptr;
  }
  alBufferData(samples->buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, interleaved.data(),
               static_cast<ALsizei>(interleaved.size_bytes()), sampleRate);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  return samples;
}

}  // namespace

struct Audio::Impl {
  struct Voice {
    ALuint id = 0;
    std::shared_ptr<AudioClip> clip;
    std::shared_ptr<AudioClip::Samples> samples;  // keeps the buffer alive while the voice holds it
    const AudioSource* owner = nullptr;
    uint64_t serial = 0;  // start order, to pick the oldest voice when all are busy
    float volume = 1;     // before the category's level
    AudioCategory category = AudioCategory::Effects;
  };

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::string deviceName;
  std::array<Voice, ONE_SHOT_VOICES> voices;
  uint64_t serial = 0;
  std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
  const AudioListener* listener = nullptr;
  std::vector<AudioSource*> sources;  // those holding a device source, for level changes
  bool warnedNoSources = false;

  bool Open() {
    device = alcOpenDevice(nullptr);
    if (!device) {
      const char* drivers = std::getenv("ALSOFT_DRIVERS");
      Log::Warning(std::string("Audio: no sound output could be opened") +
                   (drivers && *drivers ? std::string(" (ALSOFT_DRIVERS=") + drivers + ")" : std::string()) +
                   "; the game plays silently.");
      return false;
    }
    context = alcCreateContext(device, nullptr);
    if (!context || alcMakeContextCurrent(context) == ALC_FALSE) {
      Log::Warning("Audio: the sound output could not be set up; the game plays silently.");
      if (context) alcDestroyContext(context);
      context = nullptr;
      alcCloseDevice(device);
      device = nullptr;
      return false;
    }
    if (const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER)) deviceName = name;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alGetError();
    for (Voice& v : voices) {
      alGenSources(1, &v.id);
      if (alGetError() != AL_NO_ERROR) v.id = 0;
    }
    g_deviceOpen = true;
    Log::Info("Audio: playing on \"" + deviceName + "\".");
    return true;
  }

  void Close() {
    if (!device) return;
    for (Voice& v : voices) {
      if (v.id) {
        DetachAndStop(v.id);
        alDeleteSources(1, &v.id);
      }
      v = Voice{};
    }
    sources.clear();
    clips.clear();  // buffers of clips no one else holds go now, while the device is still here
    g_deviceOpen = false;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
  }

  Voice* Acquire() {
    Voice* oldest = nullptr;
    for (Voice& v : voices) {
      if (!v.id) continue;
      if (!SourcePlaying(v.id)) {
        oldest = &v;
        break;
      }
      if (!oldest || v.serial < oldest->serial) oldest = &v;
    }
    if (!oldest) return nullptr;
    DetachAndStop(oldest->id);
    oldest->clip.reset();
    oldest->samples.reset();
    oldest->owner = nullptr;
    oldest->serial = ++serial;
    return oldest;
  }

  bool Start(Voice& v, const std::shared_ptr<AudioClip>& clip, std::shared_ptr<AudioClip::Samples> samples,
             float volume, AudioCategory category, float level, const Spatial& s, const Vec3& position,
             const AudioSource* owner) {
    v.clip = clip;
    v.samples = std::move(samples);
    v.owner = owner;
    v.volume = std::max(volume, 0.0f);
    v.category = category;
    alSourcei(v.id, AL_BUFFER, static_cast<ALint>(v.samples->buffer));
    alSourcef(v.id, AL_GAIN, v.volume * level);
    alSourcef(v.id, AL_PITCH, 1);
    alSourcei(v.id, AL_LOOPING, AL_FALSE);
    ApplySpatial(v.id, s, position);
    alSourcePlay(v.id);
    return true;
  }

  // Stops (when `stop`) or just lets go of the voices started by `owner`.
  void ForgetOwner(const AudioSource* owner, bool stop) {
    for (Voice& v : voices) {
      if (v.owner != owner) continue;
      if (stop && v.id) DetachAndStop(v.id);
      if (stop) {
        v.clip.reset();
        v.samples.reset();
      }
      v.owner = nullptr;
    }
  }
};

// ------------------------------------------------------------------------------------ Audio

Audio& Audio::Get() {
  static Audio audio;
  return audio;
}

void Audio::UseSilentOutput() {
  if (g_serviceMade) return;
#ifdef _WIN32
  if (!std::getenv("ALSOFT_DRIVERS")) _putenv_s("ALSOFT_DRIVERS", "null");
#else
  setenv("ALSOFT_DRIVERS", "null", 0);
#endif
}

Audio::Audio() : _impl(std::make_unique<Impl>()) {
  g_serviceMade = true;
  _impl->Open();
}

Audio::~Audio() {
  _impl->Close();
  g_serviceGone = true;
}

bool Audio::Available() const { return _impl->context != nullptr; }
const std::string& Audio::DeviceName() const { return _impl->deviceName; }

void Audio::SetVolume(float volume) {
  _volume = std::max(volume, 0.0f);
  if (Available()) alListenerf(AL_GAIN, _volume);
}

void Audio::SetLevel(AudioCategory category, float level) {
  if (std::isnan(level)) return;
  const int c = static_cast<int>(category);
  _levels[c] = std::clamp(level, 0.0f, 1.0f);
  if (!Available()) return;
  for (AudioSource* s : _impl->sources)
    if (s->category == category && s->_source) alSourcef(s->_source, AL_GAIN, s->Gain());
  for (Impl::Voice& v : _impl->voices)
    if (v.id && v.clip && v.category == category) alSourcef(v.id, AL_GAIN, v.volume * _levels[c]);
}

bool Audio::PlayClipAtPoint(const std::shared_ptr<AudioClip>& clip, const Vec3& position, float volume,
                            AudioCategory category) {
  if (!clip || !Available()) return false;
  std::shared_ptr<AudioClip::Samples> samples = clip->Acquire();
  if (!samples) return false;
  Impl::Voice* v = _impl->Acquire();
  if (!v) return false;
  return _impl->Start(*v, clip, std::move(samples), volume, category, Level(category), Spatial{}, position, nullptr);
}

std::vector<Audio::OneShotState> Audio::SoundingOneShots() const {
  std::vector<OneShotState> out;
  for (const Impl::Voice& v : _impl->voices) {
    if (!SourcePlaying(v.id)) continue;
    ALfloat gain = 0;
    alGetSourcef(v.id, AL_GAIN, &gain);
    out.push_back({v.clip.get(), v.category, gain});
  }
  return out;
}

int Audio::ActiveOneShots() const {
  int n = 0;
  for (const Impl::Voice& v : _impl->voices)
    if (SourcePlaying(v.id)) ++n;
  return n;
}

void Audio::StopAllOneShots() {
  for (Impl::Voice& v : _impl->voices) {
    if (v.id) DetachAndStop(v.id);
    v.clip.reset();
    v.samples.reset();
    v.owner = nullptr;
  }
}

void Audio::ClearClipCache() { _impl->clips.clear(); }

Audio::Impl* Audio::Live() {
  if (g_serviceGone) return nullptr;
  Audio& audio = Get();
  return audio.Available() ? audio._impl.get() : nullptr;
}

// ------------------------------------------------------------------------------------ clips

std::shared_ptr<AudioClip> AudioClip::Load(std::string_view name) {
  if (g_serviceGone) return nullptr;
  auto& cache = Audio::Get()._impl->clips;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::shared_ptr<AudioClip> clip = LoadFile(Resources::Root() / "Sounds" / (std::string(name) + ".wav"));
  if (clip) clip->_name = std::string(name);
  cache.emplace(std::string(name), clip);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& path) {
  std::string error;
  std::optional<WavData> wav = WavFile::Read(path, &error);
  if (wav && wav->channels > 2) error = "more than two channels";
  if (!wav || !error.empty()) {
    Log::Warning("Audio: cannot load sound \"" + path.string() + "\": " + error + ".");
    return nullptr;
  }
  return FromSamples(path.stem().string(), wav->samples, wav->channels, wav->sampleRate);
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::span<const int16_t> interleaved,
                                                  int channels, int sampleRate) {
  if ((channels != 1 && channels != 2) || sampleRate <= 0 || interleaved.empty() ||
      interleaved.size() % static_cast<size_t>(channels) != 0) {
    Log::Warning("Audio: sound \"" + name + "\" has no usable samples (mono or stereo, whole frames).");
    return nullptr;
  }
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->_name = std::move(name);
  clip->_channels = channels;
  clip->_sampleRate = sampleRate;
  clip->_frames = interleaved.size() / static_cast<size_t>(channels);
  if (Audio::Live()) {
    clip->_samples = Upload(interleaved, channels, sampleRate);
    if (!clip->_samples) {
      Log::Warning("Audio: the sound device refused sound \"" + clip->_name + "\".");
      return nullptr;
    }
  }
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::LoadOnPlay(std::string_view name) {
  const std::filesystem::path path = Resources::Root() / "Sounds" / (std::string(name) + ".wav");
  std::string error;
  std::optional<WavFile::WavInfo> info = WavFile::ReadInfo(path, &error);
  if (info && info->channels > 2) error = "more than two channels";
  if (!info || !error.empty()) {
    Log::Warning("Audio: cannot load sound \"" + path.string() + "\": " + error + ".");
    return nullptr;
  }
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->_name = std::string(name);
  clip->_channels = info->channels;
  clip->_sampleRate = info->sampleRate;
  clip->_frames = info->frames;
  clip->_path = path;
  return clip;
}

bool AudioClip::Resident() const { return _samples || !_onPlaySamples.expired(); }

std::shared_ptr<AudioClip::Samples> AudioClip::Acquire() {
  if (_samples) return _samples;
  if (_path.empty() || _failed || !Audio::Live()) return nullptr;
  if (auto held = _onPlaySamples.lock()) return held;
  std::string error;
  std::optional<WavData> wav = WavFile::Read(_path, &error);
  if (wav && (wav->channels != _channels || wav->sampleRate != _sampleRate)) error = "its layout changed";
  std::shared_ptr<Samples> samples = wav && error.empty() ? Upload(wav->samples, _channels, _sampleRate) : nullptr;
  if (!samples) {
    if (error.empty()) error = "the sound device refused it";
    Log::Warning("Audio: cannot play sound \"" + _path.string() + "\": " + error + ".");
    _failed = true;
    return nullptr;
  }
  _frames = wav->Frames();
  _onPlaySamples = samples;
  return samples;
}

AudioClip::~AudioClip() = default;

// ------------------------------------------------------------------------------------ sources

AudioSource::~AudioSource() { ReleaseSource(); }

bool AudioSource::EnsureSource() {
  if (_source) return true;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return false;
  alGetError();
  alGenSources(1, &_source);
  if (alGetError() != AL_NO_ERROR) {
    _source = 0;
    if (!impl->warnedNoSources) Log::Warning("Audio: out of sound sources; some sounds stay silent.");
    impl->warnedNoSources = true;
    return false;
  }
  impl->sources.push_back(this);
  return true;
}

float AudioSource::Gain() const { return std::max(volume, 0.0f) * Audio::Get().Level(category); }

float AudioSource::HeardVolume() const {
  if (!g_deviceOpen || !_source) return 0;
  ALfloat gain = 0;
  alGetSourcef(_source, AL_GAIN, &gain);
  return gain;
}

void AudioSource::ApplySettings() {
  alSourcef(_source, AL_GAIN, Gain());
  alSourcef(_source, AL_PITCH, std::max(pitch, 0.01f));
  alSourcei(_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  ApplySpatial(_source, Spatial{spatial, minDistance, maxDistance}, Object().Position());
}

void AudioSource::ReleaseSource() {
  if (!g_deviceOpen) {
    _source = 0;
    _playing.reset();
    _playingSamples.reset();
    return;
  }
  if (_oneShots > 0)
    if (Audio::Impl* impl = Audio::Live()) impl->ForgetOwner(this, false);
  _oneShots = 0;
  if (_source) {
    DetachAndStop(_source);
    alDeleteSources(1, &_source);
    _source = 0;
    if (Audio::Impl* impl = Audio::Live()) std::erase(impl->sources, this);
  }
  _playing.reset();
  _playingSamples.reset();
}

void AudioSource::Play() {
  // A disabled source would never hear its OnDisable and could play on forever.
  if (!IsActiveAndEnabled() || !clip || !Audio::Live()) return;
  std::shared_ptr<AudioClip::Samples> samples = clip->Acquire();
  if (!samples || !EnsureSource()) return;
  alSourceStop(_source);
  if (_playingSamples != samples) {
    alSourcei(_source, AL_BUFFER, 0);
    _playing = clip;
    _playingSamples = std::move(samples);  // the previous piece's buffer may go now
    alSourcei(_source, AL_BUFFER, static_cast<ALint>(_playingSamples->buffer));
  }
  ApplySettings();
  alSourcePlay(_source);
}

void AudioSource::Stop() {
  if (!g_deviceOpen) return;
  if (_source) alSourceStop(_source);
  if (_oneShots > 0)
    if (Audio::Impl* impl = Audio::Live()) impl->ForgetOwner(this, true);
  _oneShots = 0;
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  if (!IsActiveAndEnabled() || !oneShot) return;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return;
  std::shared_ptr<AudioClip::Samples> samples = oneShot->Acquire();
  if (!samples) return;
  Audio::Impl::Voice* v = impl->Acquire();
  if (!v) return;
  impl->Start(*v, oneShot, std::move(samples), volume * volumeScale, category, Audio::Get().Level(category),
              Spatial{spatial, minDistance, maxDistance}, Object().Position(), this);
  ++_oneShots;
}

bool AudioSource::IsPlaying() const {
  if (!g_deviceOpen) return false;
  if (SourcePlaying(_source)) return true;
  if (_oneShots <= 0) return false;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return false;
  for (const Audio::Impl::Voice& v : impl->voices)
    if (v.owner == this && SourcePlaying(v.id)) return true;
  return false;
}

float AudioSource::PlaybackTime() const {
  if (!g_deviceOpen || !_source) return 0;
  ALfloat seconds = 0;
  alGetSourcef(_source, AL_SEC_OFFSET, &seconds);
  return seconds;
}

void AudioSource::OnStart() {
  if (playOnAwake) Play();
}

void AudioSource::OnLateUpdate() {
  if (!g_deviceOpen) return;
  if (_source) ApplySettings();
  if (_oneShots <= 0) return;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return;
  // One-shots ride along with the source; finished ones are let go so the count stays small.
  int still = 0;
  const Vec3 position = Object().Position();
  for (Audio::Impl::Voice& v : impl->voices) {
    if (v.owner != this) continue;
    if (!SourcePlaying(v.id)) {
      v.owner = nullptr;
      continue;
    }
    ++still;
    if (spatial) SetPosition(v.id, position);
  }
  _oneShots = still;
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { ReleaseSource(); }

// ------------------------------------------------------------------------------------ listener

void AudioListener::Sync() {
  Audio::Impl* impl = Audio::Live();
  if (!impl || impl->listener != this) return;
  const SceneObject& o = Object();
  ALfloat position[3];
  ToAl(o.Position(), position);
  ALfloat orientation[6];
  ToAl(o.Forward(), orientation);
  ToAl(o.Up(), orientation + 3);
  alListenerfv(AL_POSITION, position);
  alListenerfv(AL_ORIENTATION, orientation);
}

void AudioListener::OnEnable() {
  if (Audio::Impl* impl = Audio::Live()) {
    impl->listener = this;
    Sync();
  }
}

void AudioListener::OnLateUpdate() { Sync(); }

void AudioListener::OnDisable() {
  if (Audio::Impl* impl = Audio::Live(); impl && impl->listener == this) impl->listener = nullptr;
}
