// The updates model over the real checker and installer: feeds, the store
// lookup and a signed download on the HTTPS test server, Homebrew as a
// stand-in script, a private home with its settings and Trash.
#include "VantoroKit/Updates/UpdatesModel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Updates/EditorFixture.h"

namespace {

namespace fs = std::filesystem;
using editorfixture::writeScript;

constexpr const char* kDebian = "Debian GNU/Linux 12 (bookworm)";

class UpdatesModelTest : public testing::Test {
 protected:
  void SetUp() override {
    testenv::app();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    UrlSession::Options o = UpdateChecker::sessionOptions();
    o.caFile = server.ca();
    session = std::make_unique<UrlSession>(o);
    fs::create_directories(home / "tmp");
    // Homebrew: "outdated" prints the casks file; "upgrade" succeeds. Every call is logged.
    writeScript(home / "bin/brew", "#!/bin/sh\necho \"$*\" >> '" + home / "brew.log" + "'\n"
                                   "[ \"$1\" = outdated ] && cat '" + home / "casks.json" + "'\nexit 0\n");
    casks({"brewed"});
  }

  void casks(const std::vector<std::string>& names) {
    std::string json = R"({"casks":[)";
    for (size_t i = 0; i < names.size(); ++i)
      json += (i ? "," : "") + std::string(R"({"name":")") + names[i] +
              R"(","installed_versions":["1.0"],"current_version":"2.0"})";
    testenv::writeFile(home / "casks.json", json + "]}");
  }

  std::string apps() const { return home / "Applications"; }
  std::string editor() const { return apps() + "/Editor.app"; }

  // Editor with a feed offering 2.1 (signed download), two store apps (one
  // with a store page) and one app nothing can check.
  void buildApps(bool goodSignature = true) {
    const std::string bytes = archivemaker::make(archivemaker::Format::zip, editorfixture::newVersion(""));
    testenv::writeFile(server.www() + "/Editor-2.1.zip", bytes);
    const std::string signature = signer.sign(goodSignature ? bytes : bytes + "!");
    testenv::writeFile(server.www() + "/feeds/editor.xml",
                       R"(<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>)"
                       R"(<sparkle:version>2.1</sparkle:version><sparkle:releaseNotesLink>https://example.com/notes</sparkle:releaseNotesLink>)"
                       R"(<enclosure url=")" + server.url("Editor-2.1.zip") + R"(" length=")" +
                           std::to_string(bytes.size()) + R"(" sparkle:edSignature=")" + signature +
                           R"("/></item></channel></rss>)");
    editorfixture::install(editor(), std::nullopt, signer.publicKey(), server.url("feeds/editor.xml"));
    storeApp("Store A", "org.example.storea", R"("trackId":101,)");
    storeApp("Store B", "org.example.storeb", "");
    appstree::bundle(apps() + "/Plain.app", {{"CFBundleIdentifier", std::string("org.example.plain")}});
  }

  void storeApp(const std::string& name, const std::string& id, const std::string& track) {
    appstree::bundle(apps() + "/" + name + ".app",
                     {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", std::string("1.0")}},
                     appstree::Format::xml, true);
    testenv::writeFile(server.www() + "/lookup/" + id + ".json",
                       R"({"resultCount":1,"results":[{)" + track + R"("bundleId":")" + id +
                           R"(","version":"1.5"}]})");
  }

  UpdatesServices services() {
    UpdatesServices s;
    UpdateChecker::Config check;
    check.session = session.get();
    check.storeEndpoint = "https://127.0.0.1:" + std::to_string(server.port());
    check.systemVersion = kDebian;
    check.brewPaths = {home / "bin/brew"};
    UpdateInstaller::Config install;
    install.session = session.get();
    install.temporary = home / "tmp";
    install.history = &history;
    install.running = [](const std::string&) { return false; };
    s.apps = [this] { return AppBundles::all(false, {apps()}); };
    s.check = [this, check](const std::vector<AppBundle>& list) {
      note("check");
      return UpdateChecker::check(list, check);
    };
    s.install = [this, install](const AppUpdate& u) {
      note("install " + u.name);
      return UpdateInstaller::install(u, false, install);
    };
    s.brew = [this] { return UpdateChecker::brew({home / "bin/brew"}); };
    s.runBrew = [this](const std::string& path, const std::vector<std::string>& args, double timeout) {
      if (args.front() == "upgrade") note("brew " + args.back());
      return UpdateChecker::runBrew(path, args, timeout);
    };
    s.open = [this](const std::string& url) { note("open " + url); };
    s.settings = &Settings::standard();
    return s;
  }

  void note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu);
    log.push_back(what);
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu);
    return log;
  }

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
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.checking(); }, 30000));
  }

  testenv::TempHome home;
  testserver::TestServer server;
  std::unique_ptr<UrlSession> session;
  archivemaker::Signer signer;
  History history{std::nullopt};
  std::mutex mu;
  std::vector<std::string> log;  // guarded by mu
};

// A second check while one runs returns at once; the check publishes all
// four lists and stamps the model and the shared setting.
TEST_F(UpdatesModelTest, TwoQuickChecksRunOne) {
  buildApps();
  UpdatesModel m(services(), nullptr);
  EXPECT_FALSE(m.lastCheck());
  int finished = 0;
  QObject::connect(&m, &UpdatesModel::checkFinished, [&] { ++finished; });
  m.check();
  m.check();
  EXPECT_TRUE(m.checking());
  ASSERT_TRUE(testenv::waitUntil([&] { return finished == 1; }, 30000));
  testenv::waitUntil([] { return false; }, 200);  // no second check comes
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(calls(), std::vector<std::string>{"check"});
  EXPECT_TRUE(m.done());
  EXPECT_EQ(names(m.updates()), (std::vector<std::string>{"brewed", "Editor", "Store A", "Store B"}));
  ASSERT_EQ(m.cantCheck().size(), 1u);
  EXPECT_EQ(m.cantCheck()[0].name, "Plain");
  ASSERT_TRUE(m.lastCheck());
  EXPECT_EQ(Settings::standard().getDate(UpdatesModel::kLastCheckKey), m.lastCheck());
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
  m.installAll();
  // Both wait their turn already marked as installing.
  EXPECT_EQ(m.installing(), (std::set<std::string>{"Sparkle|" + editor(), "Homebrew|brewed"}));
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }, 60000));
  EXPECT_EQ(calls(), (std::vector<std::string>{"check", "brew brewed", "install Editor",
                                               "open macappstore://showUpdatesPage"}));
  EXPECT_EQ(names(m.updates()), (std::vector<std::string>{"Store A", "Store B"}));
  EXPECT_EQ(m.status(), "Editor updated to 2.1 \u00B7 the old version is in the Trash");
  EXPECT_TRUE(m.results().empty());
  EXPECT_EQ(editorfixture::which(editor()), "new");
  ASSERT_EQ(history.entries().size(), 1u);
  EXPECT_EQ(editorfixture::which(*history.entries()[0].trashed), "old");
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
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }, 30000));
  EXPECT_EQ(calls(), (std::vector<std::string>{"check", "brew ok@2"}));
  EXPECT_TRUE(m.results().empty());
  std::vector<std::string> left = names(m.updates());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"-x", "@x", "a b"}));
  EXPECT_EQ(testenv::commandOutput("grep -c upgrade '" + home / "brew.log" + "'"), "1");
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
  ASSERT_TRUE(testenv::waitUntil([&] { return m.installing().empty(); }, 30000));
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
  editorfixture::install(editor(), std::nullopt, std::nullopt, server.url("status/500"));
  appstree::bundle(apps() + "/Store C.app", {{"CFBundleIdentifier", std::string("org.example.storec")}},
                   appstree::Format::xml, true);  // the lookup knows nothing of it: 404
  appstree::bundle(apps() + "/Plain.app", {{"CFBundleIdentifier", std::string("org.example.plain")}});
  casks({});
  UpdatesModel m(services(), nullptr);
  checked(m);
  EXPECT_TRUE(m.done());
  EXPECT_EQ(m.failed().size(), 2u);
  EXPECT_FALSE(m.lastCheck());
  EXPECT_FALSE(Settings::standard().contains(UpdatesModel::kLastCheckKey));
}

TEST(UpdatesModelCasks, OnlyPlainNamesPass) {
  const std::pair<const char*, bool> cases[] = {
      {"brewed", true}, {"visual-studio-code", true}, {"font-fira-code@3", true}, {"0ad", true},
      {"a_b.c+d", true}, {"-x", false}, {"--force", false}, {"@x", false}, {"a b", false},
      {"a/b", false}, {"", false}, {"a\nb", false}, {".hidden", false},
  };
  for (const auto& [cask, safe] : cases) EXPECT_EQ(UpdatesModel::caskNameIsSafe(cask), safe) << cask;
}

}  // namespace
