#include "ui/snaz_text.h"

#include <algorithm>
#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/ui/ui_text_mesh.h"

namespace {

uint8_t TintByte(uint8_t value, float tint) {
  const float v = static_cast<float>(value) / 255.0f * tint;
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The four colours of character `index`, or nullptr when the text information does not hold
// them (the text changed under the fade, or a character without a quad).
UiColor32* CharacterColors(UiTextInfo& info, int index) {
  if (index < 0 || static_cast<size_t>(index) >= info.characterInfo.size()) return nullptr;
  const UiTextCharacter& c = info.characterInfo[static_cast<size_t>(index)];
  if (c.materialReferenceIndex < 0 || static_cast<size_t>(c.materialReferenceIndex) >= info.meshInfo.size())
    return nullptr;
  auto& colors = info.meshInfo[static_cast<size_t>(c.materialReferenceIndex)].colors32;
  if (c.vertexIndex < 0 || static_cast<size_t>(c.vertexIndex) + 4 > colors.size()) return nullptr;
  return colors.data() + c.vertexIndex;
}

// Every visible character has no opacity left (and there is at least one).
bool AllVisibleFaded(UiTextInfo& info, int count) {
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (!info.characterInfo[static_cast<size_t>(i)].isVisible) continue;
    const UiColor32* c = CharacterColors(info, i);
    if (!c) continue;
    if (c[0].a != 0) return false;
    any = true;
  }
  return any;
}

}  // namespace

uint8_t SnazText::FadeStepsFor(int32_t spread) { return static_cast<uint8_t>(std::max(1, 255 / std::max(1, spread))); }

void SnazText::OnCreate() {
  if (UiTextMesh* t = Object().GetComponent<UiTextMesh>()) m_TextComponent = t->GetRefAs<UiTextMesh>();
}

UiTextMesh* SnazText::Text() {
  if (!m_TextComponent.Get())
    if (UiTextMesh* t = Object().GetComponent<UiTextMesh>()) m_TextComponent = t->GetRefAs<UiTextMesh>();
  return m_TextComponent.Get();
}

void SnazText::OnEnable() { Fade(); }

void SnazText::OnDisable() {
  StopFade();
  // A hidden text has nothing to animate; the next enable starts afresh.
  if (_animationTask) StopTask(_animationTask);
  if (_loopTask) StopTask(_loopTask);
  _animationTask = 0;
  _loopTask = 0;
}

void SnazText::Fade() {
  fading = true;
  if (!_loopTask && IsActiveAndEnabled()) _loopTask = StartTask(FadeLoop());
}

void SnazText::StopFade() { fading = false; }

Task SnazText::FadeLoop() {
  while (fading) {
    // The animation never ends on its own: a second one would fade twice as fast and could
    // keep a cycle from completing.
    if (!_animationTask) _animationTask = StartTask(AnimateVertexColors());
    co_await WaitForSeconds{2};
  }
  _loopTask = 0;
}

Task SnazText::AnimateVertexColors() {
  UiTextMesh* text = Text();
  if (!text) {
    // Nothing to animate yet; the fade loop tries again. (Suspended first, so that the id the
    // loop keeps is cleared after it was stored.)
    co_await NextFrame{};
    _animationTask = 0;
    co_return;
  }
  text->ForceMeshUpdate();
  int currentCharacter = 0;
  int startingCharacterRange = 0;
  int lastCount = text->TextInfo().characterCount;

  for (;;) {
    // The text may have changed (or gone) while the task waited: read everything anew.
    text = Text();
    if (!text) {
      _animationTask = 0;
      co_return;
    }
    UiTextInfo& info = text->TextInfo();
    const int characterCount = std::min(info.characterCount, static_cast<int>(info.characterInfo.size()));
    const uint8_t fadeSteps = FadeStepsFor(RolloverCharacterSpread);
    if (characterCount != lastCount) {
      // A new text came in (shown afresh): its cycle starts from its first character.
      lastCount = characterCount;
      currentCharacter = 0;
      startingCharacterRange = 0;
    }

    bool cycleDone = false;
    for (int i = startingCharacterRange; i <= currentCharacter && i < characterCount; ++i) {
      if (!info.characterInfo[static_cast<size_t>(i)].isVisible) continue;
      UiColor32* colors = CharacterColors(info, i);
      if (!colors) continue;
      const uint8_t alpha = static_cast<uint8_t>(std::max(0, colors[0].a - fadeSteps));
      for (int k = 0; k < 4; ++k) {
        UiColor32& c = colors[k];
        c.a = alpha;
        c = UiColor32{TintByte(c.r, ColorTint.r), TintByte(c.g, ColorTint.g), TintByte(c.b, ColorTint.b),
                      TintByte(c.a, ColorTint.a)};
      }
      if (alpha == 0) {
        ++startingCharacterRange;
        if (startingCharacterRange >= characterCount || AllVisibleFaded(info, characterCount)) {
          cycleDone = true;
          break;
        }
      }
    }

    text->UpdateVertexData();
    if (cycleDone) {
      co_await WaitForSeconds{1};
      if (UiTextMesh* t = Text()) t->ForceMeshUpdate();  // every character shows its own colours again
      co_await WaitForSeconds{1};
      currentCharacter = 0;
      startingCharacterRange = 0;
      if (UiTextMesh* t = Text()) t->UpdateVertexData();
    }
    if (UiTextMesh* t = Text()) {
      lastCount = t->TextInfo().characterCount;
      if (currentCharacter + 1 < lastCount) ++currentCharacter;
    }

    const float wait = 0.25f - 0.01f * FadeSpeed;
    if (wait > 0)
      co_await WaitForSeconds{wait};
    else
      co_await NextFrame{};
  }
}
