#include "VantoroKit/Components/Navigator.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Navigator, StartsOnTheOverviewWithNothingStacked) {
  Navigator nav;
  EXPECT_EQ(nav.place(), Place(Place::overview));
  EXPECT_TRUE(nav.path().empty());
}

TEST(Navigator, OpenSelectsThePlaceAndStacksOnlyTheTool) {
  struct Case {
    Tool tool;
    Place place;
    std::vector<Tool> path;
  };
  const std::vector<Case> cases = {
      {Tool::smart, Place::overview, {}},
      {Tool::health, Place::overview, {Tool::health}},
      {Tool::history, Place::maintenance, {Tool::history}},
      {Tool::junk, Place::storage, {Tool::junk}},
  };
  for (const Case& c : cases) {
    Navigator nav;
    nav.setPlace(Place::applications);
    nav.setPath({Tool::uninstaller, Tool::leftovers, Tool::updates});
    nav.open(c.tool);
    EXPECT_EQ(nav.place(), c.place) << c.tool.rawValue();
    EXPECT_EQ(nav.path(), c.path) << c.tool.rawValue();
  }
}

TEST(Navigator, OpenPublishesPlaceThenPath) {
  Navigator nav;
  std::vector<Navigator::Field> seen;
  std::vector<Place> placeAtPathChange;
  nav.onChange = [&](Navigator::Field f) {
    seen.push_back(f);
    if (f == Navigator::Field::path) placeAtPathChange.push_back(nav.place());
  };
  nav.open(Tool::map);
  EXPECT_EQ(seen, (std::vector{Navigator::Field::place, Navigator::Field::path}));
  EXPECT_EQ(placeAtPathChange, std::vector<Place>{Place::storage});
}
