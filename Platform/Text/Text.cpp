#include "Platform/Text/Text.h"

#include "Platform/Text/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "Platform/Text/Utf8.h"

namespace Text {
namespace {

icu::UnicodeString unicode(std::string_view s) {
  if (Utf8::valid(s)) return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  const std::string fixed = Utf8::repaired(s);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(fixed.data(), int32_t(fixed.size())));
}

icu::UnicodeString composed(const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return u;
  icu::UnicodeString out = nfc->normalize(u, status);
  return U_SUCCESS(status) ? out : u;
}

}  // namespace

std::string lowercased(std::string_view s) {
  icu::UnicodeString u = unicode(s);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  composed(u).toUTF8String(out);
  return out;
}

size_t characterCount(std::string_view s) {
  const icu::UnicodeString u = unicode(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return static_cast<size_t>(u.countChar32());
  it->setText(u);
  size_t n = 0;
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) ++n;
  return n;
}

bool startsCharacter(std::string_view rest) {
  if (rest.empty()) return true;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data()), i, int32_t(std::min<size_t>(rest.size(), 4)), c);
  if (c < 0) return true;
  const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind != U_GCB_EXTEND && kind != U_GCB_SPACING_MARK && kind != U_GCB_ZWJ;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  icu::UnicodeString t = unicode(text), p = unicode(part);
  t.foldCase(U_FOLD_CASE_DEFAULT);
  p.foldCase(U_FOLD_CASE_DEFAULT);
  return composed(t).indexOf(composed(p)) >= 0;
}

std::vector<Character> characters(std::string_view s) {
  std::vector<Character> out;
  if (s.empty() || !Utf8::valid(s)) return out;
  UErrorCode status = U_ZERO_ERROR;
  // Over the UTF-8 bytes themselves, so the breaks are byte offsets into `s`.
  UText* text = utext_openUTF8(nullptr, s.data(), int64_t(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(text);
    return out;
  }
  it->setText(text, status);
  int32_t from = it->first();
  for (int32_t to = it->next(); to != icu::BreakIterator::DONE && U_SUCCESS(status); from = to, to = it->next()) {
    int32_t i = from;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    out.push_back({s.substr(size_t(from), size_t(to - from)), char32_t(c)});
  }
  utext_close(text);
  return out;
}

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

bool isNumeric(char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool isLetter(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0; }

std::string capitalized(std::string_view s) {
  icu::UnicodeString u = unicode(s);
  u.toTitle(nullptr, icu::Locale::getRoot());
  std::string out;
  composed(u).toUTF8String(out);
  return out;
}

std::string composed(std::string_view s) {
  std::string out;
  composed(unicode(s)).toUTF8String(out);
  return out;
}

std::vector<std::string_view> pieces(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view cut(std::string_view s, size_t most) {
  if (s.size() <= most) return s;
  size_t n = most;
  // Back to the start of a code point, then of a whole character.
  while (n > 0 && ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80 || !startsCharacter(s.substr(n)))) --n;
  return s.substr(0, n);
}

std::string lastLine(std::string_view output, std::string_view skipping) {
  auto trimmed = [](std::string_view line) {
    for (size_t before = line.size() + 1; line.size() < before;) {
      before = line.size();
      line = Utf8::trimmed(line, Utf8::Blank::spaces);
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
    }
    return line;
  };
  size_t end = output.size();
  while (end > 0) {
    const size_t nl = output.rfind('\n', end - 1);
    const size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    const std::string_view line = trimmed(output.substr(begin, end - begin));
    if (!line.empty() && (skipping.empty() || !line.starts_with(skipping))) return Utf8::repaired(line);
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  return {};
}

int digits(std::string_view s, size_t pos, size_t n) {
  if (pos > s.size() || n > s.size() - pos) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace Text
