/*
 * Gives each widget its behaviour: joining the UI system, drawing itself through a painter, and
 * turning pointer, text and key calls into clicks, value changes and edits. A widget keeps a
 * reference to the UiSystem from OnCreate and asks it for layout, visibility, text widths and
 * focus, so those calls handle the system being gone. Draw gets a rectangle in screen pixels and a
 * scale for sizes given in reference pixels. State changes first and listeners run afterwards, so
 * a callback sees the new state. Keyboard focus is held in two places, the input's own flag and
 * the system's focused input, and Focus, EndEdit and OnDisable change both together.
 */
#include "platform/ui/ui_widget.h"

#include <algorithm>
#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_system.h"

namespace {
Rgba Multiply(const Rgba& a, const Rgba& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

// ---------------------------------------------------------------- UiCanvas, UiWidget

void UiCanvas::OnCreate() { UiSystem::For(GetEngine()).RegisterCanvas(this); }

void UiWidget::OnCreate() {
  UiSystem& ui = UiSystem::For(GetEngine());
  _ui = ui.GetRefAs<UiSystem>();
  ui.Register(this);
}

void UiWidget::OnDestroy() {
  // The system can go before its widgets during teardown; then there is nothing left to unregister
  // from.
  if (UiSystem* ui = _ui.Get()) ui->Unregister(this);
}

UiPixelRect UiWidget::ScreenRect() const {
  UiSystem* ui = _ui.Get();
  // The fallback rectangle is empty, and since Contains is half-open no point lies in it.
  return ui ? ui->ScreenRectOf(*this) : UiPixelRect{};
}

bool UiWidget::IsShown() const {
  UiSystem* ui = _ui.Get();
  return ui && ui->IsShown(*this);
}

// ---------------------------------------------------------------- UiText, UiImage

void UiText::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  painter.Text(screen, text, fontSize * scale, color, alignment, wrap);
}

void UiImage::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  if (sprite) {
    painter.Image(screen, sprite, color);
  } else {
    painter.FillRect(screen, color, cornerRadius * scale);
  }
}

// ---------------------------------------------------------------- UiButton

void UiButton::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  const UiTheme& t = painter.Theme();
  if (sprite) {
    // Disabled wins over pressed, so a button switched off under a finger looks disabled at once.
    const Rgba tint = !interactable ? Multiply(color, t.buttonDisabledColor)
                      : IsPressed() ? Multiply(color, t.spritePressedTint)
                                    : color;
    painter.Image(screen, sprite, tint);
  } else {
    const Rgba plate = !interactable ? t.buttonDisabledColor : IsPressed() ? t.buttonPressedColor : t.buttonColor;
    painter.FillRect(screen, Multiply(plate, color), t.cornerRadius * scale);
  }
  if (!label.empty()) painter.Text(screen, label, fontSize * scale, t.buttonTextColor, UiAlign::Center);
}

// A count rather than a flag: with two fingers down, lifting one leaves the button pressed.
void UiButton::PointerDown(const UiPointerEvent&) { ++_pressCount; }

void UiButton::PointerUp(const UiPointerEvent& e) {
  _pressCount = std::max(_pressCount - 1, 0);
  // A press that slid off the button is a change of mind, and a button hidden meanwhile is
  // no longer there to be clicked.
  if (interactable && IsShown() && ScreenRect().Contains(e.position)) Click();
}

// Checks neither interactable nor visibility; PointerUp does that for pointers, and other callers
// must do it themselves.
void UiButton::Click() {
  if (UiSystem* ui = System()) ui->onButtonClick.Invoke();
  onClick.Invoke();
}

// ---------------------------------------------------------------- UiSlider

float UiSlider::NormalizedValue() const {
  // A reversed range works too: from 10 to 0 with value 7.5 this is -2.5 / -10 = 0.25. An empty
  // range gives 0 instead of dividing by zero.
  const float span = maxValue - minValue;
  return span != 0 ? std::clamp((_value - minValue) / span, 0.0f, 1.0f) : 0.0f;
}

void UiSlider::SetValueWithoutNotify(float value) {
  // std::clamp needs its low bound first, and minValue may be the larger of the two.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  _value = std::clamp(value, lo, hi);
}

void UiSlider::SetValue(float value) {
  const float before = _value;
  SetValueWithoutNotify(value);
  // Compares after clamping, so setting 5 on a 0 to 1 slider already at 1 notifies nobody.
  if (_value != before) onValueChanged.Invoke(_value);
}

void UiSlider::Follow(const UiPointerEvent& e) {
  const UiPixelRect r = ScreenRect();
  // The handle's centre stays inside the track, half a handle from each end.
  const float radius = r.Size().y * 0.5f;
  // In a 200 x 40 rectangle the radius is 20 and the track 160, so a pointer 60 from the left
  // gives (60 - 20) / 160 = 0.25. A rectangle no wider than it is high has no track and yields
  // minValue.
  const float track = r.Size().x - 2 * radius;
  const float t = track > 0 ? std::clamp((e.position.x - r.min.x - radius) / track, 0.0f, 1.0f) : 0.0f;
  SetValue(minValue + t * (maxValue - minValue));
}

void UiSlider::Draw(UiPainter& painter, const UiPixelRect& screen, float) const {
  const UiTheme& t = painter.Theme();
  const float radius = screen.Size().y * 0.5f;
  const float trackHalf = screen.Size().y * 0.18f;
  const float midY = screen.Center().y;
  const UiPixelRect track{{screen.min.x + radius * 0.5f, midY - trackHalf},
                          {screen.max.x - radius * 0.5f, midY + trackHalf}};
  painter.FillRect(track, t.sliderTrackColor, trackHalf);
  // The inverse of the mapping in Follow, which keeps the handle's centre under the pointer;
  // change both together.
  const float handleX = screen.min.x + radius + NormalizedValue() * (screen.Size().x - 2 * radius);
  painter.FillRect({track.min, {handleX, track.max.y}}, interactable ? t.sliderFillColor : t.buttonDisabledColor,
                   trackHalf);
  painter.FillCircle({handleX, midY}, radius * 0.9f, t.sliderHandleColor);
}

// ---------------------------------------------------------------- UiTextInput

void UiTextInput::SetText(std::string text) { _text = std::move(text); }

std::string UiTextInput::FittedText(float widthPixels, float sizePixels) const {
  const UiSystem* ui = System();
  if (!ui || ui->MeasureText(_text, sizePixels).x <= widthPixels) return _text;
  // Three dots: the UI font has no ellipsis glyph.
  static constexpr const char* ELLIPSIS = "...";
  // The longest start that fits with the ellipsis, found by halving over the codepoints.
  std::vector<size_t> ends;  // byte offset after each codepoint: never inside one
  for (size_t at = 0; at < _text.size();) {
    // Steps at least one byte before skipping continuation bytes, so the loop ends even on
    // malformed text. A two-byte character adds a single end, 2 past its start.
    ++at;
    while (at < _text.size() && (static_cast<unsigned char>(_text[at]) & 0xC0) == 0x80) ++at;
    ends.push_back(at);
  }
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // Rounds up so that lo = mid always advances: with lo 2 and hi 3 it tries 3, where rounding
    // down would try 2 forever.
    const size_t mid = (lo + hi + 1) / 2;
    if (ui->MeasureText(_text.substr(0, ends[mid - 1]) + ELLIPSIS, sizePixels).x <= widthPixels) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // When not even one character fits, the result is the dots alone, even if they are too wide
  // themselves.
  std::string out = lo > 0 ? _text.substr(0, ends[lo - 1]) : std::string();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + ELLIPSIS;
}

void UiTextInput::Focus() {
  if (_focused || !interactable) return;
  if (UiSystem* ui = System()) {
    // The other input finishes first, so its onEndEdit listeners run before this one takes the
    // focus.
    if (UiTextInput* other = ui->FocusedInput(); other && other != this) other->EndEdit();
    _focused = true;
    ui->SetFocus(this);
  }
}

void UiTextInput::EndEdit() {
  if (!_focused) return;
  // Cleared before the listeners run, so one that calls EndEdit again returns at once, and one
  // that focuses another input does not have that undone here.
  _focused = false;
  if (UiSystem* ui = System(); ui && ui->FocusedInput() == this) ui->SetFocus(nullptr);
  onEndEdit.Invoke(_text);
}

void UiTextInput::OnDisable() {
  // Hidden mid-edit: the edit ends as if confirmed. Torn down with its scene: the listeners'
  // objects may be going too, so the focus just drops.
  if (!Object().IsDestroyed()) {
    EndEdit();
  } else if (_focused) {
    _focused = false;
    if (UiSystem* ui = System(); ui && ui->FocusedInput() == this) ui->SetFocus(nullptr);
  }
}

void UiTextInput::PointerUp(const UiPointerEvent& e) {
  if (interactable && IsShown() && ScreenRect().Contains(e.position)) Focus();
}

void UiTextInput::TypeText(const std::string& utf8) {
  // One line: line breaks and other control characters never enter the text.
  const std::vector<uint32_t> refused = Utf8::Decode(refusedCharacters);
  for (uint32_t cp : Utf8::Decode(utf8)) {
    if (cp < 0x20 || cp == 0x7F) continue;
    if (std::find(refused.begin(), refused.end(), cp) != refused.end()) {
      onRefused.Invoke(cp);
      continue;
    }
    // Checked per character, so a long paste fills the room left: with limit 5 and "abc", typing
    // "defg" gives "abcde" and one onRefused(0). Zero can't be mistaken for a refused character,
    // as control characters are skipped above.
    if (characterLimit > 0 && Utf8::Length(_text) >= static_cast<size_t>(characterLimit)) {
      onRefused.Invoke(0);
      break;
    }
    // Back to UTF-8, one codepoint at a time.
    if (cp < 0x80) {
      _text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // For example 0xE9 becomes 0xC3 0xA9: the top bits go in the lead byte, the low six in the
      // continuation byte.
      _text += static_cast<char>(0xC0 | (cp >> 6));
      _text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      _text += static_cast<char>(0xE0 | (cp >> 12));
      _text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      _text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      _text += static_cast<char>(0xF0 | (cp >> 18));
      _text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      _text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      _text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

void UiTextInput::PressKey(UiKey key) {
  switch (key) {
    case UiKey::Enter:
      EndEdit();
      break;
    case UiKey::Backspace:
      Utf8::PopBack(_text);
      break;
  }
}

void UiTextInput::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  const UiTheme& t = painter.Theme();
  painter.FillRect(screen, _focused ? t.inputFocusedColor : t.inputColor, t.cornerRadius * scale);
  const float pad = 14 * scale;
  const UiPixelRect inner{{screen.min.x + pad, screen.min.y}, {screen.max.x - pad, screen.max.y}};
  const float size = fontSize * scale;
  if (_text.empty() && !_focused) {
    painter.Text(inner, placeholder, size, t.placeholderColor, UiAlign::Left, false, true);
    return;
  }
  // Every way out from here on must pop this clip.
  painter.PushClip(inner);
  const float textWidth = System() ? System()->MeasureText(_text, size).x : 0.0f;
  UiPixelRect line = inner;
  if (textWidth > inner.Size().x && !_focused) {
    // At rest a long text shows its start, cut with an ellipsis: the first word names it.
    painter.Text(line, FittedText(inner.Size().x, size), size, textColor, UiAlign::Left);
    painter.PopClip();
    return;
  }
  // While typing, the end of a long text (where typing goes) stays in view.
  if (textWidth > inner.Size().x) line.min.x = inner.max.x - textWidth - 2 * scale;
  // With inner from 100 to 300, scale 1 and a focused text 250 wide, the line starts at 48 and
  // ends at 298, leaving 2 for the caret.
  painter.Text(line, _text, size, textColor, UiAlign::Left);
  if (_focused && std::fmod(painter.Time(), 1.0) < 0.55) {
    const float x = std::min(line.min.x + textWidth + 2 * scale, inner.max.x - 2 * scale);
    const float half = size * 0.5f;
    const float cy = inner.Center().y;
    painter.FillRect({{x, cy - half}, {x + 2 * scale, cy + half}}, t.caretColor);
  }
  painter.PopClip();
}

// ---------------------------------------------------------------- UiPointerArea

void UiPointerArea::PointerDown(const UiPointerEvent& e) {
  // Counted before the callback, as PointerUp does, so PointerCount() inside a callback already
  // reflects this event.
  ++_pointers;
  if (onPointerDown) onPointerDown(e);
}

void UiPointerArea::PointerMove(const UiPointerEvent& e) {
  if (onPointerMove) onPointerMove(e);
}

void UiPointerArea::PointerUp(const UiPointerEvent& e) {
  _pointers = std::max(_pointers - 1, 0);
  if (onPointerUp) onPointerUp(e);
}
