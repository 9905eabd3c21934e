#include "VantoroKit/Components/Place.h"
#include "VantoroKit/Components/Tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> titles(const std::vector<Tool>& tools) {
  std::vector<std::string> out;
  for (Tool t : tools) out.emplace_back(t.rawValue());
  return out;
}

}  // namespace

TEST(Tool, AllCasesInDeclaredOrderWithTitlesAndIcons) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Smart Scan", "sparkles"},
      {"System Junk", "trash"},
      {"Cloud Downloads", "icloud.and.arrow.down"},
      {"Uninstaller", "shippingbox"},
      {"App Updates", "arrow.down.app"},
      {"Developer", "terminal"},
      {"Security", "lock.shield"},
      {"Health", "heart.text.square"},
      {"Large & Old Files", "doc.badge.ellipsis"},
      {"Duplicates", "doc.on.doc"},
      {"Similar Photos", "photo.on.rectangle.angled"},
      {"Disk Map", "chart.pie"},
      {"Startup", "power"},
      {"Maintenance", "wrench.and.screwdriver"},
      {"Auto Clean", "calendar.badge.clock"},
      {"What Grew", "chart.line.uptrend.xyaxis"},
      {"Cleaning History", "clock.arrow.circlepath"},
      {"Leftovers", "archivebox"},
      {"Old Installers", "opticaldiscdrive"},
      {"Performance", "gauge.with.dots.needle.67percent"},
      {"Sleep & Battery", "moon.zzz"},
      {"Organize", "folder.badge.gearshape"},
  };
  ASSERT_EQ(Tool::allCases().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    Tool t = Tool::allCases()[i];
    EXPECT_EQ(t.rawValue(), expected[i].first);
    EXPECT_EQ(t.id(), expected[i].first);
    EXPECT_EQ(t.icon(), expected[i].second) << expected[i].first;
    EXPECT_EQ(Tool::fromRawValue(expected[i].first), t);
  }
}

TEST(Tool, BlurbsAreEmptyExactlyForToolsNoPlaceLists) {
  for (Tool t : Tool::allCases()) {
    bool listed = false;
    for (Place p : Place::allCases())
      for (Tool u : p.tools()) listed = listed || u == t;
    EXPECT_EQ(t.blurb().empty(), !listed) << t.rawValue();
  }
  EXPECT_EQ(Tool(Tool::large).blurb(), "The biggest files, and the ones you haven't opened in a while");
  EXPECT_EQ(Tool(Tool::junk).blurb(), "Caches, logs and leftovers apps don't clean up");
}

TEST(Tool, FromRawValueIsExact) {
  EXPECT_EQ(Tool::fromRawValue("System Junk"), Tool(Tool::junk));
  EXPECT_EQ(Tool::fromRawValue("system junk"), std::nullopt);
  EXPECT_EQ(Tool::fromRawValue(" System Junk"), std::nullopt);
  EXPECT_EQ(Tool::fromRawValue(""), std::nullopt);
  EXPECT_EQ(Place::fromRawValue("Startup & Security"), Place(Place::startupSecurity));
  EXPECT_EQ(Place::fromRawValue("storage"), std::nullopt);
}

TEST(Tool, Matching) {
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"\t \t", {}},
      {"\n", {}},  // a line break is not trimmed and matches no title
      {" disk ", {"Disk Map"}},
      {"\tdisk\t", {"Disk Map"}},
      {"PHOTOS", {"Similar Photos"}},
      {"History", {}},
      {"Cleaning", {}},
      {"clean", {"Auto Clean"}},
      {"s",
       {"Smart Scan", "System Junk", "Cloud Downloads", "Uninstaller", "App Updates", "Security", "Large & Old Files",
        "Duplicates", "Similar Photos", "Disk Map", "Startup", "Leftovers", "Old Installers", "Sleep & Battery"}},
      {"o",
       {"Cloud Downloads", "Developer", "Large & Old Files", "Similar Photos", "Auto Clean", "Leftovers",
        "Old Installers", "Performance", "Organize"}},
      {"& b", {"Sleep & Battery"}},
      {"é", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(Tool::matching(c.query)), c.expected) << c.query;
}

TEST(Place, TitlesAndToolsInOrder) {
  struct Case {
    std::string title;
    std::vector<std::string> tools;
  };
  const std::vector<Case> expected = {
      {"Overview", {}},
      {"Storage",
       {"System Junk", "Cloud Downloads", "Large & Old Files", "Old Installers", "Duplicates", "Similar Photos",
        "Organize", "Disk Map", "What Grew", "Developer"}},
      {"Applications", {"Uninstaller", "Leftovers", "App Updates"}},
      {"Startup & Security", {"Startup", "Security"}},
      {"Maintenance", {"Performance", "Sleep & Battery", "Maintenance", "Auto Clean"}},
  };
  ASSERT_EQ(Place::allCases().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    Place p = Place::allCases()[i];
    EXPECT_EQ(p.rawValue(), expected[i].title);
    EXPECT_EQ(titles(p.tools()), expected[i].tools);
  }
}

TEST(Tool, PlaceOfEveryTool) {
  EXPECT_EQ(Tool(Tool::smart).place(), Place(Place::overview));
  EXPECT_EQ(Tool(Tool::health).place(), Place(Place::overview));
  EXPECT_EQ(Tool(Tool::history).place(), Place(Place::maintenance));
  EXPECT_EQ(Tool(Tool::map).place(), Place(Place::storage));
  EXPECT_EQ(Tool(Tool::leftovers).place(), Place(Place::applications));
  EXPECT_EQ(Tool(Tool::security).place(), Place(Place::startupSecurity));
  EXPECT_EQ(Tool(Tool::sleep).place(), Place(Place::maintenance));
  // Every listed tool stands in exactly one place, and that place is its place.
  for (Tool t : Tool::allCases()) {
    int count = 0;
    for (Place p : Place::allCases())
      for (Tool u : p.tools())
        if (u == t) {
          ++count;
          EXPECT_EQ(t.place(), p) << t.rawValue();
        }
    EXPECT_LE(count, 1) << t.rawValue();
  }
}

TEST(Tool, HashFollowsTheTitle) {
  EXPECT_EQ(std::hash<Tool>{}(Tool::junk), std::hash<std::string_view>{}("System Junk"));
  EXPECT_NE(std::hash<Tool>{}(Tool::junk), std::hash<Tool>{}(Tool::cloud));
}
