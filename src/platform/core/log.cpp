/*
 * Sends each line to stderr and to the captures alive at that moment. Captures enter themselves in
 * a shared list when constructed and leave it when destroyed, so Write needs no other set-up.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

namespace {
// Built on first use, so a capture created during static initialisation still finds a list.
std::vector<LogCapture*>& Captures() {
  static std::vector<LogCapture*> captures;
  return captures;
}
bool g_echo = true;
}  // namespace

namespace Log {
void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void SetEcho(bool echo) { g_echo = echo; }

void Write(LogLevel level, std::string_view text) {
  if (g_echo) {
    // The explicit length is needed because a string_view need not end in a zero byte.
    std::fprintf(stderr, "%s%.*s\n", level == LogLevel::Warning ? "warning: " : "", static_cast<int>(text.size()),
                 text.data());
  }
  for (LogCapture* c : Captures()) c->_lines.push_back({level, std::string(text)});
}
}  // namespace Log

LogCapture::LogCapture() { Captures().push_back(this); }
LogCapture::~LogCapture() {
  auto& v = Captures();
  // Removal is by address, so captures may end in a different order than they began.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

size_t LogCapture::Count(LogLevel level) const {
  return static_cast<size_t>(
      std::count_if(_lines.begin(), _lines.end(), [&](const LogLine& l) { return l.level == level; }));
}

size_t LogCapture::CountContaining(std::string_view fragment) const {
  return static_cast<size_t>(std::count_if(
      _lines.begin(), _lines.end(), [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; }));
}
