// Calm background pieces in stereo, a few minutes each: a breathing pad on a chord loop, a soft
// bass, a pentatonic melody built from short phrases that answer each other, and in the fuller
// sections a quiet broken-chord figure, all in a soft room with a light ping-pong echo on the
// melody. The form is fixed per piece (intro, melody, fuller melody, a breath, melody, outro on
// the home chord). Title pieces are slower and use a music-box colour; the game pieces a warm
// electric-piano one.
//
// Every note starts from silence and ends at silence (short attacks, tapered tails), and the
// piece fades in and out, so nothing clicks, wherever a player starts or stops it.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sound_effects.h"

using namespace Synth;

namespace {

constexpr float RATE = SoundRecipes::MUSIC_RATE;

// One voice colour for melodies and figures: harmonic partials with their own decays.
struct Timbre {
  std::array<float, 4> partial;  // frequency ratios
  std::array<float, 4> amplitude;
  std::array<float, 4> decay;  // seconds
  float attack;
};
const Timbre MUSIC_BOX{{1.0f, 3.0f, 5.4f, 8.1f}, {1.0f, 0.18f, 0.1f, 0.04f}, {1.4f, 0.5f, 0.18f, 0.08f}, 0.004f};
const Timbre E_PIANO{{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 0.32f, 0.1f, 0.05f}, {1.1f, 0.45f, 0.25f, 0.12f}, 0.006f};
const Timbre FELT{{1.0f, 2.0f, 3.0f, 5.0f}, {1.0f, 0.15f, 0.05f, 0.01f}, {0.9f, 0.35f, 0.2f, 0.1f}, 0.012f};

enum class Section { Intro, Melody, Full, Breath, Outro };

struct Piece {
  float root;  // MIDI note of the key
  float bpm;
  int chordBars;                   // bars per chord
  std::array<int, 4> progression;  // indices into CHORDS
  std::vector<Section> form;       // one progression cycle per entry
  const Timbre* lead;
  const Timbre* figure;
  float melodyOctave;  // above the root, in semitones
  uint64_t seed;
};

// Chord shapes around the key note and a bass note. None holds the seventh degree: under the
// melody's key note it would rub a semitone.
struct Chord {
  int bass;
  std::array<int, 4> tones;
};
const Chord CHORDS[] = {
    {0, {0, 4, 7, 14}},    // I add9
    {-3, {-3, 0, 4, 7}},   // vi7
    {-7, {-7, -3, 0, 4}},  // IV maj7
    {-5, {-5, 0, 2, 7}},   // V sus4 (soft, no leading-note pull)
    {2, {2, 5, 9, 12}},    // ii7
    {4, {4, 7, 14, 16}},   // iii7 without its fifth
};
// The major pentatonic over two octaves: agrees with every chord above.
const int PENTATONIC[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24};
constexpr int SCALE_SIZE = static_cast<int>(std::size(PENTATONIC));

// Rhythm cells of two bars, in eighth notes; the phrase breathes at its end.
const std::vector<std::vector<int>> RHYTHMS = {
    {2, 2, 4, 2, 2, 4}, {3, 1, 2, 2, 6, 2}, {2, 2, 2, 2, 4, 4}, {4, 2, 2, 6, 2}, {1, 1, 2, 4, 2, 2, 4}, {6, 2, 4, 4},
};

struct Stereo {
  Buffer left, right;
  explicit Stereo(size_t n) : left(n, 0.0f), right(n, 0.0f) {}
  size_t Size() const { return left.size(); }
};

// Constant-power pan, -1 left to 1 right.
void PanGains(float pan, float& l, float& r) {
  const float a = (std::clamp(pan, -1.0f, 1.0f) + 1) * PI / 4;
  l = std::cos(a);
  r = std::sin(a);
}

size_t At(float seconds) { return static_cast<size_t>(std::max(0.0f, seconds) * RATE); }

// Two detuned voices, one on each side, through a soft low-pass; a slow swell that differs
// left and right makes the chord breathe across the stereo field.
void AddPad(Stereo& out, float note, float start, float end, float gain) {
  constexpr float ATTACK = 2.2f, RELEASE = 3.0f;
  const float f = Midi(note);
  const size_t from = At(start), to = std::min(out.Size(), At(end + RELEASE));
  OnePole lowL, lowR;
  lowL.Lowpass(1100, RATE);
  lowR.Lowpass(1100, RATE);
  const float held = end - start;
  for (size_t i = from; i < to; ++i) {
    const float t = static_cast<float>(i) / RATE - start;
    float env = std::min(1.0f, t / ATTACK);
    if (t > held) env *= std::max(0.0f, 1 - (t - held) / RELEASE);
    env *= env;  // a gentler start and a softer last second
    const float swell = 0.85f + 0.15f * std::sin(TAU * 0.09f * (t + start));
    const float a = std::sin(TAU * f * 1.0025f * t), b = std::sin(TAU * f * 0.9975f * t);
    const float octave = 0.2f * std::sin(TAU * 2 * f * t);
    out.left[i] += gain * env * swell * lowL.Process(a + 0.45f * b + octave);
    out.right[i] += gain * env * (1.7f - swell) * lowR.Process(b + 0.45f * a + octave);
  }
}

// A round, quiet bass note in the middle.
void AddBass(Stereo& out, float note, float start, float length, float gain) {
  const float f = Midi(note);
  const size_t from = At(start), to = std::min(out.Size(), At(start + length));
  for (size_t i = from; i < to; ++i) {
    const float t = static_cast<float>(i) / RATE - start;
    const float tail = std::min(1.0f, (length - t) / 0.4f);  // ends at silence before the next
    const float env = Hit(t, 0.03f, 1.8f) * 0.6f + 0.4f * std::min(1.0f, t / 0.03f);
    const float s = std::sin(TAU * f * t) + 0.25f * std::sin(TAU * 2 * f * t);
    out.left[i] += gain * env * tail * s;
    out.right[i] += gain * env * tail * s;
  }
}

// One struck note of a timbre into a mono bus (the melody) or panned into the mix.
void AddNote(Buffer& bus, const Timbre& tb, float note, float start, float gain) {
  constexpr float LENGTH = 3.2f, TAPER = 0.4f;
  const float f = Midi(note);
  const size_t from = At(start), to = std::min(bus.size(), from + At(LENGTH));
  for (size_t i = from; i < to; ++i) {
    const float t = static_cast<float>(i) / RATE - start;
    const float taper = std::min(1.0f, (LENGTH - t) / TAPER);
    float s = 0;
    for (size_t k = 0; k < tb.partial.size(); ++k) {
      const float fk = f * tb.partial[k];
      if (fk > 0.45f * RATE) continue;
      s += tb.amplitude[k] * Hit(t, tb.attack, tb.decay[k]) * std::sin(TAU * fk * t);
    }
    bus[i] += gain * taper * s;
  }
}

void AddPanned(Stereo& out, const Buffer& bus, float pan, float gain) {
  float l, r;
  PanGains(pan, l, r);
  for (size_t i = 0; i < out.Size(); ++i) {
    out.left[i] += gain * l * bus[i];
    out.right[i] += gain * r * bus[i];
  }
}

// The melody's echo bounces between the sides, each repeat softer and a little darker.
void AddPingPong(Stereo& out, const Buffer& bus, float delay, float feedback, int repeats) {
  const size_t d = At(delay);
  Buffer echo = bus;
  float g = 1;
  for (int k = 1; k <= repeats; ++k) {
    g *= feedback;
    OnePole dark;
    dark.Lowpass(3000.0f / static_cast<float>(k), RATE);
    for (float& s : echo) s = dark.Process(s);
    Buffer& side = (k % 2 == 1) ? out.right : out.left;
    const size_t shift = d * static_cast<size_t>(k);
    for (size_t i = shift; i < side.size(); ++i) side[i] += g * echo[i - shift];
  }
}

// The nearest scale degree holding a tone of the chord (by pitch class), for phrase ends and
// strong beats.
int NearestChordDegree(int degree, const Chord& chord) {
  auto fits = [&](int d) {
    const int pc = ((PENTATONIC[d] % 12) + 12) % 12;
    for (int t : chord.tones)
      if (((t % 12) + 12) % 12 == pc) return true;
    return false;
  };
  for (int off = 0; off < SCALE_SIZE; ++off) {
    if (degree - off >= 0 && fits(degree - off)) return degree - off;
    if (degree + off < SCALE_SIZE && fits(degree + off)) return degree + off;
  }
  return degree;
}

struct Phrase {
  std::vector<int> rhythm;   // eighths
  std::vector<int> degrees;  // one per note, -1 a rest
};

// A phrase over one chord: mostly steps, some leaps of a third, a strong first note and a
// chord tone to end on.
Phrase MakePhrase(Rng& rng, const Chord& chord, int& degree) {
  Phrase p;
  p.rhythm = RHYTHMS[static_cast<size_t>(rng.Below(static_cast<int>(RHYTHMS.size())))];
  for (size_t n = 0; n < p.rhythm.size(); ++n) {
    if (n > 0 && n + 1 < p.rhythm.size() && rng.Uniform() < 0.12f) {
      p.degrees.push_back(-1);
      continue;
    }
    const float r = rng.Uniform();
    const int step = r < 0.35f ? 1 : r < 0.7f ? -1 : r < 0.82f ? 2 : r < 0.94f ? -2 : 0;
    degree = std::clamp(degree + step, 2, SCALE_SIZE - 2);
    if (n == 0 || n + 1 == p.rhythm.size()) degree = NearestChordDegree(degree, chord);
    p.degrees.push_back(degree);
  }
  return p;
}

// The same rhythm with its second half answered differently.
Phrase Answer(Rng& rng, const Phrase& call, const Chord& chord) {
  Phrase p = call;
  int degree = 4;
  for (int d : p.degrees)
    if (d >= 0) degree = d;
  for (size_t n = p.degrees.size() / 2; n < p.degrees.size(); ++n) {
    if (p.degrees[n] < 0) continue;
    degree = std::clamp(degree + (rng.Uniform() < 0.5f ? -1 : 1), 2, SCALE_SIZE - 2);
    if (n + 1 == p.degrees.size()) degree = NearestChordDegree(std::min(degree, 5), chord);
    p.degrees[n] = degree;
  }
  return p;
}

// A stereo room: the right channel's delays are stretched a little, so the tails differ.
void StereoReverb(Stereo& s, float room, float wet) {
  Buffer l = s.left, r = s.right;
  Reverb(l, RATE, room, wet);
  Reverb(r, RATE * 1.037f, room, wet);  // the same recipe at a stretched rate: longer delays
  s.left = std::move(l);
  s.right = std::move(r);
}

Stereo Render(const Piece& p) {
  const float beat = 60 / p.bpm, eighth = beat / 2;
  const float chordSeconds = beat * 4 * static_cast<float>(p.chordBars);
  const float cycleSeconds = chordSeconds * 4;
  const float musicSeconds = cycleSeconds * static_cast<float>(p.form.size());
  const float tail = 9;  // the last chord's release and the room
  Stereo out(At(musicSeconds + tail));
  Buffer melody(out.Size(), 0.0f), figure(out.Size(), 0.0f);
  Rng rng(p.seed);

  int degree = 5;
  std::vector<Phrase> themes;  // the first section's phrases come back later
  for (size_t c = 0; c < p.form.size(); ++c) {
    const Section section = p.form[c];
    const bool last = c + 1 == p.form.size();
    for (int k = 0; k < 4; ++k) {
      const float t0 = cycleSeconds * static_cast<float>(c) + chordSeconds * static_cast<float>(k);
      const Chord& chord = CHORDS[static_cast<size_t>(p.progression[static_cast<size_t>(k)])];
      const bool home = last && k == 3;  // the outro ends on the home chord, held long
      const Chord& shape = home ? CHORDS[0] : chord;
      const float end = home ? t0 + chordSeconds * 1.5f : t0 + chordSeconds;
      for (int n : shape.tones) AddPad(out, p.root + static_cast<float>(n), t0, end, 0.045f);

      if (section != Section::Intro || k >= 2)
        for (int bar = 0; bar < p.chordBars; ++bar) {
          const float at = t0 + beat * 4 * static_cast<float>(bar);
          AddBass(out, p.root - 12 + static_cast<float>(shape.bass), at,
                  home && bar + 1 == p.chordBars ? beat * 8 : beat * 4, 0.1f);
        }

      // The broken chord in eighths, up and down, in the fuller sections and the breath.
      if (section == Section::Full || section == Section::Breath || (section == Section::Outro && k < 2)) {
        const int notes = 8 * p.chordBars;
        for (int n = 0; n < notes; ++n) {
          const int idx = n % 6 < 4 ? n % 6 : 6 - n % 6;  // 0 1 2 3 2 1
          if (rng.Uniform() < 0.15f) continue;
          AddNote(figure, *p.figure, p.root + 12 + static_cast<float>(shape.tones[static_cast<size_t>(idx)]),
                  t0 + eighth * static_cast<float>(n) + rng.Range(-0.006f, 0.006f), rng.Range(0.035f, 0.05f));
        }
      }

      if (section == Section::Melody || section == Section::Full) {
        // Call and answer: phrases 0 and 2 are calls, 1 and 3 answer the call before them; a
        // later melody section brings the first one's calls back.
        Phrase phrase;
        const size_t slot = static_cast<size_t>(k);
        if (k % 2 == 1) {
          phrase = Answer(rng, themes.back(), chord);
        } else if (themes.size() >= 4 && section == Section::Melody && rng.Uniform() < 0.75f) {
          phrase = themes[slot];
          for (int& d : phrase.degrees)
            if (d >= 0) d = NearestChordDegree(d, chord);
        } else {
          phrase = MakePhrase(rng, chord, degree);
        }
        themes.push_back(phrase);
        float at = t0;
        for (size_t n = 0; n < phrase.rhythm.size(); ++n) {
          if (phrase.degrees[n] >= 0)
            AddNote(melody, *p.lead, p.root + p.melodyOctave + static_cast<float>(PENTATONIC[phrase.degrees[n]]),
                    at + rng.Range(-0.01f, 0.01f), rng.Range(0.11f, 0.15f) * (section == Section::Full ? 0.9f : 1.0f));
          at += eighth * static_cast<float>(phrase.rhythm[n]) * static_cast<float>(p.chordBars) / 2.0f;
        }
      }
    }
  }

  AddPanned(out, melody, 0.15f, 1.0f);
  AddPingPong(out, melody, beat * 0.75f, 0.32f, 4);
  // The figure sweeps slowly between the sides so it never sits on top of the melody.
  for (size_t i = 0; i < out.Size(); ++i) {
    float l, r;
    PanGains(-0.45f * std::cos(TAU * 0.03f * static_cast<float>(i) / RATE), l, r);
    out.left[i] += l * figure[i];
    out.right[i] += r * figure[i];
  }

  StereoReverb(out, 3.2f, 0.32f);
  Fade(out.left, RATE, 2.5f, 6);
  Fade(out.right, RATE, 2.5f, 6);
  float peak = 0;
  for (size_t i = 0; i < out.Size(); ++i) peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
  if (peak > 0) {
    const float k = 0.8f / peak;
    for (size_t i = 0; i < out.Size(); ++i) {
      out.left[i] *= k;
      out.right[i] *= k;
    }
  }
  return out;
}

using S = Section;
const std::vector<Section> TITLE_FORM = {S::Intro, S::Melody, S::Full, S::Breath, S::Melody, S::Outro};
const std::vector<Section> GAME_FORM = {S::Intro,  S::Melody, S::Melody, S::Full,
                                        S::Breath, S::Melody, S::Full,   S::Outro};

}  // namespace

namespace SoundRecipes {

bool Music(const std::string& kind, int number, Sound& out) {
  static const Piece TITLE[] = {
      {62, 58, 2, {0, 2, 1, 3}, TITLE_FORM, &MUSIC_BOX, &MUSIC_BOX, 12, 101},
      {57, 54, 2, {0, 1, 4, 3}, TITLE_FORM, &MUSIC_BOX, &FELT, 12, 102},
  };
  static const Piece GAME[] = {
      {60, 72, 2, {0, 2, 1, 3}, GAME_FORM, &E_PIANO, &FELT, 12, 201},
      {65, 68, 2, {2, 0, 5, 1}, GAME_FORM, &FELT, &E_PIANO, 12, 202},
      {55, 76, 2, {0, 4, 2, 3}, GAME_FORM, &E_PIANO, &MUSIC_BOX, 12, 203},
  };
  const Piece* pieces = kind == "title" ? TITLE : kind == "game" ? GAME : nullptr;
  const int count = kind == "title" ? static_cast<int>(std::size(TITLE)) : static_cast<int>(std::size(GAME));
  if (!pieces || number < 1 || number > count) return false;
  Stereo s = Render(pieces[number - 1]);
  out.rate = MUSIC_RATE;
  out.samples = std::move(s.left);
  out.right = std::move(s.right);
  return true;
}

}  // namespace SoundRecipes
