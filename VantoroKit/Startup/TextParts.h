// How the startup readers cut text: white space is the tab and the Unicode
// space separators (general category Zs), never a line break; an integer is
// decimal digits with an optional sign that fit 64 bits.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace TextParts {

// The length of the space that begins at `s[i]`; 0 when none does.
inline size_t at(std::string_view s, size_t i) {
  auto is = [&](std::string_view seq) { return s.compare(i, seq.size(), seq) == 0 ? seq.size() : 0; };
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t') return 1;
  if (c == 0xC2) return is("\xC2\xA0");      // U+00A0
  if (c == 0xE1) return is("\xE1\x9A\x80");  // U+1680
  if (c == 0xE3) return is("\xE3\x80\x80");  // U+3000
  if (c != 0xE2 || i + 2 >= s.size()) return 0;
  const unsigned char b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
  if (b == 0x80 && (d <= 0x8A || d == 0xAF)) return 3;  // U+2000...U+200A, U+202F
  if (b == 0x81 && d == 0x9F) return 3;                 // U+205F
  return 0;
}

// The length of the space that ends at `s[end - 1]`; 0 when none does.
inline size_t before(std::string_view s, size_t end) {
  for (size_t n = 1; n <= 3 && n <= end; ++n)
    if (at(s, end - n) == n) return n;
  return 0;
}

inline std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    size_t n = before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

// The pieces between runs of spaces, empty ones dropped.
inline std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  while (i < s.size()) {
    size_t n = at(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

// The pieces of `s` between `separator`s, empty ones dropped.
inline std::vector<std::string_view> pieces(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(separator, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline std::optional<int64_t> integer(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace TextParts
