// A home with the apps of Linux: AppImages with and without desktop entries,
// their icons and data folders, and Flatpak apps answered by the stand-in
// "flatpak" of tests/fixtures/Flatpak and "apt" of tests/fixtures/Apt, put first on PATH for the lifetime of
// the world. Needs a TempHome (HOME and the XDG folders) made before it.
//
// The golden list, by name: Drawing (AppImage run from Downloads), Editor
// (Flatpak, user, update 2.5.0), Locked (Flatpak, system, update 3.2),
// Media Player (Flatpak, system, running), Notes (AppImage 1.2.0 with entry
// and icon), Sketch (AppImage in Applications only).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Apps/Flatpak.h"
#include "Platform/Files/Places.h"
#include "tests/TestEnv.h"

namespace linuxapps {

namespace fs = std::filesystem;

inline void executable(const std::string& path, size_t bytes) {
  testenv::writeFile(path, std::string(bytes, 'A'));
  ::chmod(path.c_str(), 0755);
}

class World {
 public:
  // `home` is the TempHome's folder; `fixtures` the source tree's tests/fixtures.
  World(const std::string& home, const std::string& fixtures) : home_(home) {
    const std::string flatpak = fixtures + "/Flatpak";
    state_ = home + "/.flatpak-standin";
    fs::create_directories(state_ + "/bin");
    for (const char* f : {"list.txt", "updates.txt", "ps.txt"}) fs::copy_file(flatpak + "/" + f, state_ + "/" + f);
    fs::copy_file(flatpak + "/flatpak", state_ + "/bin/flatpak");
    // apt answers only "list --upgradable": three packages.
    fs::copy_file(fixtures + "/Apt/apt", state_ + "/bin/apt");
    fs::copy_file(fixtures + "/Apt/list-upgradable.txt", state_ + "/bin/list-upgradable.txt");
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    hadPath_ = path != nullptr;
    setenv("PATH", (state_ + "/bin:" + savedPath_).c_str(), 1);
    setenv("FLATPAK_STANDIN", state_.c_str(), 1);

    // AppImages: one with its entry and icon, one in Applications only, one run from Downloads.
    notes = home + "/Applications/Notes-1.2.0-x86_64.AppImage";
    sketch = home + "/Applications/Sketch.AppImage";
    drawing = home + "/Downloads/My Draw.AppImage";
    executable(notes, 30000);
    executable(sketch, 20000);
    executable(drawing, 10000);
    notesEntry = home + "/.local/share/applications/appimagekit-notes.desktop";
    testenv::writeFile(notesEntry, "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + notes +
                                       " %U\nIcon=appimagekit-notes\nX-AppImage-Version=1.2.0\n");
    testenv::writeFile(home + "/.local/share/applications/drawing.desktop",
                       "[Desktop Entry]\nType=Application\nName=Drawing\nExec=\"" + drawing + "\"\n");
    // An entry of a packaged program is no AppImage.
    testenv::writeFile(home + "/.local/share/applications/org.example.Terminal.desktop",
                       "[Desktop Entry]\nType=Application\nName=Terminal\nExec=/usr/bin/terminal\n");
    notesIcon = home + "/.local/share/icons/hicolor/256x256/apps/appimagekit-notes.png";
    testenv::writeFile(notesIcon, std::string(4000, 'p'));
    notesConfig = home + "/.config/Notes";
    testenv::writeFile(notesConfig + "/settings.ini", std::string(2000, 'c'));

    // Flatpak: the user's Editor has its folder and its data in ~/.var/app.
    editorFolder = home + "/.local/share/flatpak/app/org.example.Editor";
    testenv::writeFile(editorFolder + "/current/active/files/bin/editor", std::string(5000, 'e'));
    editorData = home + "/.var/app/org.example.Editor";
    testenv::writeFile(editorData + "/config/editor.conf", std::string(3000, 'd'));
  }
  ~World() {
    if (hadPath_)
      setenv("PATH", savedPath_.c_str(), 1);
    else
      unsetenv("PATH");
    unsetenv("FLATPAK_STANDIN");
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The current roots with a system root of the world's own (home/root), so
  // the machine's packages, entries and Flatpak folders never count.
  Places::Roots roots() const {
    Places::Roots r = Places::current();
    r.root = home_ + "/root";
    r.dataDirs = {home_ + "/root/usr/share"};
    return r;
  }
  // Removes a system Flatpak app through the tool, as the Uninstaller does; whether it went.
  bool uninstallSystemApp(const std::string& id) const {
    Flatpak::App app;
    app.identifier = id;
    app.installation = "system";
    return Flatpak::uninstall(app).ok;
  }

  // The stand-in answers `verb` for `id` with a failure printing `text`.
  void refuse(const std::string& verb, const std::string& id, const std::string& text) const {
    testenv::writeFile(state_ + "/answer-" + verb + "-" + id, text);
  }
  void goOffline() const { testenv::writeFile(state_ + "/offline", ""); }
  // Every call the stand-in got, one per line.
  std::string calls() const { return testenv::readFile(state_ + "/calls.txt"); }
  std::string state(const std::string& file) const { return testenv::readFile(state_ + "/" + file); }

  std::string notes, sketch, drawing, notesEntry, notesIcon, notesConfig, editorFolder, editorData;

 private:
  std::string home_, state_, savedPath_;
  bool hadPath_ = false;
};

}  // namespace linuxapps
