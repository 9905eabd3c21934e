#include "VantoroKit/Security/MacSettings.h"

namespace MacSettings {

Sources Sources::current() {
  Sources s;
  s.places = Places::current();
  return s;
}

std::vector<MacSetting> read(const Sources&) { return {}; }
std::string xprotect(const Sources&) { return {}; }
void open(const std::string&) {}
std::optional<std::chrono::system_clock::time_point> lenient(std::string_view) { return std::nullopt; }
std::optional<bool> tested(std::string_view output, std::string_view marker) {
  if (output.empty()) return std::nullopt;
  return output.find(marker) != std::string_view::npos;
}
std::string xprotectDetail(std::string_view, const std::string&) { return {}; }

}  // namespace MacSettings
