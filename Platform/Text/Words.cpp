#include "Platform/Text/Words.h"

#include <cctype>
#include <utility>
#include <vector>

#include "Platform/Files/Volumes.h"
#include "Platform/System/BlockDevices.h"

namespace Words {
namespace {

// Whole texts whose Linux sentence is not the system's with some words
// swapped: the step or fact itself differs here.
const std::vector<std::pair<std::string_view, std::string_view>>& wholeTexts() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table{
      {"Nothing Is Slowing Your Mac", "Nothing Is Slowing Your Computer"},
      // Approval is an administrator enabling the helper's socket, asked through polkit.
      {"Lets Vantoro clean system files and other accounts. Approve its helper once in Login Items; it never asks for "
       "a password after that.",
       "Lets Vantoro clean system files and other accounts. Allow\u2026 asks once for an administrator's password to "
       "switch its helper on; it never asks again after that."},
      // The agent's timer "requires approval" only while the user has masked it.
      {"Switched off in System Settings \u2192 General \u2192 Login Items. Allow Vantoro there to turn them back on.",
       "Switched off with \u201Csystemctl --user mask\u201D. \u201Csystemctl --user unmask "
       "org.vantoro.Vantoro.agent.timer\u201D turns them back on."},
      {"Installs security fixes and XProtect updates by itself", "Installs security fixes by itself"},
      // Secure Boot and the kernel's lockdown keep the running system from being changed.
      {"System Integrity Protection", "Boot protection"},
      {"Only changeable from macOS Recovery", "Secure Boot is switched in the computer's firmware settings"},
      // What Flatpak's permission store and the apps' own permissions grant.
      {"Privacy permissions", "App permissions"},
      {"Apps you allowed, Apple's own not shown", "What Flatpak apps may use, as you allowed it or they came with it"},
      {"The permission stays after the app is gone; remove it in System Settings",
       "The permission stays after the app is gone; \u201Cflatpak permission-reset\u201D with its name removes it"},
      // Browser policies, added certificate authorities and domain enrolment.
      {"Configuration profiles", "Forced settings"},
      {"No configuration profiles", "Nothing forces settings on this computer"},
      {"This Mac is managed by an organisation (MDM)", "This computer is joined to an organisation's domain"},
      {"Flush DNS, reindex Spotlight, free up snapshots and more",
       "Flush DNS, empty the Trash, rebuild the application list"},
      // The tools' descriptions name only what their pages show here: no Xcode; the settings forced by
      // browser policies, added certificate authorities and a domain stand where profiles do.
      {"Xcode, simulators, Homebrew, Docker and package caches", "Homebrew, Docker and package caches"},
      {"Protections, adware, extensions and profiles", "Protections, adware, extensions and forced settings"},
      {"Asking Homebrew, Docker and Xcode\u2026", "Asking Homebrew and Docker\u2026"},
      // The developer caches System Junk takes here are the package managers' Linux folders.
      {"npm, pip, Cargo, Gradle, DerivedData and the like", "npm, pip, yarn, Go, Cargo, Gradle and the like"},
      {"macOS Caches", "System Service Caches"},
      // Of the system's caches the helper takes only package files already installed.
      {"/Library/Caches \u00B7 Apple's excluded", "/var/cache/apt/archives \u00B7 packages already installed"},
      // The desktop's search (tracker, baloo) drops its index and builds it again.
      {"Reindex Spotlight", "Rebuild the search index"},
      {"A Time Machine backup is running", "A backup is running"},
      // There is no Dock, and no quit request an app can answer: it gets SIGTERM.
      {"It's asked to quit as from the Dock, so it can offer to save your work.",
       "It's asked to end, as when you log out; an app that can still save your work does so first."},
  };
  return table;
}

// Phrases, longest first where one holds another. An empty replacement
// stands for the disk's name.
const std::vector<std::pair<std::string_view, std::string_view>>& phrases() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table{
      {"Macintosh HD", ""},
      {"Show in Finder", "Show in Folder"},
      {"Restore in Finder", "Show in Trash"},
      {"Quick Look", "Preview"},
      {"Finder", "the file manager"},
      {"Open in System Settings", "Open in Settings"},
      {"Change in System Settings", "Change in Settings"},
      {"System Settings", "Settings"},
      {"Login Items", "Autostart"},
      {"Launch Agents", "user services"},
      {"Launch Daemons", "system services"},
      {"Rebuild Launch Services", "Rebuild the application list"},
      {"Launch Services", "the application list"},
      {"menu-bar item", "tray icon"},
      {"menu-bar extra", "tray icon"},
      {"menu bar", "tray"},
      {"Menu bar", "Tray"},
      {", the App Store or Homebrew", ", Homebrew or Flatpak"},
      {"FileVault", "Disk encryption"},
      {"your Library", "your settings and data folders"},
      {"the Library", "the settings and data folders"},
      {"macOS", "Linux"},
      {"Mac", "computer"},
  };
  return table;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the text before `at` ends a sentence (or nothing comes before).
bool beginsSentence(const std::string& text, size_t at) {
  size_t i = at;
  while (i > 0 && text[i - 1] == ' ') --i;
  return i == 0 || text[i - 1] == '.' || text[i - 1] == '!' || text[i - 1] == '?' || text[i - 1] == '\n';
}

std::string replaced(std::string text, std::string_view phrase, std::string_view replacement) {
  size_t from = 0;
  while ((from = text.find(phrase, from)) != std::string::npos) {
    const size_t end = from + phrase.size();
    // A phrase that begins or ends with a letter must not begin or end inside a word.
    if ((isWordChar(phrase.front()) && from > 0 && isWordChar(text[from - 1])) ||
        (isWordChar(phrase.back()) && end < text.size() && isWordChar(text[end]))) {
      from = end;
      continue;
    }
    std::string words(replacement.empty() ? std::string_view(diskName()) : replacement);
    if (!words.empty() && std::islower(static_cast<unsigned char>(words[0])) && beginsSentence(text, from))
      words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    text.replace(from, phrase.size(), words);
    from += words.size();
  }
  return text;
}

}  // namespace

std::string say(std::string_view text) {
  for (const auto& [from, to] : wholeTexts())
    if (text == from) return std::string(to);
  std::string out(text);
  for (const auto& [phrase, replacement] : phrases())
    if (out.find(phrase) != std::string::npos) out = replaced(std::move(out), phrase, replacement);
  return out;
}

std::string diskName(const std::string& sysRoot) {
  // "/"'s device number: the last mount on "/" is the one on top.
  std::string device;
  for (const Volumes::Mount& m : Volumes::mounts(sysRoot + "/proc/self/mountinfo"))
    if (m.point == "/") device = m.device;
  // The device manager's record of a block device holds its file system's label.
  if (!device.empty())
    if (std::string label = BlockDevices::fsLabel(device, sysRoot); !label.empty()) return label;
  return "Computer";
}

const std::string& diskName() {
  static const std::string name = diskName("");
  return name;
}

bool has(Facility) { return false; }

}  // namespace Words
