// Text files in the game's persistent data folder (saves, the game data file).
//
// File names are given as the game writes them ("/game.dat", "/world-<id>.dat"): a leading
// slash is dropped and the name is taken relative to the data folder. Names that would leave
// the folder (separators, "..") are refused.
//
// Only regular files are read or written: a link, a FIFO, a device or a folder standing at a
// save file's name is refused with a warning and never opened for writing (nor waited on). A
// file opened for writing must also be the user's own with a single name: a hard link planted
// at a save file's name would carry the game's writes into a file outside the folder.
//
// One folder per process, not per engine: main sets it from --data-dir before any engine exists
// (the full-screen setting is read before the window opens), every engine of the process works
// on the same saves, and every test program starts with a temporary one of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace DataFiles {
// The folder: --data-dir when given, else $XDG_DATA_HOME/blockgame (~/.local/share/blockgame,
// see UserFolders), where the saves of earlier versions in its blockgame/ subfolder move up at
// the first use. Created on demand.
std::filesystem::path Folder();
void SetFolder(const std::filesystem::path& folder);
// The player's settings file: $XDG_CONFIG_HOME/blockgame/settings.txt (~/.config/blockgame/),
// or the data folder's settings.txt when a data folder was set. A settings file that an earlier
// version kept beside the saves moves there at the first use (unless one is there already).
std::filesystem::path SettingsFile();
// The settings file's lines, like ReadLines; unlike a save file it may be a symbolic link to a
// regular file (dotfile managers make them).
std::vector<std::string> ReadSettingsLines();
// Replaces the settings file as WriteAll does; through a link the file it points at is replaced
// (the link stays). Save files are never written through a link.
bool WriteSettings(std::string_view text);
// Where F2 writes screenshots: the pictures folder's Blockgame/ (created on demand), or the
// data folder when one was set (--data-dir, tests), so such runs keep everything together.
std::filesystem::path ScreenshotFolder();

// The full path for a game file name, or an empty path when the name is not a plain file name.
std::filesystem::path PathFor(std::string_view name);

// Whether the folder takes new files: creates and removes a probe file. On failure `why` says
// what went wrong (the folder is a file, is read-only, cannot be created...).
bool CheckWritable(std::string* why = nullptr);

// One game per data folder: an advisory lock (flock) on the folder itself, held until the
// process ends. Two games on one folder would each condense and rewrite files the other is
// appending to; the second must not write at all. Once held, leftovers of an interrupted
// writability check (".write-probe-*") are removed, since nobody else can be making one.
// Unwritable: the folder cannot be opened to lock nor written, so the game may run (it writes
// nothing there).
enum class LockStatus { Locked, HeldElsewhere, Unwritable, Failed };
LockStatus LockFolder(std::string* why = nullptr);
// Lets go of the lock (tests; the game keeps it until it exits).
void UnlockFolder();

// True when a regular file (not a link) stands at the name.
bool Exists(std::string_view name);

enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };
// Reads the file in pieces of at most 64 KiB, handing each to `piece`, so that memory does not
// grow with the file. Refuses (without blocking) anything that is not a regular file, and
// files larger than maxBytes. `why` gets a reason for every status but Ok and Missing.
ReadStatus ReadPieces(std::string_view name, uint64_t maxBytes, const std::function<void(std::string_view)>& piece,
                      std::string* why = nullptr);
// The whole file into text (at most maxBytes), with ReadPieces' refusals.
ReadStatus ReadText(std::string_view name, uint64_t maxBytes, std::string& text, std::string* why = nullptr);
// The whole file into `text`. False (with `text` empty) when the name is refused, the file is
// missing, cannot be read or is larger than `maxBytes`.
bool ReadAll(std::string_view name, std::string& text, uintmax_t maxBytes = UINTMAX_MAX);
// Every line without its line ending; empty when the file is missing or refused (with a
// warning). Files above 16 MiB are refused: the game's small files never come near that.
std::vector<std::string> ReadLines(std::string_view name);
// Replaces the whole file: the text goes to a temporary file created exclusively beside it
// (never through a link or an existing file), is flushed to the disk and renamed over the old
// one, so a crash never leaves half a file. Returns false and logs a warning on failure.
bool WriteAll(std::string_view name, std::string_view text);
// Appends text to the file, creating it when missing. Returns false (with a warning) on failure.
bool Append(std::string_view name, std::string_view text);
bool Delete(std::string_view name);
// Moves the regular file at `name` to `asideName` in the folder, keeping what it holds out of
// the way of the next write; false (nothing moved) when anything stands at `asideName` already.
bool SetAside(std::string_view name, std::string_view asideName);

// Splits text into lines as it arrives in pieces. CR, LF and CRLF all end a line; a UTF-8
// byte-order mark at the very start is dropped. A line longer than maxLine bytes is handed on
// cut to maxLine bytes with tooLong set, so a file without line ends costs no more memory.
class LineSplitter {
 public:
  using LineFn = std::function<void(std::string_view line, bool tooLong)>;
  explicit LineSplitter(LineFn onLine, size_t maxLine = 4096) : _onLine(std::move(onLine)), _maxLine(maxLine) {}
  void Feed(std::string_view piece);
  // Hands on a last line that had no line ending.
  void Finish();

 private:
  void Emit();
  LineFn _onLine;
  size_t _maxLine;
  std::string _line;
  bool _tooLong = false;
  bool _afterCr = false;
  bool _pending = false;  // something (even an empty overlong cut) waits for its line end
  int _bomMatched = 0;    // bytes of a byte-order mark seen at the start; -1 once decided
};
}  // namespace DataFiles

// A random 128-bit identifier in the lowercase hyphenated 8-4-4-4-12 form (version 4).
// Drawn from the operating system's entropy, never from the game's random generator.
std::string NewGuid();
// True for the lowercase or uppercase hexadecimal 8-4-4-4-12 form.
bool IsGuid(std::string_view text);

// A new file in `folder` for a screenshot taken at `now` (local time):
// "screenshot-YYYYMMDD-HHMMSS.png", or "screenshot-YYYYMMDD-HHMMSS-2.png" and upwards when
// shots of the same second are there already, so none overwrites another.
std::filesystem::path NextScreenshotPath(const std::filesystem::path& folder, std::time_t now);
