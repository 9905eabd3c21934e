// The Overview's rows and section state over the figures of the models.
#include "VantoroKit/Overview/Recommendations.h"

#include <gtest/gtest.h>

using Recommendations::Inputs;
using Recommendations::Status;

namespace {

// Every check reported and found nothing.
Inputs quiet() {
  Inputs in;
  in.securityDone = true;
  in.updatesDone = true;
  return in;
}

std::string ids(const std::vector<Recommendation>& rows) {
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : " ") + r.id;
  return out;
}

FileItem item(int64_t size, bool selected) {
  FileItem f;
  f.url = "/t/" + std::to_string(size);
  f.size = size;
  f.selected = selected;
  return f;
}

}  // namespace

TEST(Recommendations, EveryRowWithItsWordsSizeAndAction) {
  Inputs in = quiet();
  in.junk = 500;
  in.trashCount = 1234;
  in.trashSize = 70;
  in.largeCount = 12;
  in.largeSize = 9'000'000'000;
  in.worthALook = 2;
  in.findings = 3;
  in.updates = 4;
  using A = Recommendation::Action;
  const std::vector<Recommendation> want = {
      {"junk", "System junk", "Caches, logs and leftovers", 500, {A::clean, {}}},
      {"trash", "Trash", "1234 items", 70, {A::open, Tool::maintenance}},
      {"large", "Large files", "12 files over 1 GB", 9'000'000'000, {A::open, Tool::large}},
      {"startup", "Startup", "2 items worth a look", std::nullopt, {A::open, Tool::background}},
      {"security", "Security", "3 findings", std::nullopt, {A::open, Tool::security}},
      {"updates", "App updates", "4 apps", std::nullopt, {A::open, Tool::updates}},
  };
  EXPECT_EQ(Recommendations::rows(in), want);
}

TEST(Recommendations, CountOfOneTakesTheSingular) {
  Inputs in = quiet();
  in.trashCount = 1;
  in.largeCount = 1;
  in.worthALook = 1;
  in.findings = 1;
  in.updates = 1;
  std::vector<std::string> details;
  for (const auto& r : Recommendations::rows(in)) details.push_back(r.detail);
  EXPECT_EQ(details,
            (std::vector<std::string>{"1 item", "1 file over 1 GB", "1 item worth a look", "1 finding", "1 app"}));
}

// A row waits for its check; the section state follows the order of its rules.
TEST(Recommendations, RowsPendingAndStatusFollowTheChecks) {
  struct Case {
    const char* what;
    Inputs in;
    bool running, done;
    const char* rows;
    bool pending;
    Status status;
  };
  auto with = [](auto change) {
    Inputs in = quiet();
    change(in);
    return in;
  };
  const Case cases[] = {
      {"never scanned", quiet(), false, false, "", false, Status::notScanned},
      {"scanning, whatever the rows", with([](Inputs& i) { i.junk = 5; }), true, true, "junk", false,
       Status::inProgress},
      {"all clear", quiet(), false, true, "", false, Status::allClear},
      {"startup loading hides its row", with([](Inputs& i) {
         i.startupLoading = true;
         i.worthALook = 3;
       }),
       false, true, "", true, Status::stillChecking},
      {"security not done hides findings", with([](Inputs& i) {
         i.securityDone = false;
         i.findings = 2;
       }),
       false, true, "", true, Status::stillChecking},
      {"security done with one finding", with([](Inputs& i) { i.findings = 1; }), false, true, "security", false,
       Status::hasRecommendations},
      {"updates not done hide their row", with([](Inputs& i) {
         i.updatesDone = false;
         i.updates = 2;
       }),
       false, true, "", true, Status::stillChecking},
      {"rows while others still check", with([](Inputs& i) {
         i.largeCount = 1;
         i.updatesDone = false;
       }),
       false, true, "large", true, Status::hasRecommendations},
      {"zero figures give no rows", with([](Inputs& i) {
         i.trashSize = 10;
         i.largeSize = 10;
       }),
       false, true, "", false, Status::allClear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = Recommendations::rows(c.in);
    EXPECT_EQ(ids(rows), c.rows);
    EXPECT_EQ(Recommendations::pending(c.in), c.pending);
    EXPECT_EQ(Recommendations::status(c.running, c.done, !rows.empty(), Recommendations::pending(c.in)), c.status);
  }
}

// The first category named exactly "Trash", ticked or not, whatever its switch.
TEST(Recommendations, TrashIsTheFirstCategoryNamedTrash) {
  JunkCategory logs{.name = "User Logs", .items = {item(1, true)}};
  JunkCategory trash{.name = "Trash", .items = {item(10, false), item(20, true)}, .enabled = false};
  JunkCategory second{.name = "Trash", .items = {item(99, true)}};
  JunkCategory near{.name = "trash", .items = {item(5, true)}};
  EXPECT_TRUE(Recommendations::trash({logs, near}).empty());
  const auto found = Recommendations::trash({logs, trash, second});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(Recommendations::totalSize(found), 30);
}
