// The switch of the tray extra: its settings key and its reader. Stateless;
// callable from any thread.
#pragma once

#include <string>

class Settings;

namespace MenuBarPrefs {

inline const std::string key = "showInMenuBar";

// The value stored under `key` when it is a Boolean; false when the key is
// absent or holds anything else (text "YES" included).
bool isShown(const Settings& defaults);

}  // namespace MenuBarPrefs
