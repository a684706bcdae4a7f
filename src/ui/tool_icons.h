// Pictures of the two items that have no hotbar slot, the ender pearl and bone meal: drawn on
// the CPU at start-up into one small sheet, for their touch buttons and the flying pearl.
#pragma once

#include "platform/render/texture.h"
#include "platform/ui/ui_types.h"

struct ToolIcons {
  static constexpr int ICON_SIZE = 48;  // pixels of one icon; the sheet is two icons wide

  TexturePtr sheet;
  UiSprite pearl;
  UiSprite boneMeal;

  // Made on the first call and shared afterwards. Main thread only.
  static const ToolIcons& Shared();
  static ToolIcons Build();
};
