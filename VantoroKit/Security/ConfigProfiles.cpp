#include "VantoroKit/Security/ConfigProfiles.h"

#include "Platform/Text/Text.h"
#include "PlimsekKit/Shell.h"

namespace ConfigProfiles {
namespace {

std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::vector<ConfigProfile> parse(std::string_view listing) {
  static constexpr std::string_view kMarker = "profileIdentifier: ";
  std::vector<ConfigProfile> out;
  for (std::string_view line : Text::pieces(listing, '\n')) {
    const size_t at = line.find(kMarker);
    if (at == std::string_view::npos) continue;
    std::string_view level;
    for (size_t start = 0; start <= line.size();) {
      size_t end = line.find('[', start);
      if (end == std::string_view::npos) end = line.size();
      // A piece of spaces alone still counts as a piece: only an empty one is skipped.
      if (end > start) {
        level = trimmed(line.substr(start, end - start));
        break;
      }
      start = end + 1;
    }
    ConfigProfile p;
    p.level = level == "_computerlevel" ? "This Mac" : std::string(level);
    p.identifier = std::string(trimmed(line.substr(at + kMarker.size())));
    out.push_back(std::move(p));
  }
  return out;
}

bool enrolled(std::string_view status) {
  for (std::string_view line : Text::pieces(status, '\n')) {
    if (line.starts_with("MDM enrollment:") && line.find("Yes") != std::string_view::npos) return true;
  }
  return false;
}

bool managed(const std::string& tool) {
  return enrolled(Shell::run(tool, {"status", "-type", "enrollment"}, false, 60));
}

}  // namespace ConfigProfiles
