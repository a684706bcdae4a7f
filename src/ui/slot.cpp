/*
 * A slot finds its images lazily, then copies sprites into them: selection changes the frame,
 * Initialize the picture. Assigning item alone does not alter the display until Initialize runs.
 */
#include "ui/slot.h"

#include <vector>

#include "platform/core/scene_object.h"
#include "platform/ui/ui_widget.h"

namespace {
// Depth first, with an object's own images ahead of its children's; FindImages relies on this
// order to tell frame from picture.
void CollectImages(const SceneObject& object, std::vector<UiImage*>& out) {
  for (UiImage* image : object.GetComponents<UiImage>()) out.push_back(image);
  for (const SceneObject* child : object.Children()) CollectImages(*child, out);
}
}  // namespace

void Slot::OnCreate() { FindImages(); }

void Slot::FindImages() {
  // One reference already set is enough to stop the search, so the other is not filled in.
  if (slotFrameImage || itemImage) return;
  std::vector<UiImage*> images;
  CollectImages(Object(), images);
  if (!images.empty()) slotFrameImage = images[0]->GetRefAs<UiImage>();
  if (images.size() > 1) itemImage = images[1]->GetRefAs<UiImage>();
}

void Slot::Select() {
  FindImages();
  _selected = true;
  if (UiImage* frame = slotFrameImage.Get()) frame->sprite = selectedSlotFrameSprite;
}

void Slot::Deselect() {
  FindImages();
  _selected = false;
  if (UiImage* frame = slotFrameImage.Get()) frame->sprite = slotFrameSprite;
}

void Slot::Initialize() {
  FindImages();
  UiImage* picture = itemImage.Get();
  if (!picture) return;
  picture->sprite = item.Image;
  // Without a sprite an image draws a plain rectangle: a blank item shows nothing at all.
  picture->SetEnabled(static_cast<bool>(item.Image));
}
