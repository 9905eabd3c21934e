#include "Platform/Apps/Applications.h"

#include "Platform/Files/Places.h"

namespace Applications {

std::optional<std::string> displayName(const std::string& identifier) {
  auto app = Places::desktopApplication(identifier);
  if (!app) return std::nullopt;
  return app->name;
}

}  // namespace Applications
