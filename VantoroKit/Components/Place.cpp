#include "VantoroKit/Components/Place.h"

namespace {

constexpr std::array<std::string_view, Place::count> kTitles{"Overview", "Storage", "Applications",
                                                             "Startup & Security", "Maintenance"};

}  // namespace

const std::array<Place, Place::count>& Place::allCases() {
  static const std::array<Place, count> all{overview, storage, applications, startupSecurity, maintenance};
  return all;
}

std::optional<Place> Place::fromRawValue(std::string_view text) {
  for (Place p : allCases())
    if (p.rawValue() == text) return p;
  return std::nullopt;
}

std::string_view Place::rawValue() const { return kTitles[value]; }

const std::vector<Tool>& Place::tools() const {
  static const std::array<std::vector<Tool>, count> lists{{
      {},
      {Tool::junk, Tool::cloud, Tool::large, Tool::installers, Tool::duplicates, Tool::similar, Tool::organize,
       Tool::map, Tool::growth, Tool::developer},
      {Tool::uninstaller, Tool::leftovers, Tool::updates},
      {Tool::background, Tool::security},
      {Tool::performance, Tool::sleep, Tool::maintenance, Tool::autoClean},
  }};
  return lists[value];
}
