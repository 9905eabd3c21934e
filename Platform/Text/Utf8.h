// File names are raw bytes everywhere; they are made valid UTF-8 only where a
// person reads them. A repaired name can no longer be opened: keep the raw
// bytes for every file operation. Stateless; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Utf8 {

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD; `s` itself when already valid.
std::string repaired(std::string_view s);

// Character classes of the platform's text, for words read from files and feeds:
// `spaces` is Unicode's space separators and the tab; `spacesAndNewlines` all
// separators, U+000A to U+000D and U+0085.
enum class Blank { spaces, spacesAndNewlines };

// `s` without the blanks of `which` at either end (ill-formed bytes are kept).
std::string_view trimmed(std::string_view s, Blank which);

// Whether the first character of `s` has a numeric value ("1", "١", "Ⅻ").
bool startsWithNumber(std::string_view s);

}  // namespace Utf8
