// One row of the title screen's world list: the name field, the creation date, a play button and
// a remove button, calling the title controller with the row's world id. The hidden row
// template carries one too; copies are built by its `copyTemplate` and take over its fields.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class TitleController;
class UiButton;
class UiText;
class UiTextInput;

class WorldListItem : public Component {
 public:
  Ref<TitleController> title;
  Ref<UiButton> playButton;
  Ref<UiTextInput> input;  // shows and edits the name
  Ref<UiButton> removeButton;
  Ref<UiText> birthdayText;
  std::string id;
  // Builds a fresh row (its widgets wired to its own WorldListItem); set on the template.
  Template copyTemplate;

  void OnPlay();
  void OnEditName(const std::string& name);
  void OnRemove();

  // A copy of this row under `parent`, shown, with this row's title and the given world.
  WorldListItem* Copy(SceneObject* parent, const std::string& worldId) const;

  // Marks the row as changed but not yet in the game data file (after its date line).
  void SetUnsaved(bool unsaved);
  bool Unsaved() const { return _unsaved; }
  static constexpr const char* UNSAVED_MARK = " - not saved";

 protected:
  void OnStart() override;

 private:
  bool _bound = false;
  bool _unsaved = false;
  Rgba _savedColor{1, 1, 1, 1};  // the date's colour while saved
};

// Connects the title scene's controls to the surviving title controller each time the title
// scene is built: the new-world button and the row template's controller.
class Linker : public Component {
 public:
  Ref<WorldListItem> worldListItemTemplate;

 protected:
  void OnCreate() override;
};
