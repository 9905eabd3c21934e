// Ordering of version strings the way people read them: "1.10" after "1.9",
// "2.0" equal to "2.0.0", "1.2b3" before "1.2".
//
// Stateless; callable from any thread. Any text parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Versions {

// One piece of a version string: a number (a run of numeric characters) or
// text (a run of other characters, lower-cased).
struct Part {
  std::variant<int64_t, std::string> value;

  static Part n(int64_t v) { return Part{v}; }
  static Part s(std::string v) { return Part{std::move(v)}; }
  bool isNumber() const { return std::holds_alternative<int64_t>(value); }
  bool operator==(const Part&) const = default;
};

enum class Order { ascending, same, descending };

// Splits at ".", "-", "_" and " " and wherever digits meet other characters.
// A digit run counts by its first 18 characters; numeric characters that are
// not ASCII digits make it 0.
std::vector<Part> parts(std::string_view version);

// ascending: `a` is older than `b`. Missing numbers count as 0; text ranks
// below the end of the string and below any number.
Order compare(std::string_view a, std::string_view b);

// True when compare(a, b) is ascending.
bool less(std::string_view a, std::string_view b);

}  // namespace Versions
