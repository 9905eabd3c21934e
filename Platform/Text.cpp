#include "Platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>

#include "Platform/Utf8.h"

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

// "de_DE.UTF-8@euro" -> "de_DE"; empty for "C", "POSIX" and nothing set.
std::string collationLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string id(v);
    id = id.substr(0, id.find_first_of(".@"));
    return id == "C" || id == "POSIX" ? std::string() : id;
  }
  return {};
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

struct NameOrder::Impl {
  std::unique_ptr<icu::Collator> collator;
};

NameOrder::NameOrder() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string id = collationLocale();
  const icu::Locale locale = id.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(id.c_str());
  impl_->collator.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (impl_->collator) impl_->collator->setStrength(icu::Collator::SECONDARY);
}

NameOrder::~NameOrder() = default;

bool NameOrder::less(std::string_view a, std::string_view b) const {
  if (!impl_->collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  return impl_->collator->compare(unicode(a), unicode(b), status) == UCOL_LESS;
}

}  // namespace Text
