// libFuzzer target: Homebrew's three listings (info JSON, cleanup and
// autoremove dry runs). Any text: no crash, and what is read keeps its rules.
#include <cstdint>
#include <string_view>

#include "VantoroKit/Developer/Brew.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const BrewPackage& p : Brew::parseInfo(text)) {
    check(p.size == 0);
    if (p.cask) check(p.onRequest && !p.pinned);
    check(p.id() == (p.cask ? "cask:" : "formula:") + p.name);
  }
  const Brew::Cleanup c = Brew::parseCleanup(text);
  check(c.count >= 0 && c.bytes >= 0);
  check(static_cast<size_t>(c.count) <= size / 13);  // each counted line holds "Would remove:"
  if (c.count == 0) check(c.bytes == 0);
  for (const std::string& name : Brew::parseAutoremove(text)) {
    check(!name.empty());
    check(name.find(' ') == std::string::npos && name.find('\n') == std::string::npos);
    check(name.rfind("==>", 0) != 0);
  }
  // A safe name is a valid one.
  if (Brew::safeName(text)) check(Brew::validName(text));
  return 0;
}
