// The browser's first download leaves the music out (it would be most of it):
// once the first frame is on the screen, the pieces follow one after another
// from the folder "music/" beside the page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace WebMusic {
// Fetches "music/NAME" for each of `files` into `folder`, one at a time, and
// calls arrived() after each one that landed. A file that fails is left out
// with a warning; the game plays on.
void Fetch(std::vector<std::string> files, std::filesystem::path folder, std::function<void()> arrived);
}  // namespace WebMusic
