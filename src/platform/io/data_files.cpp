#include "platform/io/data_files.h"

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/log.h"

namespace {
std::optional<std::filesystem::path>& FolderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

std::filesystem::path DefaultFolder() {
  char* pref = SDL_GetPrefPath("blockgame", "blockgame");
  std::filesystem::path p = pref ? std::filesystem::path(pref) : std::filesystem::current_path() / "data";
  SDL_free(pref);
  return p;
}

// Flushes a written file to the disk so that the rename that follows is durable.
bool SyncFile(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
}  // namespace

namespace DataFiles {
std::filesystem::path Folder() {
  static std::filesystem::path cachedDefault;
  std::filesystem::path folder;
  if (FolderOverride()) {
    folder = *FolderOverride();
  } else {
    if (cachedDefault.empty()) cachedDefault = DefaultFolder();
    folder = cachedDefault;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void SetFolder(const std::filesystem::path& folder) { FolderOverride() = folder; }

std::filesystem::path PathFor(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    Log::Warning("Refusing data file name \"" + std::string(name) + "\".");
    return {};
  }
  return Folder() / std::string(name);
}

bool Exists(std::string_view name) {
  const auto p = PathFor(name);
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

bool ReadAll(std::string_view name, std::string& text, uintmax_t maxBytes) {
  text.clear();
  const auto p = PathFor(name);
  std::error_code ec;
  if (p.empty() || !std::filesystem::is_regular_file(p, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec || size > maxBytes) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  text.resize(static_cast<size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (in.bad()) {
    text.clear();
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

std::vector<std::string> ReadLines(std::string_view name) {
  std::vector<std::string> lines;
  const auto p = PathFor(name);
  if (p.empty()) return lines;
  std::ifstream in(p, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

bool WriteAll(std::string_view name, std::string_view text) {
  const auto p = PathFor(name);
  if (p.empty()) return false;
  auto tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      Log::Warning("Could not write " + tmp.string() + ".");
      return false;
    }
  }
  SyncFile(tmp);
  std::error_code ec;
  std::filesystem::rename(tmp, p, ec);
  if (ec) {
    Log::Warning("Could not replace " + p.string() + ": " + ec.message());
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool Append(std::string_view name, std::string_view text) {
  const auto p = PathFor(name);
  if (p.empty()) return false;
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    Log::Warning("Could not append to " + p.string() + ".");
    return false;
  }
  return true;
}

bool Delete(std::string_view name) {
  const auto p = PathFor(name);
  std::error_code ec;
  return !p.empty() && std::filesystem::remove(p, ec);
}
}  // namespace DataFiles

std::string NewGuid() {
  std::random_device rd;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t r = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* HEX = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(HEX[b[i] >> 4]);
    s.push_back(HEX[b[i] & 0xF]);
  }
  return s;
}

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
