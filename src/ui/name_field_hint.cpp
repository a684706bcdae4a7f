/*
 * Shows a short message for a text input when typing is refused or the length limit is reached.
 * The onRefused listener sets the words and starts the countdown in _left; OnUpdate runs it down
 * and hides the hint. A refusal has precedence: the limit message waits until _left has run out.
 */
#include "ui/name_field_hint.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_widget.h"

std::string NameFieldHint::Why(uint32_t codepoint, int limit) {
  if (codepoint == ',') return "A name can't hold a comma.";
  if (codepoint == 0) return std::to_string(limit) + " characters: the longest a name can be.";
  return "That character can't go into a name.";
}

void NameFieldHint::OnStart() {
  // The listener holds a Ref and checks it on every call, so a refusal after the component is gone
  // does nothing.
  const Ref<NameFieldHint> self = GetRefAs<NameFieldHint>();
  if (UiTextInput* f = field.Get())
    _listener = f->onRefused.AddListener([self](uint32_t cp) {
      NameFieldHint* h = self.Get();
      if (!h) return;
      const UiTextInput* input = h->field.Get();
      if (UiText* t = h->hint.Get()) t->text = Why(cp, input ? input->characterLimit : 0);
      h->_left = h->seconds;
      h->Show(true);
    });
  Show(false);
}

void NameFieldHint::OnDestroy() {
  if (UiTextInput* f = field.Get()) f->onRefused.RemoveListener(_listener);
}

void NameFieldHint::OnUpdate() {
  const UiTextInput* f = field.Get();
  // Reaching the limit says so at once, for as long as the name stands at it while typed.
  if (f && f->IsFocused() && f->characterLimit > 0 &&
      Utf8::Length(f->Text()) >= static_cast<size_t>(f->characterLimit) && _left <= 0) {
    if (UiText* t = hint.Get()) t->text = Why(0, f->characterLimit);
    Show(true);
    return;
  }
  if (_left > 0) {
    _left -= GetEngine().Time().unscaledDeltaTime;
    // Leaving the field ends the hint early, whatever time is left.
    if (_left > 0 && f && f->IsFocused()) return;
    _left = 0;
  }
  if (_showing) Show(false);
}

void NameFieldHint::Show(bool on) {
  _showing = on;
  if (UiText* t = hint.Get()) t->Object().SetActive(on);
  if (UiText* r = replaces.Get()) r->Object().SetActive(!on);
}
