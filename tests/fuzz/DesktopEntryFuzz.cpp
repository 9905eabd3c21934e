// libFuzzer target: desktop entries as the tools read them from the home's
// "applications" folder (StartupEntries::desktopEntry on the text;
// Places::desktopApplications, Places::execProgram and AppImages::list on
// the file) on any bytes. An application has its identifier and a name;
// the program of an Exec line is one file name.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Apps/AppImages.h"
#include "Platform/Files/Places.h"
#include "Platform/Services/StartupEntries.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto entry = StartupEntries::desktopEntry(text)) {
    if (entry->program) check(entry->program->find('\n') == std::string::npos);
  }
  fuzzfiles::write("home/.local/share/applications/org.example.App.desktop", data, size);
  Places::Roots roots;
  roots.home = fuzzfiles::folder() + "/home";
  roots.dataHome = roots.home + "/.local/share";
  roots.configHome = roots.home + "/.config";
  roots.cacheHome = roots.home + "/.cache";
  roots.root = fuzzfiles::folder() + "/root";
  roots.dataDirs = {roots.root + "/usr/share"};
  for (const Places::DesktopApplication& app : Places::desktopApplications(roots)) {
    check(app.identifier == "org.example.App" && !app.name.empty());
    if (auto program = Places::execProgram(app.exec, "/nonexistent"))
      check(program->name.find('/') == std::string::npos);
  }
  for (const AppImages::AppImage& image : AppImages::list(roots)) check(!image.path.empty() && image.path[0] == '/');
  return 0;
}
