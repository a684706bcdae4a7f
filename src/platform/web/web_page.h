// The game's side of the page (shell.html): what must happen inside the browser's own event
// handlers, because browsers allow it only there (full screen, raising a phone's keyboard),
// what the page tells the game (the notch's insets) and what it asks of it (a save before the
// graphics are reset, where to come back to afterwards, why the start failed).
#pragma once

#include <functional>
#include <string>

#include "platform/core/ref.h"

class Engine;
class UiWidget;

namespace WebPage {
// Connects the page to the engine's UI: the page's pointer handlers ask what lies under a
// pointer, and a focused text input of the game gets a real text field of the page over it.
void Attach(Engine& engine);
// The game's "Full screen" switch. A tap on it switches full screen from the tap's own event
// handler, through the same code as the page's button; the game's click only reads the state.
void SetFullscreenToggle(const Ref<UiWidget>& toggle);
bool IsFullscreen();
// What is played now, as the page address's query (without '?'), for the reload after the
// WebGL context was lost; empty for the title screen.
void SetResumeQuery(std::string query);
// Writes whatever the scene still holds (edits, the player) to the data folder; the page runs
// it before it reloads.
void SetSaveNow(std::function<void()> save);
// main() ends before the first frame with `code` (its reason is the last line it printed):
// the page shows that instead of a black canvas.
void StartFailed(int code);
}  // namespace WebPage
