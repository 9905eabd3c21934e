// libFuzzer target: DevTool::bytes and DevTool::lastLine. Any text: a count
// that is never negative, and a last line that is one trimmed line of valid
// UTF-8, never a Homebrew heading.
#include <cstdint>
#include <string_view>

#include "Platform/Text/Utf8.h"
#include "VantoroKit/Developer/DevTool.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(DevTool::bytes(text) >= 0);
  const std::string line = DevTool::lastLine(text);
  check(line.find('\n') == std::string::npos);
  check(line.rfind("==>", 0) != 0);
  check(Utf8::valid(line));
  if (!line.empty()) {
    check(line.front() != ' ' && line.front() != '\t' && line.front() != '\r');
    check(line.back() != ' ' && line.back() != '\t' && line.back() != '\r');
    // Ill-formed bytes come back repaired; a valid text holds its line as it is.
    if (Utf8::valid(text)) check(text.find(line) != std::string_view::npos);
  }
  return 0;
}
