// Configuration profiles: the listing and the enrolment status read from
// recorded outputs of the profiles tool, and the tool run through a stand-in.
#include "VantoroKit/Security/ConfigProfiles.h"

#include <gtest/gtest.h>

#include "tests/VantoroKit/Security/SecurityTools.h"

namespace {

using securitytools::fixture;

TEST(ConfigProfiles, ListingGivesOneRecordPerProfileLine) {
  const std::vector<ConfigProfile> expected{
      {"This Mac", "com.example.wifi"}, {"This Mac", "com.example.vpn"}, {"alice", "com.example.mail"}};
  EXPECT_EQ(ConfigProfiles::parse(fixture("profiles-list-all.txt")), expected);
  EXPECT_EQ(expected[2].id(), "alice|com.example.mail");

  // The level is the text up to the first `[`, after skipping leading brackets and trimming
  // blanks. That is why `[1] attribute…` yields the odd level `1] attribute…`: nothing stands
  // before its bracket. `_computerlevel` becomes "This Mac", and an empty identifier still makes a
  // record.
  const struct {
    const char* line;
    ConfigProfile want;
  } cases[] = {
      {"[1] attribute: profileIdentifier: a.b", {"1] attribute: profileIdentifier: a.b", "a.b"}},
      {" \t_computerlevel [3] attribute: profileIdentifier: \tx.y\t", {"This Mac", "x.y"}},
      {"bob[1] attribute: profileIdentifier: ", {"bob", ""}},
      {"[[[profileIdentifier: z", {"profileIdentifier: z", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ConfigProfiles::parse(c.line), std::vector<ConfigProfile>{c.want});
  }
  for (const char* none : {"", "\n\n", "There are no configuration profiles installed",
                           "x[1] attribute: profileidentifier: lower", "x[1] profileIdentifier:no-space"})
    EXPECT_TRUE(ConfigProfiles::parse(none).empty()) << none;
}

TEST(ConfigProfiles, EnrolmentNeedsAnUnindentedYesLine) {
  // A line has to begin with `MDM enrollment: Yes`, in that case. Text may follow it, and an
  // earlier "No" line does not settle the answer.
  const struct {
    std::string status;
    bool enrolled;
  } cases[] = {
      {fixture("profiles-status-enrolled.txt"), true},
      {fixture("profiles-status-none.txt"), false},
      {"MDM enrollment: Yes", true},
      {"MDM enrollment: No\nMDM enrollment: Yes (late)", true},
      {"  MDM enrollment: Yes", false},
      {"mdm enrollment: Yes", false},
      {"Enrolled via DEP: Yes\nMDM enrollment: No", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigProfiles::enrolled(c.status), c.enrolled) << c.status;
}

TEST(ConfigProfiles, ManagedAsksTheToolForTheEnrolmentStatus) {
  testenv::TempDir dir;
  EXPECT_TRUE(ConfigProfiles::managed(securitytools::tool(dir, "profiles", fixture("profiles-status-enrolled.txt"))));
  EXPECT_EQ(securitytools::calls(dir), "profiles status -type enrollment\n");
  // A tool that prints nothing and one that does not exist both count as not managed.
  EXPECT_FALSE(ConfigProfiles::managed(securitytools::tool(dir, "silent", "")));
  EXPECT_FALSE(ConfigProfiles::managed(dir / "missing"));
}

}  // namespace
