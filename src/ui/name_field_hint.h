// Says why typing did not go into a name field, where the player is looking: a comma is
// refused at the keystroke (it would split the saved record), and the length limit is named as
// it is reached. While the hint shows, the text it stands in for (a row's date) steps aside.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"

class UiText;
class UiTextInput;

class NameFieldHint : public Component {
 public:
  Ref<UiTextInput> field;
  Ref<UiText> hint;      // shown only while there is something to say
  Ref<UiText> replaces;  // optional: hidden while the hint shows
  float seconds = 2.5f;  // how long a refusal is shown

  // The words for a refused codepoint (0: the limit).
  static std::string Why(uint32_t codepoint, int limit);
  bool Showing() const { return _showing; }

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void Show(bool on);
  size_t _listener = 0;
  float _left = 0;
  bool _showing = false;
};
