#include "platform/io/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>

#include "platform/core/log.h"
#include "platform/io/user_folders.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {
std::optional<std::filesystem::path>& FolderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

#ifndef __EMSCRIPTEN__
// Earlier versions kept the saves one folder deeper, in blockgame/blockgame/: they move up once,
// each file by a rename that never replaces one of the same name.
void MoveEarlierSaves(const std::filesystem::path& folder) {
  const std::filesystem::path earlier = folder / "blockgame";
  struct stat st {};
  if (::lstat(earlier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const UserFolders::MoveResult r = UserFolders::MoveEntries(earlier, folder);
  if (!r.moved.empty())
    Log::Info("Moved " + std::to_string(r.moved.size()) + " saved files from " + earlier.string() + " to " +
              folder.string() + ".");
  if (!r.kept.empty()) {
    std::string names;
    for (const std::string& n : r.kept) names += (names.empty() ? "" : ", ") + n;
    Log::Warning("Left in " + earlier.string() + " (" +
                 (r.error.empty() ? "the same name is in " + folder.string() : r.error) + "): " + names + ".");
  }
}
#endif

std::filesystem::path DefaultFolder() {
#ifdef __EMSCRIPTEN__
  // The page mounts the browser's persistent storage here before the game starts.
  return "/data";
#else
  std::filesystem::path folder = UserFolders::Data();
  MoveEarlierSaves(folder);
  return folder;
#endif
}

std::string Errno(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes all of text to fd, riding out short writes and signals.
bool WriteFully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the rest for the next round: if 60 of 100 bytes went out, the view now
    // covers the last 40.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What stands at p without following a link: 0 when nothing does, else the st_mode file type.
mode_t FileTypeAt(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

const char* DescribeType(mode_t type) {
  switch (type) {
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFDIR:
      return "a folder";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFSOCK:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Why a file open for writing must not be written, or nullptr when it may: only a regular file
// of the user's own, reachable by this one name.
const char* WriteRefusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return nullptr;  // the callers name the type themselves
  if (st.st_nlink != 1) return "it has more than one name (a hard link)";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  return nullptr;
}

struct HeldLock {
  int fd = -1;
  std::filesystem::path folder;
};
HeldLock& TheLock() {
  static HeldLock lock;
  return lock;
}

// Makes a finished rename durable (the folder's entry, not just the file's data).
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// In a browser the data folder is a copy in memory of what IndexedDB holds: every change is
// copied back at once, so that a reload or a closed tab keeps it.
void Persist() {
#ifdef __EMSCRIPTEN__
  EM_ASM(if (Module['blockgamePersist']) Module['blockgamePersist'](););
#endif
}
}  // namespace

namespace DataFiles {
std::filesystem::path Folder() {
  static std::filesystem::path cachedDefault;
  std::filesystem::path folder;
  // Checked on every call, so SetFolder takes effect at once, while the SDL lookup is cached after
  // its first success.
  if (FolderOverride()) {
    folder = *FolderOverride();
  } else {
    if (cachedDefault.empty()) cachedDefault = DefaultFolder();
    folder = cachedDefault;
  }
  // Errors are swallowed here and surface when a file is opened; CheckWritable is the call that
  // explains them.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void SetFolder(const std::filesystem::path& folder) { FolderOverride() = folder; }

std::filesystem::path ScreenshotFolder() {
#ifdef __EMSCRIPTEN__
  return Folder();
#else
  if (FolderOverride()) return Folder();
  std::filesystem::path folder = UserFolders::Screenshots();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
#endif
}

std::filesystem::path PathFor(std::string_view name) {
  // Just one slash is dropped: "/game.dat" becomes "game.dat", but "//game.dat" keeps a slash and
  // is refused below.
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // A zero byte is refused too, because the system calls take C strings and would stop at it,
  // opening a different, shorter name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    Log::Warning("Refusing data file name \"" + std::string(name) + "\".");
    return {};
  }
  return Folder() / std::string(name);
}

bool CheckWritable(std::string* why) {
  std::filesystem::path folder = FolderOverride() ? *FolderOverride() : Folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (why) *why = "cannot create it: " + ec.message();
    return false;
  }
  // The random name keeps the probe from meeting a real file, and O_EXCL makes the open fail
  // rather than reuse one.
  const auto probe = folder / (".write-probe-" + NewGuid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = "cannot create files in it: " + Errno(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

LockStatus LockFolder(std::string* why) {
  HeldLock& held = TheLock();
  const std::filesystem::path folder = Folder();
  if (held.fd >= 0 && held.folder == folder) return LockStatus::Locked;
  UnlockFolder();
#ifdef __EMSCRIPTEN__
  // The page keeps a second tab out (a Web Lock); the in-memory file system has no flock.
  (void)why;
  held.folder = folder;
  return LockStatus::Locked;
#else
  // The folder itself is locked: no lock file to leave behind, and a read-only folder still
  // takes the lock.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A folder that can be neither opened nor written holds nothing a second game could
    // spoil: the game runs and says its edits are not saved.
    if (!CheckWritable()) {
      held.folder = folder;
      return LockStatus::Unwritable;
    }
    if (why) *why = "cannot open it: " + Errno(err);
    return LockStatus::Failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      if (why) *why = "another blockgame is using it";
      return LockStatus::HeldElsewhere;
    }
    if (why) *why = "cannot lock it: " + Errno(err);
    return LockStatus::Failed;
  }
  held.fd = fd;
  held.folder = folder;
  // Only a game killed in the middle of CheckWritable leaves a probe; with the lock held no
  // other game can be in the middle of one now.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view n = entry->d_name;
      if (n.substr(0, 13) == ".write-probe-" && IsGuid(n.substr(13))) ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
  }
  return LockStatus::Locked;
#endif
}

void UnlockFolder() {
  HeldLock& held = TheLock();
  if (held.fd >= 0) ::close(held.fd);  // closing the last descriptor releases the flock
  held.fd = -1;
  held.folder.clear();
}

bool Exists(std::string_view name) {
  const auto p = PathFor(name);
  return !p.empty() && FileTypeAt(p) == S_IFREG;
}

namespace {
// ReadPieces on a path. followLink: a symbolic link to a regular file is read too (the settings
// file); the file itself must still be regular.
ReadStatus ReadPiecesAt(const std::filesystem::path& p, bool followLink, uint64_t maxBytes,
                        const std::function<void(std::string_view)>& piece, std::string* why) {
  // No link is followed (unless asked), and a FIFO opens at once instead of waiting for a writer.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return ReadStatus::Missing;  // nothing there (or no folder)
    if (err == ELOOP) {
      if (why) *why = "it is a symbolic link";
      return ReadStatus::NotRegular;
    }
    if (why) *why = Errno(err);
    return ReadStatus::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = std::string("it is ") + DescribeType(st.st_mode & S_IFMT);
    ::close(fd);
    return ReadStatus::NotRegular;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    if (why)
      *why = "it holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
             " bytes a save file may have";
    ::close(fd);
    return ReadStatus::TooLarge;
  }
  static thread_local std::vector<char> buffer(size_t{64} * 1024);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (why) *why = Errno(errno);
      ::close(fd);
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > maxBytes) {  // it grew while we read
      if (why) *why = "it grew past " + std::to_string(maxBytes) + " bytes while being read";
      ::close(fd);
      return ReadStatus::TooLarge;
    }
    piece(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return ReadStatus::Ok;
}
}  // namespace

ReadStatus ReadPieces(std::string_view name, uint64_t maxBytes, const std::function<void(std::string_view)>& piece,
                      std::string* why) {
  const auto p = PathFor(name);
  if (p.empty()) {
    if (why) *why = "not a plain file name";
    return ReadStatus::Failed;
  }
  return ReadPiecesAt(p, false, maxBytes, piece, why);
}

ReadStatus ReadText(std::string_view name, uint64_t maxBytes, std::string& text, std::string* why) {
  text.clear();
  const ReadStatus status = ReadPieces(
      name, maxBytes, [&](std::string_view piece) { text.append(piece); }, why);
  if (status != ReadStatus::Ok) text.clear();
  return status;
}

bool ReadAll(std::string_view name, std::string& text, uintmax_t maxBytes) {
  return ReadText(name, static_cast<uint64_t>(maxBytes), text) == ReadStatus::Ok;
}

std::vector<std::string> ReadLines(std::string_view name) {
  constexpr uint64_t MAX_BYTES = 16u << 20;
  std::vector<std::string> lines;
  LineSplitter split([&](std::string_view line, bool) { lines.emplace_back(line); });
  std::string why;
  const ReadStatus status = ReadPieces(
      name, MAX_BYTES, [&](std::string_view p) { split.Feed(p); }, &why);
  if (status == ReadStatus::Ok) {
    split.Finish();
    return lines;
  }
  if (status != ReadStatus::Missing) Log::Warning("Not reading " + PathFor(name).string() + ": " + why + ".");
  return {};
}

namespace {
bool WriteAllAt(const std::filesystem::path& p, std::string_view text) {
  if (const mode_t type = FileTypeAt(p); type != 0 && type != S_IFREG) {
    Log::Warning("Not writing " + p.string() + ": it is " + DescribeType(type) + ".");
    return false;
  }
  auto tmp = p;
  tmp += ".tmp";
  // Exclusive creation never opens what stands there: a link planted at the name fails the
  // open instead of redirecting it. What stands there is a leftover of an interrupted write
  // (or a plant): remove that name (a link itself, never its target) and try once more.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    Log::Warning("Could not create " + tmp.string() + ": " + Errno(errno) + ".");
    return false;
  }
  const bool written = WriteFully(fd, text) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!written) {
    Log::Warning("Could not write " + tmp.string() + ": " + Errno(err) + ".");
    ::unlink(tmp.c_str());
    return false;
  }
  // rename replaces the name itself; it never writes through whatever stood there.
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    Log::Warning("Could not replace " + p.string() + ": " + Errno(errno) + ".");
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(p.parent_path());
  Persist();
  return true;
}
}  // namespace

bool WriteAll(std::string_view name, std::string_view text) {
  const auto p = PathFor(name);
  if (p.empty()) return false;
  return WriteAllAt(p, text);
}

bool Append(std::string_view name, std::string_view text) {
  const auto p = PathFor(name);
  if (p.empty()) return false;
  // O_NONBLOCK: a FIFO without a reader fails at once instead of freezing the game.
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    const mode_t type = FileTypeAt(p);
    Log::Warning("Could not append to " + p.string() + ": " +
                 (type != 0 && type != S_IFREG ? std::string("it is ") + DescribeType(type) : Errno(err)) + ".");
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Log::Warning("Not appending to " + p.string() + ": it is " + DescribeType(st.st_mode & S_IFMT) + ".");
    return false;
  }
  if (const char* refusal = WriteRefusal(st)) {
    ::close(fd);
    Log::Warning("Not appending to " + p.string() + ": " + refusal + ".");
    return false;
  }
  const bool ok = WriteFully(fd, text);
  const int err = errno;
  ::close(fd);
  if (!ok) {
    Log::Warning("Could not append to " + p.string() + ": " + Errno(err) + ".");
    return false;
  }
  Persist();
  return true;
}

void LineSplitter::Emit() {
  // The callback gets a view of _line that is cleared right after, so it must copy what it keeps.
  _onLine(_line, _tooLong);
  _line.clear();
  _tooLong = false;
  _pending = false;
}

// All state lives in members, so a piece may end anywhere, even inside a line ending or a
// byte-order mark. "a\r" followed by "\nb" gives the line "a" and leaves "b" waiting.
void LineSplitter::Feed(std::string_view piece) {
  static constexpr char BOM[] = "\xEF\xBB\xBF";
  while (_bomMatched >= 0 && !piece.empty()) {
    if (piece.front() == BOM[_bomMatched]) {
      piece.remove_prefix(1);
      if (++_bomMatched == 3) _bomMatched = -1;  // a whole mark: dropped
    } else {
      // Not a mark after all: the bytes taken for one belong to the first line.
      const std::string_view taken(BOM, static_cast<size_t>(_bomMatched));
      // Set before the nested call, so that call skips this loop and treats the bytes as text. If
      // nothing had matched yet, the view is empty and the call does nothing.
      _bomMatched = -1;
      Feed(taken);
    }
  }
  for (const char c : piece) {
    if (c == '\n' || c == '\r') {
      if (c == '\n' && _afterCr) {
        _afterCr = false;  // the LF of a CRLF
        continue;
      }
      // A CR ends the line at once instead of waiting to see whether an LF follows; the flag lets
      // the next character be swallowed if it is one.
      _afterCr = c == '\r';
      Emit();
      continue;
    }
    _afterCr = false;
    _pending = true;
    // A line of exactly _maxLine bytes passes unmarked; further bytes are dropped and set the
    // flag.
    if (_line.size() < _maxLine) {
      _line.push_back(c);
    } else {
      _tooLong = true;
    }
  }
}

void LineSplitter::Finish() {
  // The text ended partway through a possible mark, so those one or two bytes are content after
  // all.
  if (_bomMatched > 0) {
    const std::string_view taken("\xEF\xBB\xBF", static_cast<size_t>(_bomMatched));
    _bomMatched = -1;
    Feed(taken);
  }
  // Text ending in a line break has nothing pending, so "a\n" gives one line and no empty second
  // one.
  if (_pending) Emit();
  _afterCr = false;
}

bool SetAside(std::string_view name, std::string_view asideName) {
  const auto from = PathFor(name);
  const auto to = PathFor(asideName);
  if (from.empty() || to.empty() || FileTypeAt(from) != S_IFREG) return false;
  // Never over an earlier file set aside: that one holds something too.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  SyncFolder(from.parent_path());
  Persist();
  return true;
}

bool Delete(std::string_view name) {
  const auto p = PathFor(name);
  std::error_code ec;
  if (p.empty() || !std::filesystem::remove(p, ec)) return false;
  Persist();
  return true;
}
namespace {
constexpr const char* SETTINGS_NAME = "settings.txt";

std::vector<std::string> LinesAt(const std::filesystem::path& p, bool followLink) {
  constexpr uint64_t MAX_BYTES = 16u << 20;
  std::vector<std::string> lines;
  LineSplitter split([&](std::string_view line, bool) { lines.emplace_back(line); });
  std::string why;
  const ReadStatus status = ReadPiecesAt(
      p, followLink, MAX_BYTES, [&](std::string_view piece) { split.Feed(piece); }, &why);
  if (status == ReadStatus::Ok) {
    split.Finish();
    return lines;
  }
  if (status != ReadStatus::Missing) Log::Warning("Not reading " + p.string() + ": " + why + ".");
  return {};
}

#ifndef __EMSCRIPTEN__
// Earlier versions kept the settings beside the saves: the file moves to the config folder
// once, unless one is there already (which then wins, and the old one is left alone).
void MoveEarlierSettings(const std::filesystem::path& earlier, const std::filesystem::path& now) {
  struct stat st {};
  if (::lstat(earlier.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::lstat(now.c_str(), &st) == 0) {
    Log::Info("Settings: using " + now.string() + "; " + earlier.string() + " from an earlier version stays unused.");
    return;
  }
  std::string text;
  const ReadStatus status = ReadPiecesAt(
      earlier, false, 16u << 20, [&](std::string_view piece) { text += piece; }, nullptr);
  if (status != ReadStatus::Ok || !WriteAllAt(now, text)) return;  // warned; the old file stays
  ::unlink(earlier.c_str());
  Log::Info("Settings: moved " + earlier.string() + " to " + now.string() + ".");
}
#endif
}  // namespace

std::filesystem::path SettingsFile() {
#ifdef __EMSCRIPTEN__
  return Folder() / SETTINGS_NAME;
#else
  if (FolderOverride()) return Folder() / SETTINGS_NAME;
  static std::filesystem::path cached;
  if (cached.empty()) {
    const std::filesystem::path folder = UserFolders::Config();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    cached = folder / SETTINGS_NAME;
    MoveEarlierSettings(Folder() / SETTINGS_NAME, cached);
  }
  return cached;
#endif
}

std::vector<std::string> ReadSettingsLines() { return LinesAt(SettingsFile(), /*followLink=*/true); }

bool WriteSettings(std::string_view text) {
  const std::filesystem::path p = SettingsFile();
  if (FileTypeAt(p) != S_IFLNK) return WriteAllAt(p, text);
  // Through a link the file it names is replaced, beside itself, and the link stays a link.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::weakly_canonical(p, ec);
  if (ec || target.empty()) {
    Log::Warning("Not writing " + p.string() + ": the link cannot be followed.");
    return false;
  }
  return WriteAllAt(target, text);
}

}  // namespace DataFiles

std::string NewGuid() {
  std::random_device rd;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t r = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  // Only the upper half of the byte is fixed: 0xA7 becomes 0x47, so the third group starts with 4.
  // The next line turns 0xFF into 0xBF, so the fourth group starts with 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* HEX = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Byte counts, not text positions: hyphens before bytes 4, 6, 8 and 10 land at characters 8,
    // 13, 18 and 23, where IsGuid looks for them.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(HEX[b[i] >> 4]);
    s.push_back(HEX[b[i] & 0xF]);
  }
  return s;
}

// Checks the shape alone; the version and variant digits may hold any hexadecimal value.
bool IsGuid(std::string_view t) {
  if (t.size() != 36) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::filesystem::path NextScreenshotPath(const std::filesystem::path& folder, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "screenshot-%Y%m%d-%H%M%S", &local);
  std::error_code ec;
  std::filesystem::path path = folder / (std::string(stamp) + ".png");
  for (int n = 2; std::filesystem::exists(path, ec) && n < 10000; ++n)
    path = folder / (std::string(stamp) + "-" + std::to_string(n) + ".png");
  return path;
}
