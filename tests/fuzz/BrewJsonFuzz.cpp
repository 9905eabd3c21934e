// libFuzzer target: Homebrew's "outdated --cask --json=v2" output. Any text:
// no crash, and every update read is a cask update named by its cask.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "VantoroKit/Updates/UpdateChecker.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const AppUpdate& u : UpdateChecker::parseBrew(text)) {
    check(u.source == AppUpdate::Source::homebrew);
    check(u.cask && *u.cask == u.name);
    check(!u.app && !u.item && !u.storeURL);
  }
  return 0;
}
