// libFuzzer target: the reader of pkgutil's "--check-signature" text. Any
// bytes: no crash, no out-of-bounds read; a yes needs the distribution
// status line and the first certificate naming the team.
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Updates/UpdateInstaller.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string team : {"TEAMID", "", "A"}) {
    if (UpdateInstaller::packageSignature(text, team)) {
      check(text.find("Status: signed by a developer certificate issued by Apple for distribution") !=
            std::string_view::npos);
      check(text.find("1. Developer ID Installer: ") != std::string_view::npos);
      check(text.find("(" + team + ")") != std::string_view::npos);
    }
  }
  return 0;
}
