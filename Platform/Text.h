// The text rules the platform's string type applies to names: full
// lower-casing, user-perceived character counts, and the user's localized,
// case-insensitive order and containment. Built on ICU.
//
// Texts are UTF-8; one that is not valid is compared as repaired (bad bytes
// as U+FFFD), which only matters for the comparison: paths stay raw bytes.
// The free functions are stateless and callable from any thread; a NameOrder
// belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Text {

// Full Unicode lower-casing, locale-independent ("Straße" stays, "İ" becomes
// "i̇"), in composed form so that canonically equal names compare equal.
std::string lowercased(std::string_view s);

// The number of user-perceived characters (extended grapheme clusters).
size_t characterCount(std::string_view s);

// Whether a text's first code point starts a new character rather than
// extending the one before it (a combining or spacing mark, a joiner). True
// for an empty text and for bytes that are not UTF-8.
bool startsCharacter(std::string_view rest);

// Whether `text` holds `part`, case ignored (full case folding, canonical
// equivalence). An empty `part` is held by every text.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// Orders names the way the collation locale's language does, ignoring case
// but not accents (ICU at secondary strength). The locale is LC_ALL, then
// LC_COLLATE, then LANG, the first one set and not empty; "C", "POSIX" or
// none use the root order.
class NameOrder {
 public:
  NameOrder();
  ~NameOrder();
  NameOrder(const NameOrder&) = delete;
  NameOrder& operator=(const NameOrder&) = delete;

  // True when `a` sorts before `b`.
  bool less(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Text
