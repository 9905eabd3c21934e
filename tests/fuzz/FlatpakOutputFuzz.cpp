// libFuzzer target: the readers of the flatpak tool's output
// (Flatpak::parseInstalled, parseUpdates, parseRunning, parseSize and
// failureLine) on any text. Every app or update read carries an identifier
// that can never pass for an option or a path; a size is never negative; a
// failure line is one line of valid UTF-8 of at most 200 bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Apps/Flatpak.h"
#include "Platform/Text/Utf8.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const Flatpak::App& app : Flatpak::parseInstalled(text)) {
    check(Flatpak::isSafeIdentifier(app.identifier));
    check(!app.name.empty() && !app.installation.empty() && app.size >= 0);
  }
  for (const Flatpak::Update& u : Flatpak::parseUpdates(text)) check(Flatpak::isSafeIdentifier(u.identifier));
  for (const std::string& id : Flatpak::parseRunning(text)) check(Flatpak::isSafeIdentifier(id));
  check(Flatpak::parseSize(text) >= 0);
  const std::string line = Flatpak::failureLine(text, "fallback");
  check(line.size() <= 200 && Utf8::valid(line) && line.find('\n') == std::string::npos);
  return 0;
}
