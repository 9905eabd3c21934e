// libFuzzer target: the readers of launchctl's "print-disabled", "list" and
// "print system" output. Any bytes: no crash, no out-of-bounds read; every
// label found stands in the text and holds no line feed (nor a quote for
// "print-disabled", nor a tab for "list").
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Startup/BackgroundItems.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto found = [&](const std::set<std::string>& labels, char banned) {
    for (const std::string& l : labels) {
      check(!l.empty() && text.find(l) != std::string_view::npos);
      check(l.find('\n') == std::string::npos && l.find(banned) == std::string::npos);
    }
  };
  found(BackgroundItems::disabledLabels(text), '"');
  found(BackgroundItems::listedLabels(text), '\t');
  found(BackgroundItems::systemServiceLabels(text), '\t');
  return 0;
}
