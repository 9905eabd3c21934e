// The whole check against the HTTPS test server: the developer tool's JSON
// against a golden file, and feeds that stall, trickle, never end or
// redirect to plain HTTP.
#include "VantoroKit/Updates/UpdateChecker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Platform/Services/Subprocess.h"
#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/VantoroKit/Updates/AppsTree.h"

namespace {

using namespace std::chrono_literals;
using appstree::Format;
using appstree::Keys;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kFixtures = std::string(VANTORO_FIXTURES) + "/updates";
constexpr const char* kDebian = "Debian GNU/Linux 12 (bookworm)";

class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    fs::copy(kFixtures + "/feeds", server.www() + "/feeds", fs::copy_options::recursive);
    fs::copy(kFixtures + "/lookup", server.www() + "/lookup", fs::copy_options::recursive);
    savedLocale_ = std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL")) : std::nullopt;
    setenv("LC_ALL", "C", 1);  // the store region "US", root name order
  }
  void TearDown() override {
    if (savedLocale_)
      setenv("LC_ALL", savedLocale_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

  std::string feed(const std::string& path) { return server.url(path); }

  Keys app(const std::string& id, const std::string& version, const std::string& feedPath = "",
           const std::string& build = "") {
    Keys k{{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", version}};
    if (!feedPath.empty()) k.push_back({"SUFeedURL", feed(feedPath)});
    if (!build.empty()) k.push_back({"CFBundleVersion", build});
    return k;
  }

  // Two roots standing for "/Applications" and "~/Applications", holding
  // one app for each case the golden file shows.
  void buildTree(const std::string& a, const std::string& b) {
    using appstree::bundle;
    bundle(a + "/Store Plus Feed.app", app("org.example.storefeed", "2.0", "feeds/newer.xml"), Format::xml, true);
    bundle(a + "/Store Old.app", app("org.example.storeold", "1.0"), Format::binary, true);
    bundle(a + "/Store No Track.app", app("org.example.notrack", "1.0"), Format::xml, true);
    bundle(a + "/Store Unknown.app", app("org.example.unknown", "1.0"), Format::xml, true);
    bundle(a + "/Store Empty Version.app", {{"CFBundleIdentifier", "org.example.noversion"}}, Format::xml, true);
    bundle(a + "/Feed 404.app", app("org.example.f404", "1.0", "status/404"));
    bundle(a + "/Feed 500.app", app("org.example.f500", "1.0", "status/500"));
    bundle(a + "/Channels.app", app("org.example.channels", "4.0", "feeds/channels.xml"));
    bundle(a + "/Build Bump.app", app("org.example.build", "3.1", "feeds/build.xml", "1200"), Format::binary);
    bundle(a + "/No Build.app", app("org.example.nobuild", "1.9", "feeds/nobuild.xml"));
    bundle(a + "/Delta.app", app("org.example.delta", "1.0", "feeds/delta.xml", "100"));
    bundle(a + "/Min System.app", app("org.example.minsystem", "3.0", "feeds/minsystem.xml"));
    bundle(a + "/Cut Feed.app", app("org.example.cut", "1.2", "feeds/cut.xml"));
    bundle(a + "/Plain.app", app("org.example.plain", "1.0"));
    bundle(a + "/Http Feed.app",
           {{"CFBundleIdentifier", "org.example.http"},
            {"SUFeedURL", "http://127.0.0.1:" + std::to_string(server.port()) + "/feeds/brewed.xml"}});
    bundle(a + "/Spaced Feed.app",
           {{"CFBundleIdentifier", "org.example.spaced"},
            {"CFBundleShortVersionString", "1.0"},
            {"SUFeedURL", " \t" + feed("feeds/uptodate.xml") + "\t "}},
           Format::binary);
    bundle(a + "/Utilities/Nested.app", app("org.example.nested", "1.0"));
    bundle(a + "/Suite/Tools/Deep Two.app", app("org.example.deeptwo", "1.0"));
    bundle(a + "/Suite/Tools/More/Too Deep.app", app("org.example.toodeep", "1.0"));
    bundle(a + "/Plugin.bundle/Inside.app", app("org.example.inside", "1.0"));
    fs::create_directories(a + "/No Info.app/Contents");
    bundle(a + "/Safari.app", app("com.apple.Safari", "17.0"));
    bundle(a + "/Applesoft.app", app("com.applesoft.tool", "1.0"));
    bundle(a + "/beta.app", {{"CFBundleIdentifier", "org.example.beta"}, {"CFBundleName", "beta"}});
    bundle(a + "/Alpha.app", {{"CFBundleIdentifier", "org.example.Alpha"}, {"CFBundleName", "Alpha"}});
    bundle(b + "/alpha.app", {{"CFBundleIdentifier", "org.example.alpha"}, {"CFBundleName", "alpha"}});
    bundle(a + "/Both.app", app("org.example.both", "1.0", "feeds/uptodate.xml"));
    bundle(b + "/Both.app", app("org.example.both", "1.0", "feeds/uptodate.xml"), Format::binary);
    bundle(b + "/Brewed.app", app("org.example.brewed", "1.0", "feeds/brewed.xml"));
    bundle(
        a + "/Empty Name.app",
        {{"CFBundleIdentifier", "org.example.emptyname"}, {"CFBundleDisplayName", ""}, {"CFBundleName", "Not This"}});
    bundle(a + "/Wrong Types.app",
           {{"CFBundleIdentifier", "org.example.wrong"},
            {"CFBundleName", true},
            {"CFBundleShortVersionString", int64_t{3}},
            {"SUFeedURL", std::vector<std::string>{feed("feeds/brewed.xml")}}},
           Format::binary);
  }

  // A brew stand-in that prints the fixture's outdated casks and exits 1, as brew does then.
  std::string brewStandIn(const std::string& dir) {
    std::string path = dir + "/brew";
    testenv::writeFile(path, "#!/bin/sh\n[ \"$*\" = 'outdated --cask --json=v2' ] || exit 2\ncat '" + kFixtures +
                                 "/brew-outdated.json'\nexit 1\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // The developer tool's output with the temporary folder and port written as placeholders.
  std::string runTool(std::vector<std::string> args, const std::string& tmp) {
    const std::vector<std::string> common = {"--ca",         server.ca(),    "--store",
                                             server.url(""), "--store-host", "apps.example.com",
                                             "--os",         kDebian,        "--sorted"};
    args.insert(args.end(), common.begin(), common.end());
    Subprocess::Result r = Subprocess::run(UPDATE_CHECK_TOOL, args, 120s);
    EXPECT_EQ(r.exitCode, 0);
    std::string out = std::regex_replace(r.output, std::regex(tmp), "<tmp>");
    return std::regex_replace(out, std::regex(":" + std::to_string(server.port()) + "/"), ":<port>/");
  }

  testserver::TestServer server;
  std::optional<std::string> savedLocale_;
};

void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = kFixtures + "/" + name;
  if (std::getenv("VANTORO_UPDATE_GOLDEN")) testenv::writeFile(path, actual);
  EXPECT_EQ(testenv::readFile(path), actual) << "golden file " << path;
}

TEST_F(UpdateCheckTest, FixtureTreeMatchesGolden) {
  testenv::TempDir tmp;
  const std::string a = tmp / "Applications", b = tmp / "home/Applications";
  buildTree(a, b);
  fs::create_directories(tmp / "empty");
  const std::string brew = brewStandIn(tmp.path());
  testenv::writeFile(tmp / "not-executable", "#!/bin/sh\n");
  appstree::bundle(tmp / "one/Brewed.app", app("org.example.brewed", "1.0", "feeds/brewed.xml"));

  std::string full = runTool({"--root", a, "--root", b, "--brew", brew}, tmp.path());
  const size_t requestsAfterFull = server.requests().size();
  std::string noApps = runTool({"--root", tmp / "empty", "--brew", brew}, tmp.path());
  EXPECT_EQ(server.requests().size(), requestsAfterFull) << "no apps, no requests";
  std::string noBrew =
      runTool({"--root", tmp / "one", "--brew", tmp / "missing", "--brew", tmp / "not-executable"}, tmp.path());
  expectGolden("check.golden", "== full\n" + full + "== no apps\n" + noApps + "== no brew\n" + noBrew);

  // Each app lands in exactly one list.
  auto result = nlohmann::json::parse(full);
  std::multiset<std::string> listed;
  for (const auto& u : result["updates"])
    if (!u["app"].is_null()) listed.insert(u["app"].get<std::string>());
  for (const char* list : {"upToDate", "cantCheck", "failed"})
    for (const auto& x : result[list]) listed.insert(x["url"].get<std::string>());
  std::multiset<std::string> installed;
  for (const AppBundle& x : AppBundles::all(false, {a, b}))
    installed.insert(std::regex_replace(x.url, std::regex(tmp.path()), "<tmp>"));
  EXPECT_EQ(listed, installed);

  // The store answered for the app that has both a receipt and a feed; lookups
  // name the region; every request carries the User-Agent.
  const std::string log = server.requests();
  EXPECT_EQ(log.find("/feeds/newer.xml"), std::string::npos);
  EXPECT_NE(log.find("/lookup?bundleId=org.example.storeold&entity=macSoftware&country=US Vantoro/1.0 (update check)"),
            std::string::npos);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.ends_with(" Vantoro/1.0 (update check)")) << line;
  }
}

TEST_F(UpdateCheckTest, LookupAsksTheLocalesRegion) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  UrlSession::Options o = UpdateChecker::sessionOptions();
  o.caFile = server.ca();
  UrlSession session(o);
  UpdateChecker::Config config;
  config.flatpak = config.systemPackages = false;  // only the feeds and the store here
  config.session = &session;
  config.storeEndpoint = server.url("");
  AppBundle a;
  a.bundleID = "org.example.storeold";
  a.version = "1.0";
  a.fromAppStore = true;
  UpdateChecker::Outcome out = UpdateChecker::appStore(a, config);
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.update);
  EXPECT_NE(server.requests().find("country=DE "), std::string::npos);
}

long peakResidentKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Times here only order the idle time, the deadline and how long the
// server keeps trying (5 and 10 minutes), with room for a busy machine and
// for curl counting from a clock reading taken a little early. The app's
// are 20 s idle and a 60 s deadline; the test's are a few seconds.
TEST_F(UpdateCheckTest, FeedsThatNeverAnswerWellFail) {
  auto options = [&](std::chrono::seconds idle) {
    UrlSession::Options o = UpdateChecker::sessionOptions();
    o.caFile = server.ca();
    o.idle = idle;
    return o;
  };
  UrlSession session(options(1s));
  UpdateChecker::Config config;
  config.flatpak = config.systemPackages = false;  // only the feeds and the store here
  config.session = &session;
  config.systemVersion = kDebian;
  config.brewPaths.clear();
  auto feedApp = [&](const std::string& path, const std::string& name) {
    AppBundle x;
    x.url = "/Applications/" + name + ".app";
    x.name = name;
    x.bundleID = "org.example." + name;
    x.version = "1.0";
    x.feed = feed(path);
    return x;
  };

  // Silent: ends at the idle time, long before the deadline.
  config.answerDeadline = 600s;
  auto start = Clock::now();
  EXPECT_FALSE(UpdateChecker::sparkle(feedApp("stall", "Stall"), config).ok);
  EXPECT_GE(Clock::now() - start, 1s);
  EXPECT_LT(Clock::now() - start, 120s);

  // Trickling: a byte every 0.1 s keeps the idle time from passing, so only
  // the deadline ends it, long before the server would stop.
  config.answerDeadline = 2500ms;
  start = Clock::now();
  EXPECT_FALSE(UpdateChecker::sparkle(feedApp("trickle", "Trickle"), config).ok);
  EXPECT_GE(Clock::now() - start, 2s);  // well past the idle time
  EXPECT_LT(Clock::now() - start, 120s);

  // Endless: stops at the cap, and memory stays far below the feed's size.
  const long before = peakResidentKiB();
  EXPECT_FALSE(UpdateChecker::sparkle(feedApp("big/100/unsized", "Big"), config).ok);
  EXPECT_LT(peakResidentKiB() - before, 48 * 1024);

  // All at once in one check: each lands in failed, the good one in upToDate.
  std::vector<AppBundle> apps = {feedApp("stall", "Stall"), feedApp("trickle", "Trickle"), feedApp("big/100", "Big"),
                                 feedApp("redirect/http/feeds/uptodate.xml", "Http"),
                                 feedApp("redirect/3/feeds/uptodate.xml", "Redirected")};
  // The good one's handshakes share the server with the others: idle time
  // and deadline leave it room.
  UrlSession roomy(options(2s));
  config.session = &roomy;
  config.answerDeadline = 3s;
  start = Clock::now();
  UpdateChecker::Result r = UpdateChecker::check(apps, config);
  EXPECT_LT(Clock::now() - start, 120s);
  std::set<std::string> failed;
  for (const AppBundle& x : r.failed) failed.insert(x.name);
  EXPECT_EQ(failed, (std::set<std::string>{"Stall", "Trickle", "Big", "Http"}));
  ASSERT_EQ(r.upToDate.size(), 1u);
  EXPECT_EQ(r.upToDate[0].name, "Redirected");
  EXPECT_TRUE(r.updates.empty());
  EXPECT_TRUE(r.cantCheck.empty());
}

}  // namespace
