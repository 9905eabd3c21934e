// The updates model over the real checker and installer: feeds, the store
// lookup and a signed download on the HTTPS test server, Homebrew as a
// stand-in script, a private home with its settings and Trash.
#include "VantoroKit/Updates/UpdatesModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <algorithm>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Updates/UpdatesWorld.h"
#include "tests/VantoroKit/WorkFirst.h"

namespace {

class UpdatesModelTest : public testing::Test {
 protected:
  void SetUp() override {
    testenv::app();
    if (!w.ready()) GTEST_SKIP() << w.whyNot();
  }

  // Editor with a feed offering 2.1, two store apps (one with a store page),
  // one app nothing can check and one outdated cask.
  void buildApps(bool goodSignature = true) {
    w.editorWithFeed(goodSignature);
    w.storeApp("Store A", "org.example.storea", "101");
    w.storeApp("Store B", "org.example.storeb", "");
    appstree::bundle(w.apps() + "/Plain.app", {{"CFBundleIdentifier", std::string("org.example.plain")}});
    w.casks({"brewed"});
  }

  std::string editor() const { return w.editor(); }
  std::string apps() const { return w.apps(); }
  std::vector<std::string> calls() { return w.calls(); }
  UpdatesServices services() { return w.services(); }
  void casks(const std::vector<std::string>& names) { w.casks(names); }

  static const AppUpdate* find(const UpdatesModel& m, const std::string& name) {
    for (const AppUpdate& u : m.updates())
      if (u.name == name) return &u;
    return nullptr;
  }
  static std::vector<std::string> names(const std::vector<AppUpdate>& list) {
    std::vector<std::string> out;
    for (const AppUpdate& u : list) out.push_back(u.name);
    return out;
  }
  static void checked(UpdatesModel& m) {
    m.check();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.checking(); }));
  }

  updatesworld::World w;
};

// A second check while one runs returns at once; the check publishes all
// four lists and stamps the model and the shared setting.
TEST_F(UpdatesModelTest, TwoQuickChecksRunOne) {
  buildApps();
  UpdatesModel m(services(), nullptr);
  EXPECT_FALSE(m.lastCheck());
  int finished = 0;
  QObject::connect(&m, &UpdatesModel::checkFinished, [&] { ++finished; });
  int starts = 0;  // a check starts at once, so a second one would show here before any wait
  QObject::connect(&m, &UpdatesModel::checkingChanged, [&] { starts += m.checking() ? 1 : 0; });
  m.check();
  m.check();
  EXPECT_TRUE(m.checking());
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return finished == 1 && !m.checking(); }));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(calls(), std::vector<std::string>{"check"});
  EXPECT_TRUE(m.done());
  EXPECT_EQ(names(m.updates()), (std::vector<std::string>{"brewed", "Editor", "Store A", "Store B"}));
  ASSERT_EQ(m.cantCheck().size(), 1u);
  EXPECT_EQ(m.cantCheck()[0].name, "Plain");
  ASSERT_TRUE(m.lastCheck());
  EXPECT_EQ(Settings::standard().getDate(Updates::kLastCheckKey), m.lastCheck());
  // A new model reads the date the last one stored.
  UpdatesModel next(services(), nullptr);
  EXPECT_EQ(next.lastCheck(), m.lastCheck());
  EXPECT_FALSE(next.done());
}

// Install all: the cask, then the feed update, one after another in list
// order; the store's updates page once for the two store apps left.
TEST_F(UpdatesModelTest, InstallAllInOrderThenTheStorePageOnce) {
  buildApps();
  UpdatesModel m(services(), nullptr);
  checked(m);
  UpdateRows* rows = m.updateRows();
  QAbstractItemModelTester check(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  testenv::Signals seen(rows);
  {
    testenv::WorkFirst first;  // the first install ends before installAll() returns
    m.installAll();
  }
  // Both wait their turn already marked as installing, each on its own row.
  EXPECT_EQ(m.installing(), (std::set<std::string>{"Sparkle|" + editor(), "Homebrew|brewed"}));
  EXPECT_TRUE(rows->get(0)["installing"].toBool());
  EXPECT_TRUE(rows->get(1)["installing"].toBool());
  EXPECT_FALSE(rows->get(2)["installing"].toBool());
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }, 60000));
  // The installed updates left by their rows; the list was never made anew.
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
  EXPECT_EQ(seen.resets, 0);
  EXPECT_TRUE(seen.inserted.empty());
  EXPECT_EQ(rows->count(), 2);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"check", "brew brewed", "install Editor", "open macappstore://showUpdatesPage"}));
  EXPECT_EQ(names(m.updates()), (std::vector<std::string>{"Store A", "Store B"}));
  EXPECT_EQ(m.status(), "Editor updated to 2.1 \u00B7 the old version is in the Trash");
  EXPECT_TRUE(m.results().empty());
  EXPECT_EQ(editorfixture::which(editor()), "new");
  ASSERT_EQ(w.history.entries().size(), 1u);
  EXPECT_EQ(editorfixture::which(*w.history.entries()[0].trashed), "old");
  // A check clears the line.
  casks({});
  checked(m);
  EXPECT_FALSE(m.status());
  // With only store updates listed, installing all just opens the store's page.
  m.installAll();
  EXPECT_EQ(calls().back(), "open macappstore://showUpdatesPage");
  EXPECT_EQ(calls().size(), 6u);
}

// Store updates open their page (when they have one) and stay listed.
TEST_F(UpdatesModelTest, StoreUpdatesOpenTheStore) {
  buildApps();
  UpdatesModel m(services(), nullptr);
  checked(m);
  const AppUpdate a = *find(m, "Store A"), b = *find(m, "Store B");
  ASSERT_TRUE(a.storeURL);
  m.install(a);
  m.install(b);
  EXPECT_EQ(calls(), (std::vector<std::string>{"check", "open " + *a.storeURL}));
  EXPECT_EQ(m.results(), (std::map<std::string, std::string>{{a.id(), "Opened in the App Store"},
                                                             {b.id(), "Opened in the App Store"}}));
  EXPECT_EQ(m.updates().size(), 4u);
  EXPECT_TRUE(m.installing().empty());
}

// Cask names that could pass for an option or a second argument run nothing
// and leave no message.
TEST_F(UpdatesModelTest, UnsafeCasksRunNothing) {
  casks({"-x", "a b", "@x", "ok@2"});
  UpdatesModel m(services(), nullptr);
  checked(m);
  ASSERT_EQ(m.updates().size(), 4u);
  for (const AppUpdate& u : std::vector<AppUpdate>(m.updates())) m.install(u);
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"check", "brew ok@2"}));
  EXPECT_TRUE(m.results().empty());
  std::vector<std::string> left = names(m.updates());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"-x", "@x", "a b"}));
  EXPECT_EQ(testenv::commandOutput("grep -c upgrade '" + w.home / "brew.log" + "'"), "1");
}

// A failed install's message stays on the row through a later check that
// lists the update again; the app is left alone.
TEST_F(UpdatesModelTest, FailureMessageOutlivesACheck) {
  buildApps(false);
  UpdatesModel m(services(), nullptr);
  checked(m);
  const std::string id = "Sparkle|" + editor();
  m.install(QString::fromStdString(id));
  m.install(QString::fromStdString(id));  // a second press while it installs does nothing
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }));
  const std::string message = "The download isn't signed by the app's developer, so it wasn't installed";
  EXPECT_EQ(m.results().at(id), message);
  EXPECT_FALSE(m.status());
  checked(m);
  ASSERT_TRUE(find(m, "Editor"));
  EXPECT_EQ(m.results().at(id), message);
  EXPECT_EQ(editorfixture::which(editor()), "old");
  const std::vector<std::string> c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "install Editor"), 1);
}

// Offline: every app that could be asked failed. The check is done, but
// neither the model nor the setting is stamped, so the agent tries again.
TEST_F(UpdatesModelTest, CheckWhereNothingAnsweredStampsNothing) {
  editorfixture::install(editor(), std::nullopt, std::nullopt, w.server.url("status/500"));
  appstree::bundle(apps() + "/Store C.app", {{"CFBundleIdentifier", std::string("org.example.storec")}},
                   appstree::Format::xml, true);  // the lookup knows nothing of it: 404
  appstree::bundle(apps() + "/Plain.app", {{"CFBundleIdentifier", std::string("org.example.plain")}});
  casks({});
  UpdatesModel m(services(), nullptr);
  checked(m);
  EXPECT_TRUE(m.done());
  EXPECT_EQ(m.failed().size(), 2u);
  EXPECT_FALSE(m.lastCheck());
  EXPECT_FALSE(Settings::standard().contains(Updates::kLastCheckKey));
}

TEST(UpdatesModelCasks, OnlyPlainNamesPass) {
  const std::pair<const char*, bool> cases[] = {
      {"brewed", true},
      {"visual-studio-code", true},
      {"font-fira-code@3", true},
      {"0ad", true},
      {"a_b.c+d", true},
      {"-x", false},
      {"--force", false},
      {"@x", false},
      {"a b", false},
      {"a/b", false},
      {"", false},
      {"a\nb", false},
      {".hidden", false},
  };
  for (const auto& [cask, safe] : cases) EXPECT_EQ(UpdatesModel::caskNameIsSafe(cask), safe) << cask;
}

}  // namespace
