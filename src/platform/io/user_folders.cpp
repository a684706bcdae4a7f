/*
 * Works out a user's folders from environment variables, the home folder and the desktop's
 * user-dirs.dirs text, and moves entries from one folder to another. Data, Config and Screenshots
 * build on Home and FromEnvironment, and only compute paths. Screenshots reads the file and leaves
 * its interpretation to PicturesFrom, which touches no disk. MoveEntries is independent of these
 * and reports its outcome per entry.
 */
#include "platform/io/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace UserFolders {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path FromEnvironment(const char *name, const std::filesystem::path &fallback) {
  const char *value = std::getenv(name);
  if (value && value[0] == '/') return value;
  return fallback;
}

// The result is a view into the caller's text. Dropping '\r' at the end lets files with CRLF line
// ends parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::filesystem::path Home() {
  if (const char *home = std::getenv("HOME"); home && home[0] == '/') return home;
  // Reached when HOME is unset, empty or relative; the current folder is the last resort.
  if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return std::filesystem::current_path();
}

std::filesystem::path Data() { return FromEnvironment("XDG_DATA_HOME", Home() / ".local" / "share") / "blockgame"; }

std::filesystem::path Config() { return FromEnvironment("XDG_CONFIG_HOME", Home() / ".config") / "blockgame"; }

std::filesystem::path PicturesFrom(std::string_view userDirs, const std::filesystem::path &home) {
  std::filesystem::path found;
  while (!userDirs.empty()) {
    // find gives npos on a last line without a newline, so it is clamped. For "ab", end is 2 and
    // min(3, 2) removes both characters; unclamped, npos + 1 would wrap to 0 and the loop would
    // never advance.
    const size_t end = std::min(userDirs.find('\n'), userDirs.size());
    const std::string_view line = Trim(userDirs.substr(0, end));
    userDirs.remove_prefix(std::min(end + 1, userDirs.size()));
    constexpr std::string_view KEY = "XDG_PICTURES_DIR=";
    if (line.substr(0, KEY.size()) != KEY) continue;
    std::string_view value = line.substr(KEY.size());
    // The size check rejects a lone quote, which is both front and back, and keeps size() - 2 from
    // wrapping.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    // With home "/home/user", "$HOME/Art" becomes "/home/user/Art". "$HOMES/Art" is refused
    // because a '/' or the end must follow; the size test comes first so that value[5] exists.
    if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/')) {
      path = home.string() + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = std::string(value);
    } else {
      continue;  // neither form the file allows
    }
    // Backslash escapes: "\"" and "\\".
    std::string unescaped;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '\\' && i + 1 < path.size()) ++i;
      unescaped += path[i];
    }
    // There is no break, so the last valid line wins. Normalizing keeps a trailing separator,
    // which is why the test below compares home both with and without one.
    found = std::filesystem::path(unescaped).lexically_normal();
  }
  // The home folder itself means "no pictures folder".
  if (found.empty() || found == home.lexically_normal() || found == (home / "").lexically_normal())
    return home / "Pictures";
  return found;
}

std::filesystem::path Screenshots() {
  const std::filesystem::path home = Home();
  // This file lies directly in the configuration base folder, not in the game's own, so Config()
  // does not fit here.
  const std::filesystem::path file = FromEnvironment("XDG_CONFIG_HOME", home / ".config") / "user-dirs.dirs";
  std::string text;
  // An unreadable file leaves the text empty, and PicturesFrom then answers home/Pictures.
  if (std::ifstream in(file); in) {
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  return PicturesFrom(text, home) / "Blockgame";
}

MoveResult MoveEntries(const std::filesystem::path &from, const std::filesystem::path &to) {
  MoveResult r;
  std::error_code ec;
  std::filesystem::directory_iterator it(from, ec);
  if (ec) {
    // A missing source folder ends here, before `to` is created, with both lists empty.
    r.error = ec.message();
    return r;
  }
  // The names are collected before the first rename, because changing a directory while iterating
  // over it may or may not show up in the iteration.
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  std::filesystem::create_directories(to, ec);
  for (const std::filesystem::path &source : entries) {
    const std::filesystem::path target = to / source.filename();
    // The one rename that refuses to replace: an entry of the same name in `to`
    // stays untouched.
#ifdef __EMSCRIPTEN__
    errno = EINVAL;  // no such rename there: the hard link below
    const bool renamed = false;
#else
    const bool renamed = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
#endif
    if (renamed) {
      r.moved.push_back(source.filename().string());
    } else if (errno == EINVAL && ::link(source.c_str(), target.c_str()) == 0) {
      // A file system without that rename: a hard link never replaces either,
      // then the old name goes.
      ::unlink(source.c_str());
      r.moved.push_back(source.filename().string());
    } else if (errno == EEXIST || errno == ENOTEMPTY) {  // from the rename, or from the link
      r.kept.push_back(source.filename().string());
    } else {
      // Two folders on different file systems end up here (EXDEV), since nothing is copied. Each
      // failure overwrites the text, so error describes the last one, while kept lists every entry
      // left behind.
      r.error = source.filename().string() + ": " + std::error_code(errno, std::generic_category()).message();
      r.kept.push_back(source.filename().string());
    }
  }
  // Failed entries are in kept too, so they also prevent this. rmdir removes only an empty folder,
  // so an entry added meanwhile survives.
  if (r.kept.empty()) ::rmdir(from.c_str());
  return r;
}

}  // namespace UserFolders
