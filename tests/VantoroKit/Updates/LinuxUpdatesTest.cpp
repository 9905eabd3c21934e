// App Updates with the apps of Linux: Flatpak's updates joined to its
// installed apps, listed by the model beside the feed updates, installed one
// at a time or all together through the stand-in flatpak (one succeeding,
// one refused), and the Debian packages counted from apt's listing.
#include <gtest/gtest.h>

#include "VantoroKit/Updates/UpdatesModel.h"

#include "tests/LinuxApps.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Updates/UpdatesWorld.h"

namespace {

// The join goes by app id and remote together. Editor is installed from flathub and from beta, and
// the flathub update pairs with the user copy at 2.4.1 alone. An update with no installed app,
// such as Gone, gives no row, and neither does Viewer, which has no update.
TEST(FlatpakUpdates, JoinsUpdatesToInstalledApps) {
  const std::vector<Flatpak::App> installed = {
      {"org.example.Editor", "Editor", "2.4.1", "flathub", "user", 1},
      {"org.example.Editor", "Editor", "2.0", "beta", "system", 1},  // another remote: not this update
      {"org.example.Viewer", "Viewer", "1.0", "flathub", "system", 1},
      {"org.example.Quiet", "Quiet", "", "flathub", "user", 1}};
  const std::vector<Flatpak::Update> updates = {
      {"org.example.Editor", "2.5.0", "flathub"}, {"org.example.Quiet", "", "flathub"}, {"org.example.Gone", "9", ""}};
  std::vector<std::string> got;
  for (const AppUpdate& u : UpdateChecker::flatpakUpdates(installed, updates))
    got.push_back(u.id() + " " + u.name + " " + u.installed + "->" + u.available + " " +
                  std::string(rawValue(u.source)));
  // Quiet's update carries no version, so the word "newer" takes its place; its installed version
  // stays empty. The id holds the source, the installation and the app id, which keeps a user copy
  // apart from a system one.
  EXPECT_EQ(got, (std::vector<std::string>{"Flatpak|user/org.example.Editor Editor 2.4.1->2.5.0 Flatpak",
                                           "Flatpak|user/org.example.Quiet Quiet ->newer Flatpak"}));
}

// Each test starts after one finished check, since SetUp waits for it. Member order matters:
// `apps` is built from the home folder of `world`, and `model`, which works with services from
// `world`, is destroyed first.
struct LinuxUpdates : ::testing::Test {
  void SetUp() override {
    // A skip returns from SetUp here, leaving `model` null; gtest then doesn't run the test body.
    if (!world.ready()) GTEST_SKIP() << world.whyNot();
    world.linuxApps = true;
    model = std::make_unique<UpdatesModel>(world.services(), nullptr);
    model->check();
    ASSERT_TRUE(testenv::waitUntil([&] { return !model->checking(); }));
  }
  // Gives an empty id when no update has that name, for instance once its row is gone after an
  // install.
  std::string idOf(const std::string& name) const {
    for (const AppUpdate& u : model->updates())
      if (u.name == name) return u.id();
    return {};
  }

  updatesworld::World world;
  linuxapps::World apps{world.home.path(), VANTORO_FIXTURES};
  std::unique_ptr<UpdatesModel> model;
};

TEST_F(LinuxUpdates, ListsFlatpakUpdatesAndCountsDebianPackages) {
  std::vector<std::string> got;
  for (int row = 0; row < model->updateRows()->count(); ++row) {
    const QVariantMap m = model->updateRows()->get(row);
    got.push_back((m["name"].toString() + " " + m["installed"].toString() + " -> " + m["available"].toString() + " · " +
                   m["source"].toString())
                      .toStdString());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Editor 2.4.1 -> 2.5.0 · Flatpak", "Locked 3.1 -> 3.2 · Flatpak"}));
  EXPECT_EQ(model->systemPackages(), 3);
  // Nothing but the listing was asked of apt or flatpak.
  EXPECT_EQ(apps.calls().find("update "), std::string::npos);
}

TEST_F(LinuxUpdates, InstallsOneAndReportsARefusal) {
  // The refusal has to be in place before the install starts. The "error: " at its front is
  // dropped in the result checked below.
  apps.refuse("update", "org.example.Locked", "error: Not authorized to update org.example.Locked\n");
  model->install(QString::fromStdString(idOf("Editor")));
  ASSERT_TRUE(testenv::waitUntil([&] { return model->installing().empty(); }));
  EXPECT_EQ(model->status(), "Editor updated to 2.5.0");
  ASSERT_EQ(model->updates().size(), 1u);
  EXPECT_NE(apps.calls().find("update --user --noninteractive org.example.Editor"), std::string::npos);
  EXPECT_NE(apps.state("list.txt").find("org.example.Editor\tEditor\t2.5.0"), std::string::npos);

  // Taken before the install, as it is the key under which the refusal is looked up in
  // `results()`.
  const std::string locked = idOf("Locked");
  model->install(QString::fromStdString(locked));
  ASSERT_TRUE(testenv::waitUntil([&] { return model->installing().empty(); }));
  EXPECT_EQ(model->results().at(locked), "Not authorized to update org.example.Locked");
  EXPECT_EQ(model->updates().size(), 1u);  // the row stays
}

TEST_F(LinuxUpdates, UpdateAllInstallsOneAfterAnother) {
  model->installAll();
  // Read straight after the call, before any waiting, so it counts the running install and the
  // queued one.
  EXPECT_EQ(model->installing().size(), 2u);  // the second waits its turn
  ASSERT_TRUE(testenv::waitUntil([&] { return model->installing().empty(); }));
  EXPECT_TRUE(model->updates().empty());
  const auto calls = world.calls();
  // Exactly one call for each app: being queued must neither lose an install nor run it twice.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flatpak Editor"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flatpak Locked"), 1);
  // A second check finds nothing newer.
  model->check();
  ASSERT_TRUE(testenv::waitUntil([&] { return !model->checking(); }));
  EXPECT_TRUE(model->updates().empty());
}

}  // namespace
