// Included first into every source of the browser build: what emscripten's libc++ 13 lacks of
// the C++20 library that the game uses.
#pragma once
#ifdef __cplusplus
#include <version>
#if !defined(__cpp_lib_bit_cast)
#include <type_traits>
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// libc++ 13 converts integers only; the save files' floats go through the C library here, which
// in the browser always has the "C" locale ('.' as the decimal mark).
#include <charconv>
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
namespace std {
inline to_chars_result to_chars(char* first, char* last, float value, chars_format fmt, int precision) {
  char buf[128];
  const double v = value;
  const int n = fmt == chars_format::scientific ? snprintf(buf, sizeof buf, "%.*e", precision, v)
                : fmt == chars_format::fixed    ? snprintf(buf, sizeof buf, "%.*f", precision, v)
                                                : snprintf(buf, sizeof buf, "%.*g", precision, v);
  if (n < 0 || n >= static_cast<int>(sizeof buf) || n > last - first) return {last, errc::value_too_large};
  memcpy(first, buf, static_cast<size_t>(n));
  return {first + n, errc()};
}

// The shortest form that reads back as the same float: the fewer characters of the plain and
// the exponent form, the plain one on a tie (as the standard says).
inline to_chars_result to_chars(char* first, char* last, float value) {
  const double v = value;
  char sci[64], plain[96];
  int ns = 0, np = 0;
  for (int precision = 1; precision <= 9; ++precision) {
    ns = snprintf(sci, sizeof sci, "%.*e", precision - 1, v);
    if (ns > 0 && strtof(sci, nullptr) == value) break;
  }
  for (int decimals = 0; decimals <= 50; ++decimals) {
    np = snprintf(plain, sizeof plain, "%.*f", decimals, v);
    if (np > 0 && np < static_cast<int>(sizeof plain) && strtof(plain, nullptr) == value) break;
    np = 0;
  }
  const bool usePlain = np > 0 && np <= ns;
  const char* text = usePlain ? plain : sci;
  const int n = usePlain ? np : ns;
  if (n <= 0 || n > last - first) return {last, errc::value_too_large};
  memcpy(first, text, static_cast<size_t>(n));
  return {first + n, errc()};
}

// Like the standard one: no leading blanks or '+', no hexadecimal, the longest number that reads.
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
  char buf[128];
  size_t n = 0;
  while (first + n < last && n + 1 < sizeof buf && strchr("0123456789.eE+-infatyINFATY", first[n]) && first[n]) {
    buf[n] = first[n];
    ++n;
  }
  buf[n] = '\0';
  if (n == 0 || buf[0] == '+') return {first, errc::invalid_argument};
  char* end = nullptr;
  errno = 0;
  const float v = strtof(buf, &end);
  if (end == buf) return {first, errc::invalid_argument};
  const char* ptr = first + (end - buf);
  if (errno == ERANGE) return {ptr, errc::result_out_of_range};
  value = v;
  return {ptr, errc()};
}
}  // namespace std
#endif
#endif
