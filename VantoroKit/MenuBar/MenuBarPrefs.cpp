#include "VantoroKit/MenuBar/MenuBarPrefs.h"

#include "Platform/Services/Settings.h"

namespace MenuBarPrefs {

bool isShown(const Settings& defaults) {
  auto stored = defaults.get(key);
  const bool* on = stored ? std::get_if<bool>(&stored->value) : nullptr;
  return on && *on;
}

}  // namespace MenuBarPrefs
