// The user's locale, as the environment names it (LC_ALL, then the category's
// own variable, then LANG; the first one set and not empty wins).
//
// Stand-in for the platform's current locale: its region and its localized,
// case-insensitive ordering of names. Callable from any thread; a
// NameCollator belongs to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Locale {

// The region of the messages locale in upper case: "DE" for "de_DE.UTF-8";
// empty for "C", "POSIX", a locale without a region or none at all.
std::string region();

// Orders UTF-8 names the way the collation locale's language does, ignoring
// case but not accents (ICU at secondary strength). Names that are not
// valid UTF-8 are compared with their bad bytes as U+FFFD.
class NameCollator {
 public:
  NameCollator();
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;

  // True when `a` sorts before `b`.
  bool less(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Locale
