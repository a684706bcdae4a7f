// The title scene "Start Screen", built in code: the pulsing logo over a sky, the world
// selection panel with its scrolling list (new-world button, one row per world, the spacer and
// the hidden row template), the loading screen, the title music's source, a quit button, and the
// surviving title controller with the linker that binds the controls to it.
#pragma once

class Engine;
class SceneObject;

namespace TitleScene {
inline constexpr const char* TITLE_TEXT = "BLOCKGAME";
inline constexpr const char* TITLE_TEXT_NAME = "Title Text";  // the UiTextMesh of the logo
inline constexpr const char* LOGO_NAME = "Logo";              // pulses (LogoController)
inline constexpr const char* WORLD_LIST_NAME = "World List";  // the scrolling list
inline constexpr const char* QUIT_BUTTON_NAME = "Quit btn";
inline constexpr const char* MENU_NAME = "Menu";  // its MenuController

void Build(Engine& engine);
// One world row: name field, date, play and remove buttons, wired to its own WorldListItem.
SceneObject* BuildWorldRow(Engine& engine);
}  // namespace TitleScene
