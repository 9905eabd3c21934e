// The text rules the platform's string type applies to names: full
// lower-casing, user-perceived character counts and case-insensitive
// containment (the order of names: Locale::NameCollator). Built on ICU.
//
// Texts are UTF-8; one that is not valid is compared as repaired (bad bytes
// as U+FFFD), which only matters for the comparison: paths stay raw bytes.
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One user-perceived character (extended grapheme cluster) of a text and the
// code point it begins with; `text` points into the text it was taken from.
struct Character {
  std::string_view text;
  char32_t first = 0;
};

// The characters of `s` in order; none when `s` is not valid UTF-8.
std::vector<Character> characters(std::string_view s);

// Properties of one code point, as the Unicode data of ICU gives them.
bool isAlphabetic(char32_t c);  // the Alphabetic property
bool isNumeric(char32_t c);     // any numeric type (digits of every script, fractions, numerals)
bool isLetter(char32_t c);      // general category L (Lu, Ll, Lt, Lm, Lo)

// The first letter of each word upper case, all other letters lower case
// (word breaks and title-casing of the root locale), in composed form.
std::string capitalized(std::string_view s);

// The canonical composition (NFC) of `s`: canonically equal texts become the
// same bytes, so comparing them byte by byte orders them by code point.
std::string composed(std::string_view s);

// The non-empty pieces of `text` between the `sep` bytes, in order.
std::vector<std::string_view> pieces(std::string_view text, char sep);

// The longest start of the valid UTF-8 text `s` that holds at most `most`
// bytes and ends between two characters.
std::string_view cut(std::string_view s, size_t most);

// ---- A tool's output

// The last line of `output` that is not blank, trimmed of spaces, tabs and
// carriage returns, made valid UTF-8 (ill-formed bytes as U+FFFD); lines
// beginning with `skipping` (when it is not empty) are passed over. Empty
// when there is none.
std::string lastLine(std::string_view output, std::string_view skipping = {});

// The value of the `n` ASCII decimal digits at `pos` (fixed-width date
// fields); -1 when they run past the end or are not all digits.
// REQUIRES: n <= 9
int digits(std::string_view s, size_t pos, size_t n);

}  // namespace Text
