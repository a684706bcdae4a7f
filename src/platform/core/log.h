// The game's log: plain text lines at two levels. Tests capture it with LogCapture.
//
// One log per process, reached only through the Log functions: a line goes to stderr (unless
// the echo is off) and to every live capture. It is not an engine service because most lines
// come from code that has no engine at hand (file reading, the block catalogue, the sound
// output).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel { Info, Warning };

struct LogLine {
  LogLevel level;
  std::string text;
};

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Write(LogLevel level, std::string_view text);
// When false, lines are not printed to stderr (captures still see them). Default: true.
void SetEcho(bool echo);
}  // namespace Log

// Records every line written while it lives (nested captures all see the lines).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& Lines() const { return _lines; }
  size_t Count(LogLevel level) const;
  size_t CountContaining(std::string_view fragment) const;
  bool Contains(std::string_view fragment) const { return CountContaining(fragment) > 0; }
  void Clear() { _lines.clear(); }

 private:
  friend void Log::Write(LogLevel, std::string_view);
  std::vector<LogLine> _lines;
};
