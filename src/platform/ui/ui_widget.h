// Widget components. Each sits on a scene object with its own screen rectangle; the UiSystem of
// the engine draws them after the world (canvas order, then depth-first sibling order) and
// routes pointers to the topmost one under each pointer's down position.
//
// A widget is shown while it is active and enabled and no canvas above it is hidden. Its
// rectangle is laid out inside the rectangle of the nearest ancestor widget (or the screen), and
// the object's local scale (x, y) scales it about its pivot, so a pulsing logo is just a scale.
#pragma once

#include <functional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/ui_types.h"

class UiSystem;
class UiPainter;

// Groups widgets: a hidden canvas hides (and stops the input of) every widget below it.
// Canvases draw in ascending sortOrder, ties in creation order; widgets outside any canvas
// draw first, as if in a canvas of order 0 created before all others.
class UiCanvas : public Component {
 public:
  int sortOrder = 0;

  bool Visible() const { return _visible; }
  void SetVisible(bool visible) { _visible = visible; }

 protected:
  void OnCreate() override;

 private:
  bool _visible = true;
};

class UiWidget : public Component {
 public:
  UiRect rect;

  // The widget's rectangle on the screen as it is laid out now.
  UiPixelRect ScreenRect() const;
  // Drawn this frame and able to take input: active, enabled, no hidden canvas above it.
  bool IsShown() const;
  // The engine's UI system (made on first use), or nullptr while the engine tears down.
  UiSystem* System() const { return _ui.Get(); }

 protected:
  friend class UiSystem;
  // Register with the UI system and leave it; subclasses that override these call them first.
  void OnCreate() override;
  void OnDestroy() override;

  virtual void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const = 0;
  // Whether a pointer that goes down on this widget is routed here (and stops there).
  virtual bool TakesPointers() const { return false; }
  // Whether the widgets below this one are cut to its rectangle, for drawing and for input.
  virtual bool ClipsChildren() const { return false; }
  virtual void PointerDown(const UiPointerEvent&) {}
  virtual void PointerMove(const UiPointerEvent&) {}
  // Also sent when the widget was hidden while the pointer was down, so a press always ends.
  virtual void PointerUp(const UiPointerEvent&) {}

 private:
  Ref<UiSystem> _ui;
};

class UiText : public UiWidget {
 public:
  std::string text;
  Rgba color{1, 1, 1, 1};
  float fontSize = 28;  // reference pixels
  UiAlign alignment = UiAlign::Center;
  bool wrap = false;  // break lines at the rectangle's width

 protected:
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
};

// A sprite, or a plain rectangle of `color` when there is none.
class UiImage : public UiWidget {
 public:
  UiSprite sprite;
  Rgba color{1, 1, 1, 1};  // tint
  float cornerRadius = 0;  // reference pixels; plain rectangles only
  // Swallows the pointers that go down on it (a backdrop that keeps taps off what lies below).
  bool blocksPointers = false;

 protected:
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
  bool TakesPointers() const override { return blocksPointers; }
};

// Clicks when a pointer that went down on it comes up inside it. With a sprite the button
// draws the sprite (darkened while pressed) instead of the theme's rounded plate.
class UiButton : public UiWidget {
 public:
  std::string label;
  UiSprite sprite;
  Rgba color{1, 1, 1, 1};  // tint of the sprite or the plate
  float fontSize = 30;     // reference pixels
  bool interactable = true;
  UiEvent<> onClick;

  bool IsPressed() const { return _pressCount > 0; }
  // What a press and release on the button does, and what keys and pads that work the button
  // call: raises the UI system's onButtonClick (the click sound), then onClick.
  void Click();

 protected:
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
  bool TakesPointers() const override { return interactable; }
  void PointerDown(const UiPointerEvent&) override;
  void PointerUp(const UiPointerEvent& e) override;

 private:
  int _pressCount = 0;
};

// A horizontal slider from minValue (left) to maxValue (right). A press jumps the handle to the
// pointer and a drag follows it.
class UiSlider : public UiWidget {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool interactable = true;
  UiEvent<float> onValueChanged;

  float Value() const { return _value; }
  // Clamps to the range and notifies the listeners when the value changes.
  void SetValue(float value);
  void SetValueWithoutNotify(float value);
  float NormalizedValue() const;

 protected:
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
  bool TakesPointers() const override { return interactable; }
  void PointerDown(const UiPointerEvent& e) override { Follow(e); }
  void PointerMove(const UiPointerEvent& e) override { Follow(e); }

 private:
  void Follow(const UiPointerEvent& e);
  float _value = 0;
};

// One line of text. A click focuses it; typed text goes to its end, Backspace removes the last
// character, and Enter or a press anywhere else ends the edit, which notifies onEndEdit with
// the text (also when nothing changed).
class UiTextInput : public UiWidget {
 public:
  std::string placeholder;
  Rgba textColor{0.1f, 0.1f, 0.12f, 1};
  float fontSize = 30;     // reference pixels
  int characterLimit = 0;  // in characters; 0 for none
  bool interactable = true;
  // Characters refused at the keystroke (a name field's ',', say): they never enter the text.
  std::string refusedCharacters;
  UiEvent<const std::string&> onEndEdit;
  // Typing that did not enter the text: the refused codepoint, or 0 when the limit stopped it.
  UiEvent<uint32_t> onRefused;

  const std::string& Text() const { return _text; }
  void SetText(std::string text);  // no notification
  // The text as it shows at rest in a box `widthPixels` wide: whole when it fits, else its
  // start with an ellipsis.
  std::string FittedText(float widthPixels, float sizePixels) const;
  bool IsFocused() const { return _focused; }
  void Focus();
  // Ends the edit (notifying onEndEdit) if it was focused.
  void EndEdit();

 protected:
  friend class UiSystem;
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
  bool TakesPointers() const override { return interactable; }
  void PointerUp(const UiPointerEvent& e) override;
  void OnDisable() override;
  void TypeText(const std::string& utf8);
  void PressKey(UiKey key);

 private:
  std::string _text;
  bool _focused = false;
};

// A screen area that hands its pointers to callbacks (the touch stick, the look area). Each
// pointer that goes down inside stays with the area until it comes up, wherever it moves.
// Subclasses may override the three hooks instead of setting callbacks.
class UiPointerArea : public UiWidget {
 public:
  std::function<void(const UiPointerEvent&)> onPointerDown;
  std::function<void(const UiPointerEvent&)> onPointerMove;
  std::function<void(const UiPointerEvent&)> onPointerUp;

  int PointerCount() const { return _pointers; }

 protected:
  void Draw(UiPainter&, const UiPixelRect&, float) const override {}
  bool TakesPointers() const override { return true; }
  void PointerDown(const UiPointerEvent& e) override;
  void PointerMove(const UiPointerEvent& e) override;
  void PointerUp(const UiPointerEvent& e) override;

 private:
  int _pointers = 0;
};
