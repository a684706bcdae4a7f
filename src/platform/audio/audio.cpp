/*
 * Plays sounds through OpenAL and falls silent, without failing its callers, when no device opens.
 * One service owns the device, a fixed pool of one-shot voices and the clip cache; an AudioSource
 * adds a device source of its own on first use, which plays a whole clip from one buffer or a
 * streamed file through a queue of small ones. OnLateUpdate refills that queue and pushes changed
 * settings to the device. Buffers are shared by clips, voices and sources, so a device source must
 * let go of a buffer before its last holder does.
 */
#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#if __has_include(<AL/efx.h>)
#include <AL/efx.h>  // ALC_MAX_AUXILIARY_SENDS (the browser's audio library has no effects)
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/audio/sound_file_reader.h"
#include "platform/audio/wav_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"

namespace {

// Set while the OpenAL device and context exist. Clips and sources can outlive the service at
// process exit (statics destroyed in any order); their AL names died with the device then.
bool g_deviceOpen = false;
// The service has been torn down: nothing may bring it back during static destruction.
bool g_serviceGone = false;
// Set before the device is opened. From then on UseSilentOutput has no effect, because the driver
// choice has to be in the environment by that time.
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

// How a sound spreads in space; the defaults also supply the maximum distance for PlayClipAtPoint.
struct Spatial {
  bool spatial = true;
  float minDistance = 1;
  float maxDistance = 500;
  float rolloff = 1;
};

// Both branches set the relative flag, the roll-off and the position, because a reused voice may
// have played in the other mode before.
void ApplySpatial(ALuint source, const Spatial& s, const Vec3& position) {
  if (s.spatial) {
    // Keeps the divisor of the distance formula positive: a reference of 0 would give 0/0 for a
    // sound at the listener. The maximum is then held at or above this value, so the clamping
    // range is not inverted.
    const float ref = std::max(s.minDistance, 0.001f);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_REFERENCE_DISTANCE, ref);
    alSourcef(source, AL_MAX_DISTANCE, std::max(s.maxDistance, ref));
    alSourcef(source, AL_ROLLOFF_FACTOR, std::max(s.rolloff, 0.0f));
    SetPosition(source, position);
  } else {
    // Pinned to the listener with no roll-off: plain stereo playback.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0);
    const ALfloat zero[3] = {0, 0, 0};
    alSourcefv(source, AL_POSITION, zero);
  }
}

// A paused or never started source counts as not playing, and so does id 0, which marks a voice or
// source without a device source.
bool SourcePlaying(ALuint source) {
  if (source == 0) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

// The order matters: OpenAL refuses to change the buffer of a playing source. Setting buffer 0
// also empties a stream's queue, and a buffer cannot be deleted while a source still holds it.
void DetachAndStop(ALuint source) {
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
}

}  // namespace

// Owns one device buffer. Clips, voices and sources share it by shared_ptr, so a clip can be
// dropped while its sound is still playing.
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
  // Clears any older error, so that the checks below report on these calls alone.
  alGetError();
  alGenBuffers(1, &samples->buffer);
  if (alGetError() != AL_NO_ERROR) {
    samples->buffer = 0;
    return nullptr;
  }
  // OpenAL copies the data, so the caller's samples may go after this call. If the device refuses
  // them, returning drops `samples` and its destructor deletes the buffer.
  alBufferData(samples->buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, interleaved.data(),
               static_cast<ALsizei>(interleaved.size_bytes()), sampleRate);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  return samples;
}

}  // namespace

// The state behind the service. The device and context are either both set or both null after
// Open, and Available() relies on that by testing the context alone.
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
  // Not owned. The listener puts itself here in OnEnable and takes itself out in OnDisable.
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
    // The game uses no effect slots: without auxiliary sends each of the library's voices is
    // smaller (0.8 MB less in all).
#ifdef ALC_MAX_AUXILIARY_SENDS
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
#else
    const ALCint* attributes = nullptr;
#endif
    context = alcCreateContext(device, attributes);
    if (!context || alcMakeContextCurrent(context) == ALC_FALSE) {
      Log::Warning("Audio: the sound output could not be set up; the game plays silently.");
      if (context) alcDestroyContext(context);
      context = nullptr;
      alcCloseDevice(device);
      device = nullptr;
      return false;
    }
    if (const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER)) deviceName = name;
    // DistanceGain repeats this model's formula, so the two have to change together.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alGetError();
    for (Voice& v : voices) {
      alGenSources(1, &v.id);
      // A device may offer fewer sources than the pool asks for. Such voices keep id 0 and are
      // passed over by Acquire.
      if (alGetError() != AL_NO_ERROR) v.id = 0;
    }
    g_deviceOpen = true;
    Log::Info("Audio: playing on \"" + deviceName + "\".");
    return true;
  }

  // Takes things down from the inside out: voices let go of their buffers, cached clips delete
  // theirs while the device is still open, then the flag falls and the context and device go.
  // Buffers and sources held elsewhere see the flag and skip their own deletion.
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

  // Returns the first idle voice, or else cuts off the one started longest ago: with serials 7, 3
  // and 9 all playing, it takes 3. The result is null only when no voice has a device source. The
  // voice comes back stopped, detached and with a new serial, ready for Start.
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
    // Must come before the samples are reset, since that may delete the buffer.
    DetachAndStop(oldest->id);
    oldest->clip.reset();
    oldest->samples.reset();
    // The former owner's one-shot count is now one too high; its next OnLateUpdate recounts.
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
    // Kept without the category's level so that SetLevel can work out the gain anew: volume 0.8 at
    // level 0.5 plays at 0.4, and at 0.8 once the level is 1.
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
      // Without `stop` the sound plays to its end, but the voice no longer points at a source that
      // may be about to disappear.
      v.owner = nullptr;
    }
  }
};

// ------------------------------------------------------------------------------------ Audio

Audio& Audio::Get() {
  // Built on the first call, which also opens the device. Code that may run during static
  // destruction goes through Live() or tests g_serviceGone first.
  static Audio audio;
  return audio;
}

void Audio::UseSilentOutput() {
  if (g_serviceMade) return;
#ifdef _WIN32
  if (!std::getenv("ALSOFT_DRIVERS")) _putenv_s("ALSOFT_DRIVERS", "null");
#else
  // The last argument 0 keeps a value the user has already set, as the check in the Windows branch
  // does.
  setenv("ALSOFT_DRIVERS", "null", 0);
#endif
}

Audio& Audio::Open(AudioOutput output) {
  if (output == AudioOutput::Silent) UseSilentOutput();
  return Get();
}

Audio::Audio() : _impl(std::make_unique<Impl>()) {
  g_serviceMade = true;
  _impl->Open();
}

// Closing comes first; once the flag is set, Live() answers null and no source or listener reaches
// the destroyed service.
Audio::~Audio() {
  _impl->Close();
  g_serviceGone = true;
}

bool Audio::Available() const { return _impl->context != nullptr; }
const std::string& Audio::DeviceName() const { return _impl->deviceName; }

// The master volume sits on the listener and so scales every sound on top of its own gain. It has
// no upper limit here, unlike the category levels.
void Audio::SetVolume(float volume) {
  _volume = std::max(volume, 0.0f);
  if (Available()) alListenerf(AL_GAIN, _volume);
}

void Audio::SetLevel(AudioCategory category, float level) {
  // A NaN would pass through clamp unchanged and end up in the gains.
  if (std::isnan(level)) return;
  const int c = static_cast<int>(category);
  _levels[c] = std::clamp(level, 0.0f, 1.0f);
  // The level is stored even without a device, so Level() still reports it.
  if (!Available()) return;
  for (AudioSource* s : _impl->sources)
    if (s->category == category && s->_source) alSourcef(s->_source, AL_GAIN, s->Gain());
  for (Impl::Voice& v : _impl->voices)
    if (v.id && v.clip && v.category == category) alSourcef(v.id, AL_GAIN, v.volume * _levels[c]);
}

// With minimum 2, maximum 10 and roll-off 1, a distance of 6 gives 2 / (2 + 4) = 0.33. Distances
// below 2 give 1, and those beyond 10 stay at 2 / (2 + 8) = 0.2.
float Audio::DistanceGain(float distance, float minDistance, float maxDistance, float rolloff) {
  // OpenAL's inverse-distance-clamped model, as ApplySpatial sets it up.
  const float ref = std::max(minDistance, 0.001f);
  const float d = std::clamp(distance, ref, std::max(maxDistance, ref));
  return ref / (ref + std::max(rolloff, 0.0f) * (d - ref));
}

// Plays at a fixed place with no owner, so stopping an AudioSource leaves it alone and only
// StopAllOneShots or a busy pool cuts it short. Streamed clips hold no samples and are refused, as
// are clips made without a device.
bool Audio::PlayClipAtPoint(const std::shared_ptr<AudioClip>& clip, const Vec3& position, float volume,
                            AudioCategory category, float minDistance) {
  if (!clip || !clip->_samples || !Available()) return false;
  std::shared_ptr<AudioClip::Samples> samples = clip->_samples;
  Impl::Voice* v = _impl->Acquire();
  if (!v) return false;
  return _impl->Start(*v, clip, std::move(samples), volume, category, Level(category),
                      Spatial{true, minDistance, Spatial{}.maxDistance, 1}, position, nullptr);
}

std::vector<Audio::OneShotState> Audio::SoundingOneShots() const {
  std::vector<OneShotState> out;
  for (const Impl::Voice& v : _impl->voices) {
    if (!SourcePlaying(v.id)) continue;
    ALfloat gain = 0;
    alGetSourcef(v.id, AL_GAIN, &gain);
    // The clip pointer is borrowed from the voice, so use it before the voice is reused or
    // stopped.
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

// Sources that started these sounds keep their old counts until their next OnLateUpdate.
void Audio::StopAllOneShots() {
  for (Impl::Voice& v : _impl->voices) {
    if (v.id) DetachAndStop(v.id);
    v.clip.reset();
    v.samples.reset();
    v.owner = nullptr;
  }
}

// Clips in use elsewhere live on; the next Load of such a name reads the file again and makes a
// separate clip.
void Audio::ClearClipCache() { _impl->clips.clear(); }

Audio::Impl* Audio::Live() {
  // Tested before Get(), which would otherwise hand out the destroyed static object.
  if (g_serviceGone) return nullptr;
  Audio& audio = Get();
  return audio.Available() ? audio._impl.get() : nullptr;
}

// ------------------------------------------------------------------------------------ clips

std::shared_ptr<AudioClip> AudioClip::Load(std::string_view name) {
  if (g_serviceGone) return nullptr;
  // Uses Get() rather than Live(), so clips are cached without a sound device too.
  auto& cache = Audio::Get()._impl->clips;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::shared_ptr<AudioClip> clip = LoadFile(Resources::Root() / "Sounds" / (std::string(name) + ".wav"));
  // LoadFile names a clip after the bare file name; this restores the full requested name,
  // including any folder part.
  if (clip) clip->_name = std::string(name);
  // A failed load is stored as null as well, so a missing file is warned about once and not tried
  // again until the cache is cleared.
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

// Takes samples frame by frame, left and right alternating for stereo. Five stereo samples are
// refused as a broken frame; 88200 make 44100 frames. Without a device the clip is still returned,
// with its length but no buffer; null means unusable samples or a refusal by the device.
std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::span<const int16_t> interleaved, int channels,
                                                  int sampleRate) {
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

namespace {
// The music ships as Ogg Vorbis; a WAV of the same name serves where no Ogg file exists.
std::filesystem::path StreamedPath(std::string_view name) {
  const std::filesystem::path folder = Resources::Root() / "Sounds";
  std::filesystem::path path = folder / (std::string(name) + ".ogg");
  std::error_code ec;
  // The call with an error code does not throw; an error counts as "no Ogg file". The WAV path is
  // returned without a check that it exists.
  if (!std::filesystem::exists(path, ec)) path = folder / (std::string(name) + ".wav");
  return path;
}
}  // namespace

bool AudioClip::StreamedFileExists(std::string_view name) {
  std::error_code ec;
  return std::filesystem::exists(StreamedPath(name), ec);
}

// Keeps only the layout and path; the reader closes on return. Each source later opens its own
// reader, so several can play the clip at different places. The result is not cached.
std::shared_ptr<AudioClip> AudioClip::LoadStreamed(std::string_view name) {
  const std::filesystem::path path = StreamedPath(name);
  std::string error;
  // Opening reads the headers only (and, for Ogg, the last page for the length).
  std::unique_ptr<SoundFileReader> reader = SoundFileReader::Open(path, &error);
  if (!reader) {
    Log::Warning("Audio: cannot load sound \"" + path.string() + "\": " + error + ".");
    return nullptr;
  }
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->_name = std::string(name);
  clip->_channels = reader->Channels();
  clip->_sampleRate = reader->SampleRate();
  clip->_frames = reader->Frames();
  clip->_path = path;
  return clip;
}

AudioClip::~AudioClip() = default;

// ------------------------------------------------------------------------------------ sources

struct AudioSource::Stream {
  // Two seconds in flight ride out the longest frames (a scene's first one) without a gap.
  static constexpr int BUFFERS = 4;
  static constexpr float BUFFER_SECONDS = 0.5f;

  ALuint buffers[BUFFERS] = {};
  size_t bufferFrames[BUFFERS] = {};
  std::shared_ptr<AudioClip> clip;
  std::unique_ptr<SoundFileReader> reader;  // the clip's file, decoded as it plays
  std::vector<int16_t> scratch;             // one buffer's samples, reused
  size_t nextFrame = 0;                     // the next frame to read from the file
  size_t playedFrames = 0;                  // frames of the buffers already played through
  bool active = false;                      // started and neither stopped nor run out

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    // The source must have let go of these buffers first, which is why ReleaseSource deletes the
    // source before the stream. OpenAL ignores names that are 0.
    if (g_deviceOpen) alDeleteBuffers(BUFFERS, buffers);
  }

  int Index(ALuint buffer) const {
    for (int i = 0; i < BUFFERS; ++i)
      if (buffers[i] == buffer) return i;
    return -1;
  }

  // Reads the next stretch of the clip into the buffer (from the start again when looping);
  // false when nothing is left, or the file fails (warned once per clip).
  bool Fill(int index, bool looping) {
    AudioClip& c = *clip;
    const size_t channels = static_cast<size_t>(c._channels);
    // Counted in frames, not samples, as are `got` and `nextFrame`.
    const size_t want = scratch.size() / channels;
    size_t got = 0;
    // One buffer may span the loop point, which keeps loops free of gaps: with 22050 frames wanted
    // and 5000 left, it reads 5000, rewinds and reads 17050 from the start. A very short clip may
    // go round several times.
    while (got < want && reader) {
      if (nextFrame >= c._frames) {
        if (!looping || c._frames == 0 || !reader->Rewind()) break;
        nextFrame = 0;
      }
      const size_t n = reader->Read(scratch.data() + got * channels, std::min(want - got, c._frames - nextFrame));
      if (n == 0) {
        if (reader->Failed()) {
          if (!c._failed) Log::Warning("Audio: cannot read sound \"" + c._path.string() + "\"; it stops here.");
          c._failed = true;
        }
        // A file shorter than it said ends here (a loop starts over at the next buffer).
        nextFrame = c._frames;
        break;
      }
      got += n;
      nextFrame += n;
    }
    // ServiceStream adds this to the played total once the buffer has been heard.
    bufferFrames[index] = got;
    if (got == 0) return false;
    alBufferData(buffers[index], c._channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, scratch.data(),
                 static_cast<ALsizei>(got * channels * sizeof(int16_t)), c._sampleRate);
    return true;
  }
};

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() { ReleaseSource(); }

// Creates the device source on first need, so a component that plays nothing costs none. Registers
// it for SetLevel; ReleaseSource takes it off that list again.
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

// Needs a device source. It runs at each start and in every OnLateUpdate, so changes to the public
// fields are heard without a new Play().
void AudioSource::ApplySettings() {
  alSourcef(_source, AL_GAIN, Gain());
  // OpenAL accepts only a pitch above zero.
  alSourcef(_source, AL_PITCH, std::max(pitch, 0.01f));
  // A stream loops by reading its file from the start again, never by replaying its queue.
  alSourcei(_source, AL_LOOPING, loop && !(_stream && _stream->active) ? AL_TRUE : AL_FALSE);
  ApplySpatial(_source, Spatial{spatial, minDistance, maxDistance, rolloff}, Object().Position());
}

// Can run twice, from OnDestroy and then the destructor: the first run leaves no source, stream or
// count behind. With the device closed it just forgets the names, which are no longer valid.
void AudioSource::ReleaseSource() {
  if (!g_deviceOpen) {
    _source = 0;
    _stream.reset();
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
  _stream.reset();  // its buffers are free of the source now
  _playing.reset();
  _playingSamples.reset();
}

// Starts the clip from its beginning, even if it is already playing, and leaves running one-shots
// alone. A whole clip stays on one buffer; a streamed one goes through PlayStream.
void AudioSource::Play() {
  // A disabled source would never hear its OnDisable and could play on forever.
  if (!IsActiveAndEnabled() || !clip || !Audio::Live()) return;
  if (clip->Streamed()) {
    PlayStream();
    return;
  }
  std::shared_ptr<AudioClip::Samples> samples = clip->_samples;
  if (!samples || !EnsureSource()) return;
  // Empties the queue first, since OpenAL does not let a source take a whole buffer while others
  // are queued.
  StopStream();
  alSourceStop(_source);
  // _playingSamples mirrors the whole buffer attached to the source, so replaying the same clip
  // skips the exchange. PlayStream resets it because it detaches that buffer. Here too the old
  // buffer is detached before its last holder may drop it.
  if (_playingSamples != samples) {
    alSourcei(_source, AL_BUFFER, 0);
    _playing = clip;
    _playingSamples = std::move(samples);  // the previous piece's buffer may go now
    alSourcei(_source, AL_BUFFER, static_cast<ALint>(_playingSamples->buffer));
  }
  ApplySettings();
  alSourcePlay(_source);
}

// Ends the clip and this source's one-shots. A whole clip's buffer stays attached for the next
// Play().
void AudioSource::Stop() {
  if (!g_deviceOpen) return;
  StopStream();
  if (_source) alSourceStop(_source);
  if (_oneShots > 0)
    if (Audio::Impl* impl = Audio::Live()) impl->ForgetOwner(this, true);
  _oneShots = 0;
}

// Plays on a pooled voice beside the source's own clip, so calls can overlap. The gain is the
// source's volume times the scale times the category's level; streamed clips are ignored.
void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  if (!IsActiveAndEnabled() || !oneShot) return;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return;
  std::shared_ptr<AudioClip::Samples> samples = oneShot->_samples;
  if (!samples) return;
  Audio::Impl::Voice* v = impl->Acquire();
  if (!v) return;
  impl->Start(*v, oneShot, std::move(samples), volume * volumeScale, category, Audio::Get().Level(category),
              Spatial{spatial, minDistance, maxDistance, rolloff}, Object().Position(), this);
  // May count too high when Acquire took over one of this source's own voices; OnLateUpdate
  // corrects it.
  ++_oneShots;
}

bool AudioSource::IsPlaying() const {
  if (!g_deviceOpen) return false;
  if (SourcePlaying(_source)) return true;
  if (_stream && _stream->active) return true;  // a stream catching up after a long frame
  if (_oneShots <= 0) return false;
  Audio::Impl* impl = Audio::Live();
  if (!impl) return false;
  // The count can be out of date between updates, so the voices themselves are asked.
  for (const Audio::Impl::Voice& v : impl->voices)
    if (v.owner == this && SourcePlaying(v.id)) return true;
  return false;
}

float AudioSource::PlaybackTime() const {
  if (!g_deviceOpen || !_source) return 0;
  if (_stream && _stream->active) {
    ALint offset = 0;
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    const AudioClip& c = *_stream->clip;
    const size_t frames = std::max<size_t>(c._frames, 1);
    // The offset counts from the start of the queue, so frames of buffers already removed are
    // added, and the modulo folds repeats back. With 66150 played, offset 4410 and a 60000-frame
    // clip, 70560 becomes 10560, or 0.24 s at 44100 Hz.
    return static_cast<float>((_stream->playedFrames + static_cast<size_t>(std::max(offset, 0))) % frames) /
           static_cast<float>(c._sampleRate);
  }
  ALfloat seconds = 0;
  alGetSourcef(_source, AL_SEC_OFFSET, &seconds);
  return seconds;
}

void AudioSource::OnStart() {
  if (playOnAwake) Play();
}

void AudioSource::OnLateUpdate() {
  if (!g_deviceOpen) return;
  // Keeps the music going: the queue holds about two seconds at normal pitch, so a longer pause
  // between updates is heard as a gap.
  ServiceStream();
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
      // The voice keeps its clip and samples until it is reused or stopped.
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

// ------------------------------------------------------------------------------------ streams

void AudioSource::PlayStream() {
  if (!EnsureSource()) return;
  StopStream();
  alSourceStop(_source);
  alSourcei(_source, AL_BUFFER, 0);  // empties the queue (or lets go of a whole clip)
  _playing.reset();
  _playingSamples.reset();
  // A clip whose file failed once is not opened again. What the source played before has already
  // been stopped.
  if (clip->_failed) return;
  // The buffers are made once per source and reused for later pieces.
  if (!_stream) {
    auto stream = std::make_unique<Stream>();
    alGetError();
    alGenBuffers(Stream::BUFFERS, stream->buffers);
    if (alGetError() != AL_NO_ERROR) {
      // Leaves the destructor only zero names to delete.
      std::fill(std::begin(stream->buffers), std::end(stream->buffers), 0u);
      Log::Warning("Audio: no buffers for streaming sound \"" + clip->_name + "\"; it stays silent.");
      return;
    }
    _stream = std::move(stream);
  }
  Stream& s = *_stream;
  s.clip = clip;
  s.reader.reset();
  std::string error;
  s.reader = SoundFileReader::Open(clip->_path, &error);
  // The file must still be the piece whose layout the clip took when it was loaded.
  if (s.reader && (s.reader->Channels() != clip->_channels || s.reader->SampleRate() != clip->_sampleRate))
    error = "the file changed since it was loaded";
  if (!s.reader || !error.empty()) {
    Log::Warning("Audio: cannot play sound \"" + clip->_path.string() + "\": " + error + ".");
    s.reader.reset();
    clip->_failed = true;
    return;
  }
  // Half a second at 44100 Hz is 22050 frames, or 44100 samples in stereo.
  s.scratch.resize(static_cast<size_t>(Stream::BUFFER_SECONDS * static_cast<float>(clip->_sampleRate)) *
                   static_cast<size_t>(clip->_channels));
  s.nextFrame = 0;
  s.playedFrames = 0;
  int queued = 0;
  // A piece of 1.2 seconds without looping fills three buffers (0.5, 0.5 and 0.2 s); the fourth
  // Fill finds nothing and ends the loop.
  for (int i = 0; i < Stream::BUFFERS && s.Fill(i, loop); ++i) {
    alSourceQueueBuffers(_source, 1, &s.buffers[i]);
    ++queued;
  }
  if (queued == 0) return;
  _playing = clip;
  // Has to be set before ApplySettings, which would otherwise turn on the device's own looping and
  // replay the queue.
  s.active = true;
  ApplySettings();
  alSourcePlay(_source);
}

// Moves played buffers from the front of the queue to its back with fresh data. At the end of the
// piece Fill returns false, and the queue shrinks until it is empty.
void AudioSource::ServiceStream() {
  if (!_stream || !_stream->active || !_source) return;
  Stream& s = *_stream;
  ALint processed = 0;
  alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
  for (; processed > 0; --processed) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(_source, 1, &buffer);
    const int index = s.Index(buffer);
    // If nothing could be unqueued the name stays 0, which belongs to no buffer of the stream.
    if (index < 0) continue;
    // Must precede Fill, which overwrites this buffer's frame count.
    s.playedFrames += s.bufferFrames[index];
    if (s.Fill(index, loop)) alSourceQueueBuffers(_source, 1, &buffer);
  }
  // A source stops by itself when its queue runs out. Buffers refilled above then mean a late
  // update; an empty queue means the piece is over.
  if (SourcePlaying(_source)) return;
  ALint queued = 0;
  alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
  if (queued > 0) {
    alSourcePlay(_source);  // ran dry during a long frame: carry on where it stopped
  } else {
    s.active = false;  // the end of the piece
    _playing.reset();
  }
}

// Closes the file and detaches the buffers so they can be filled again, but keeps them for the
// next PlayStream. A stream that ran out needs none of this, as its queue is already empty.
void AudioSource::StopStream() {
  if (!_stream || !_stream->active) return;
  _stream->active = false;
  _stream->reader.reset();
  if (_source) {
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
  }
  _playing.reset();
}

// ------------------------------------------------------------------------------------ listener

void AudioListener::Sync() {
  Audio::Impl* impl = Audio::Live();
  // Only the listener enabled last moves the device's ears; others return here.
  if (!impl || impl->listener != this) return;
  const SceneObject& o = Object();
  ALfloat position[3];
  ToAl(o.Position(), position);
  // OpenAL expects the forward vector followed by the up vector in one array of six.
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
  // Clears the entry only if it is still this one, so a listener enabled in the meantime keeps its
  // place. With none left, the device keeps the last position.
  if (Audio::Impl* impl = Audio::Live(); impl && impl->listener == this) impl->listener = nullptr;
}

::Audio& Engine::Audio() const { return ::Audio::Get(); }
