// libFuzzer target: the rules on file names of the leftovers and old-installer
// finders (names are whatever bytes a folder holds). No crash, and: an
// identifier is valid UTF-8, a part of the name, of three or more non-empty
// parts with no dot at either end; letters are a part of nothing but letters;
// an installer's app is one of the installed names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Leftovers/Leftovers.h"
#include "VantoroKit/OldInstallers/OldInstallers.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (auto id = Leftovers::bundleID(name)) {
    check(Utf8::valid(*id));
    check(name.starts_with(*id));
    check(!id->starts_with(".") && !id->ends_with("."));
    check(id->find("..") == std::string::npos);
    size_t dots = 0;
    for (char c : *id) dots += c == '.';
    check(dots >= 2);
    LeftoverGroup g{*id, {}};
    check(Utf8::valid(g.name()));
  }

  const std::string letters = OldInstallers::letters(name);
  check(Utf8::valid(letters));
  for (const Text::Character& c : Text::characters(letters)) check(Text::isLetter(c.first));

  // The input split in two: an installed name and an installer's file name.
  const size_t half = size / 2;
  const std::vector<std::string> installed{std::string(name.substr(0, half)), "Skyrider"};
  if (auto app = OldInstallers::app(name.substr(half), installed)) check(*app == installed[0] || *app == installed[1]);
  return 0;
}
