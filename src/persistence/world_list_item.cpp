/*
 * Connects the widgets of a world row to the title controller and builds further rows from a
 * template. Clicks and edits go through the row to the controller with the row's world id, so the
 * id and title that Copy assigns must be in place before the row is used. Linker gives the
 * template its controller, which copies then inherit.
 */
#include "persistence/world_list_item.h"

#include "persistence/title_controller.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_widget.h"

void WorldListItem::OnStart() {
  // A copy may be started twice only if the engine restarted it; bind once.
  if (_bound) return;
  _bound = true;
  // The listeners hold a Ref instead of `this` and check it at each event, so they do nothing once
  // it yields no row.
  Ref<WorldListItem> self = GetRefAs<WorldListItem>();
  if (UiButton* play = playButton.Get())
    play->onClick.AddListener([self] {
      if (WorldListItem* row = self.Get()) row->OnPlay();
    });
  if (UiTextInput* field = input.Get())
    field->onEndEdit.AddListener([self](const std::string& text) {
      if (WorldListItem* row = self.Get()) row->OnEditName(text);
    });
}

void WorldListItem::OnPlay() {
  if (TitleController* t = title.Get()) t->PlayWorld(id);
}

void WorldListItem::OnEditName(const std::string& name) {
  if (TitleController* t = title.Get()) t->UpdateName(id, name);
}

void WorldListItem::OnRemove() {
  if (TitleController* t = title.Get()) t->RequestRemove(id);
}

void WorldListItem::SetUnsaved(bool unsaved) {
  // Without this return a second "unsaved" call would append the mark twice and store the red as
  // the saved colour.
  if (unsaved == _unsaved) return;
  _unsaved = unsaved;
  UiText* date = birthdayText.Get();
  if (!date) return;
  const std::string mark = UNSAVED_MARK;
  if (unsaved) {
    _savedColor = date->color;
    // "03/05/2024" becomes "03/05/2024 - not saved"; the branch below cuts the mark only if the
    // text still ends with it.
    date->text += mark;
  } else if (date->text.size() >= mark.size() &&
             date->text.compare(date->text.size() - mark.size(), mark.size(), mark) == 0) {
    date->text.erase(date->text.size() - mark.size());
  }
  if (unsaved) {
    date->color = Rgba{0.85f, 0.1f, 0.1f, 1};
  } else {
    date->color = _savedColor;
  }
}

WorldListItem* WorldListItem::Copy(SceneObject* parent, const std::string& worldId) const {
  if (!copyTemplate) return nullptr;
  Engine& engine = GetEngine();
  SceneObject* object = copyTemplate.build(engine);
  if (!object) return nullptr;
  if (parent) object->SetParent(parent, false);
  object->SetActive(true);
  WorldListItem* row = object->GetComponent<WorldListItem>();
  if (!row) {
    Log::Warning("The world row template builds no WorldListItem.");
    engine.Destroy(object);
    return nullptr;
  }
  row->title = title;
  row->id = worldId;
  // Lets the copy serve as the source of further copies.
  row->copyTemplate = copyTemplate;
  return row;
}

void Linker::OnCreate() {
  SceneObject* controllerObject = GetEngine().Find(TitleController::OBJECT_NAME);
  TitleController* controller = controllerObject ? controllerObject->GetComponent<TitleController>() : nullptr;
  if (!controller) {
    Log::Warning("Linker: no \"Title Controller\" in the scene.");
    return;
  }
  Ref<TitleController> ref = controller->GetRefAs<TitleController>();
  if (SceneObject* button = GetEngine().Find(TitleController::NEW_WORLD_BUTTON_NAME))
    if (UiButton* b = button->GetComponent<UiButton>())
      b->onClick.AddListener([ref] {
        if (TitleController* t = ref.Get()) t->CreateNewWorld();
      });
  if (WorldListItem* templ = worldListItemTemplate.Get()) templ->title = ref;
}
