#include "PlimsekKit/Versions.h"

#include <locale.h>
#include <wctype.h>

#include <optional>

namespace Versions {
namespace {

// Decodes one UTF-8 character at `i`; a stray byte stands for itself.
char32_t next(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  char32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Characters with a numeric value: the decimal digit blocks of the common
// scripts, superscripts and subscripts, vulgar fractions, Roman numerals and
// circled numbers. Rarer numerics count as text.
bool isNumeric(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kRanges[] = {
      {0x30, 0x39},     {0xB2, 0xB3},     {0xB9, 0xB9},     {0xBC, 0xBE},     {0x660, 0x669},   {0x6F0, 0x6F9},
      {0x7C0, 0x7C9},   {0x966, 0x96F},   {0x9E6, 0x9EF},   {0xA66, 0xA6F},   {0xAE6, 0xAEF},   {0xB66, 0xB6F},
      {0xBE6, 0xBF2},   {0xC66, 0xC6F},   {0xCE6, 0xCEF},   {0xD66, 0xD78},   {0xE50, 0xE59},   {0xED0, 0xED9},
      {0xF20, 0xF33},   {0x1040, 0x1049}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0x2070, 0x2070}, {0x2074, 0x2079},
      {0x2080, 0x2089}, {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793}, {0x3007, 0x3007},
      {0x3021, 0x3029}, {0x3038, 0x303A}, {0xFF10, 0xFF19},
  };
  for (const auto& r : kRanges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

Part emit(const std::u32string& buf, bool digits) {
  if (digits) {
    int64_t v = 0;
    size_t count = 0;
    for (char32_t c : buf) {
      if (count++ == 18) break;
      if (c < '0' || c > '9') return Part::n(0);
      v = v * 10 + static_cast<int64_t>(c - '0');
    }
    return Part::n(v);
  }
  std::string text;
  for (char32_t c : buf) appendUTF8(text, lower(c));
  return Part::s(std::move(text));
}

}  // namespace

std::vector<Part> parts(std::string_view version) {
  std::vector<Part> out;
  std::u32string buf;
  bool digits = false;
  size_t i = 0;
  while (i < version.size()) {
    char32_t c = next(version, i);
    if (c == '.' || c == '-' || c == '_' || c == ' ') {
      if (!buf.empty()) out.push_back(emit(buf, digits));
      buf.clear();
      continue;
    }
    bool numeric = isNumeric(c);
    if (!buf.empty() && numeric != digits) {
      out.push_back(emit(buf, digits));
      buf.clear();
    }
    digits = numeric;
    buf.push_back(c);
  }
  if (!buf.empty()) out.push_back(emit(buf, digits));
  return out;
}

Order compare(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  const size_t len = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < len; ++i) {
    const Part* x = i < pa.size() ? &pa[i] : nullptr;
    const Part* y = i < pb.size() ? &pb[i] : nullptr;
    if (x && !x->isNumber()) {
      if (!y || y->isNumber()) return Order::ascending;
      const auto& xs = std::get<std::string>(x->value);
      const auto& ys = std::get<std::string>(y->value);
      if (xs == ys) continue;
      return xs < ys ? Order::ascending : Order::descending;
    }
    if (x) {
      int64_t xv = std::get<int64_t>(x->value);
      if (!y) {
        if (xv == 0) continue;
        return Order::descending;
      }
      if (!y->isNumber()) return Order::descending;
      int64_t yv = std::get<int64_t>(y->value);
      if (xv == yv) continue;
      return xv < yv ? Order::ascending : Order::descending;
    }
    // The first string has ended.
    if (!y->isNumber()) return Order::descending;
    if (std::get<int64_t>(y->value) == 0) continue;
    return Order::ascending;
  }
  return Order::same;
}

bool less(std::string_view a, std::string_view b) { return compare(a, b) == Order::ascending; }

}  // namespace Versions
