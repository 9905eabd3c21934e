// Reading store answers, feed answers and Homebrew's output; running Homebrew.
#include "VantoroKit/Updates/UpdateChecker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <unordered_set>

#include "tests/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// Feeds UpdateChecker canned store answers, appcast feeds and Homebrew output, and checks the
// outcome or update records it makes of them. The parsing tests pass text straight to readLookup,
// readFeed and parseBrew, so they need neither network nor Homebrew. The runBrew tests write small
// shell scripts into a temporary folder and run them as if they were brew. Some tests change
// environment variables of the whole process and put them back or clear them before they end.
AppBundle bundle(std::string version, std::string build = "") {
  AppBundle a;
  a.url = "/Applications/Foo.app";
  a.name = "Foo";
  a.bundleID = "org.example.foo";
  a.version = std::move(version);
  a.build = std::move(build);
  return a;
}

// Each row is one answer body for one installed version. An unusable trackId, such as a string, a
// fraction or 18446744073709551615 (one past what 64 bits hold is 2 to the 64th, so this is the
// largest unsigned value), costs only the store link, while a malformed version or results list
// makes the whole answer not ok. An up-to-date app is ok without an update.
TEST(UpdateChecker, StoreAnswers) {
  struct Case {
    std::string installed;
    std::string body;
    bool ok;
    std::optional<std::string> available;  // an update to this
    std::optional<std::string> storeURL;
  } cases[] = {
      {"1.0", R"({"resultCount":1,"results":[{"version":"1.5","trackId":123456}]})", true, "1.5",
       "macappstore://apps.example.com/app/id123456"},
      {"1.0", R"({"results":[{"version":"1.5"}]})", true, "1.5", std::nullopt},
      {"1.0", R"({"results":[{"version":"1.5","trackId":"123"}]})", true, "1.5", std::nullopt},
      {"1.0", R"({"results":[{"version":"1.5","trackId":1.5}]})", true, "1.5", std::nullopt},
      {"1.0", R"({"results":[{"version":"1.5","trackId":18446744073709551615}]})", true, "1.5", std::nullopt},
      {"1.5", R"({"results":[{"version":"1.5","trackId":1}]})", true, std::nullopt, std::nullopt},
      {"2.0", R"({"results":[{"version":"1.5"}]})", true, std::nullopt, std::nullopt},
      {"", R"({"results":[{"version":"0.1"}]})", true, "0.1", std::nullopt},  // empty counts as zero
      {"", R"({"results":[{"version":"0.0"}]})", true, std::nullopt, std::nullopt},
      {"1.0", R"({"resultCount":0,"results":[]})", false, std::nullopt, std::nullopt},
      {"1.0", R"({"results":[{"version":2}]})", false, std::nullopt, std::nullopt},
      {"1.0", R"({"results":[{"version":"2"}, 5]})", false, std::nullopt, std::nullopt},
      {"1.0", R"({"results":{"version":"2"}})", false, std::nullopt, std::nullopt},
      {"1.0", R"([{"version":"2"}])", false, std::nullopt, std::nullopt},
      {"1.0", "<html>not found</html>", false, std::nullopt, std::nullopt},
      {"1.0", "", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    AppBundle app = bundle(c.installed);
    UpdateChecker::Outcome o = UpdateChecker::readLookup(app, c.body, "apps.example.com");
    EXPECT_EQ(o.ok, c.ok) << c.body;
    // Asserted rather than expected, because the lines below dereference both optionals.
    ASSERT_EQ(o.update.has_value(), c.available.has_value()) << c.body;
    if (!o.update) continue;
    EXPECT_EQ(o.update->available, *c.available);
    EXPECT_EQ(o.update->storeURL, c.storeURL) << c.body;
    EXPECT_EQ(o.update->source, AppUpdate::Source::appStore);
    EXPECT_EQ(o.update->installed, c.installed);
    EXPECT_EQ(o.update->app, app);
    EXPECT_EQ(o.update->id(), "App Store|/Applications/Foo.app");
  }
}

// The release has build 1201 and short version 3.1. An installed build of 1200 is older, so there
// is an update even though both shown versions read 3.1.
TEST(UpdateChecker, FeedAnswers) {
  const std::string feed =
      "<rss><channel><item><sparkle:version>1201</sparkle:version>"
      "<sparkle:shortVersionString>3.1</sparkle:shortVersionString>"
      "<enclosure url=\"https://example.com/a.zip\"/></item></channel></rss>";
  // The ok flag is separate from the status, so a transfer that failed can be shown with status
  // 200 and a complete body and must still be refused.
  auto answer = [](long status, std::string body, bool ok = true) {
    UrlSession::Response r;
    r.ok = ok;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // The build is compared when there is one; the shown versions are the short ones.
  UpdateChecker::Outcome o = UpdateChecker::readFeed(bundle("3.1", "1200"), answer(200, feed), "12");
  ASSERT_TRUE(o.update);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.update->installed, "3.1");
  EXPECT_EQ(o.update->available, "3.1");
  EXPECT_EQ(o.update->item->version, "1201");
  EXPECT_EQ(o.update->id(), "Sparkle|/Applications/Foo.app");
  // Without a build the short version is compared with the release's version.
  o = UpdateChecker::readFeed(bundle("1300"), answer(200, feed), "12");
  // 1300 is newer than 1201, so the feed was read well and there is simply nothing to offer. ok
  // tells these two apart.
  EXPECT_TRUE(o.ok);
  EXPECT_FALSE(o.update);
  o = UpdateChecker::readFeed(bundle("3.1", "1201"), answer(200, feed), "12");
  EXPECT_TRUE(o.ok);
  EXPECT_FALSE(o.update);
  // One answer per way to fail: two error statuses, a failed transfer, a feed without items and an
  // empty body.
  for (const UrlSession::Response& r :
       {answer(404, feed), answer(500, feed), answer(200, feed, false), answer(200, "<rss/>"), answer(200, "")}) {
    o = UpdateChecker::readFeed(bundle("1.0", "1"), r, "12");
    EXPECT_FALSE(o.ok) << r.status << " " << r.body;
    EXPECT_FALSE(o.update);
  }
}

TEST(UpdateChecker, RecordsHashByEveryField) {
  AppUpdate u;
  u.name = "Foo";
  u.app = bundle("1.0");
  // The item has to exist before the changes below run, since one of them writes through it.
  u.item = AppcastItem{};
  std::unordered_set<AppUpdate> set = {u};
  // Each change touches one field. Setting edKey or channel to an empty string must count as a
  // change, so absent and empty are different values.
  for (auto change : std::vector<std::function<void(AppUpdate&)>>{
           [](AppUpdate& x) { x.source = AppUpdate::Source::appStore; },
           [](AppUpdate& x) { x.app->edKey = ""; },
           [](AppUpdate& x) { x.item->channel = ""; },
           [](AppUpdate& x) { x.cask = "foo"; },
       }) {
    AppUpdate v = u;
    change(v);
    EXPECT_FALSE(set.count(v));
    // The lookup above would also miss through equality alone. Comparing the hashes shows that the
    // changed field takes part in the hash itself.
    EXPECT_NE(std::hash<AppUpdate>{}(v), std::hash<AppUpdate>{}(u));
  }
  EXPECT_TRUE(set.count(u));
}

TEST(UpdateChecker, LookupAddressCarriesTheRegion) {
  const char* saved = std::getenv("LC_ALL");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string keep = saved ? saved : "";
  AppBundle app = bundle("1");
  // The space and the ampersand must come out as %20 and %26. A bare ampersand would end the
  // bundleId parameter early.
  app.bundleID = "org.example.a b&c";
  UpdateChecker::Config config;
  config.flatpak = config.systemPackages = false;  // only the feeds and the store here
  config.storeEndpoint = "https://store.example.com/";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(UpdateChecker::lookupAddress(app, config),
            "https://store.example.com/lookup?bundleId=org.example.a%20b%26c&entity=macSoftware&country=DE");
  // The C locale names no region, and the address then falls back to US.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UpdateChecker::lookupAddress(app, config),
            "https://store.example.com/lookup?bundleId=org.example.a%20b%26c&entity=macSoftware&country=US");
  config.storeEndpoint = "not a url";
  EXPECT_EQ(UpdateChecker::lookupAddress(app, config), std::nullopt);
  // An LC_ALL that was unset is removed again rather than left empty, so later tests see the
  // environment they started with.
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// Only casks count, so wget is left out. An entry without a text name or a current version is
// dropped alone, which leaves four of the six casks.
TEST(UpdateChecker, HomebrewOutput) {
  const std::string out = R"({
    "formulae": [{"name": "wget", "installed_versions": ["1.0"], "current_version": "2.0"}],
    "casks": [
      {"name": "brewed", "installed_versions": ["1.0", "0.9"], "current_version": "2.0"},
      {"name": "fresh", "current_version": "3.0"},
      {"name": "mixed", "installed_versions": ["1.0", 2], "current_version": "3.0"},
      {"name": "none", "installed_versions": [], "current_version": "3.0"},
      {"name": "noversion"},
      {"name": 5, "current_version": "1"}
    ]})";
  auto updates = UpdateChecker::parseBrew(out);
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[0].name, "brewed");
  EXPECT_EQ(updates[0].cask, "brewed");
  // With several installed versions the first one listed is shown, here 1.0 and not 0.9.
  EXPECT_EQ(updates[0].installed, "1.0");
  EXPECT_EQ(updates[0].available, "2.0");
  EXPECT_EQ(updates[0].source, AppUpdate::Source::homebrew);
  EXPECT_FALSE(updates[0].app);
  EXPECT_EQ(updates[0].id(), "Homebrew|brewed");
  // No list, a list with a non-text member and an empty list all give an empty installed version,
  // yet the update is kept.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(updates[i].installed, "") << updates[i].name;
  // A member of casks that isn't an object spoils the whole answer, even beside a good entry.
  for (const char* bad : {"", "[]", "{}", R"({"casks": {}})", R"({"casks": [{"name":"a","current_version":"1"}, 3]})",
                          "Error: Unknown command: outdated"}) {
    EXPECT_TRUE(UpdateChecker::parseBrew(bad).empty()) << bad;
  }
}

// A stand-in for brew: a shell script in `dir`.
std::string script(const testenv::TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  testenv::writeFile(path, "#!/bin/sh\n" + body);
  // Without the execute bits brew() would pass the file over and runBrew couldn't start it.
  chmod(path.c_str(), 0755);
  return path;
}

TEST(UpdateChecker, BrewIsTheFirstExecutableFile) {
  testenv::TempDir dir;
  std::string plain = dir / "plain";
  testenv::writeFile(plain, "not executable");
  // A folder usually carries execute bits too, so a check of permissions alone would accept it.
  std::filesystem::create_directories(dir / "folder");
  std::string real = script(dir, "brew", "exit 0\n");
  EXPECT_EQ(UpdateChecker::brew({dir / "missing", plain, dir / "folder", real}), real);
  EXPECT_EQ(UpdateChecker::brew({dir / "missing", plain}), std::nullopt);
  EXPECT_EQ(UpdateChecker::brew({}), std::nullopt);
}

TEST(UpdateChecker, BrewLooksWhereLinuxKeepsHomebrewToo) {
  // The last path lies in the home folder, so the home is replaced before the paths are asked for.
  testenv::TempHome home;
  auto paths = UpdateChecker::defaultBrewPaths();
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], "/opt/homebrew/bin/brew");
  EXPECT_EQ(paths[1], "/usr/local/bin/brew");
  EXPECT_EQ(paths[2], "/home/linuxbrew/.linuxbrew/bin/brew");
  EXPECT_EQ(paths[3], home / ".linuxbrew/bin/brew");
}

TEST(UpdateChecker, RunBrewQuietsHomebrewAndReportsStatus) {
  testenv::TempDir dir;
  // Set to 0 beforehand to show that runBrew overrides an inherited value. The script prints the
  // three variables in a row, so the expected 111 means each was 1.
  setenv("HOMEBREW_NO_ENV_HINTS", "0", 1);
  std::string brew = script(dir, "brew",
                            "echo \"$@|$HOMEBREW_NO_AUTO_UPDATE$HOMEBREW_NO_ENV_HINTS$HOMEBREW_NO_INSTALL_CLEANUP\"\n"
                            "printf '\\377'\nexit \"$EXIT\"\n");
  setenv("EXIT", "0", 1);
  UpdateChecker::BrewRun r = UpdateChecker::runBrew(brew, {"outdated", "--cask", "--json=v2"}, 10);
  EXPECT_TRUE(r.ok);
  // The script's lone byte 0xFF is not valid UTF-8 and arrives as the replacement character, the
  // three bytes EF BF BD.
  EXPECT_EQ(r.out, "outdated --cask --json=v2|111\n\xef\xbf\xbd");
  setenv("EXIT", "1", 1);
  EXPECT_FALSE(UpdateChecker::runBrew(brew, {}, 10).ok);
  unsetenv("EXIT");
  unsetenv("HOMEBREW_NO_ENV_HINTS");
  std::string killed = script(dir, "killed", "echo out\nkill -TERM $$\n");
  r = UpdateChecker::runBrew(killed, {}, 10);
  EXPECT_FALSE(r.ok);  // a signal never reads as success
  // What was printed before the signal is kept, although the run failed.
  EXPECT_EQ(r.out, "out\n");
  r = UpdateChecker::runBrew(dir / "missing", {}, 10);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
}

// The background sleep inherits the script's output. A reader that waited for the end of output
// after stopping only the script would hang until that sleep ended, so the upper bound on time is
// the point of the test.
TEST(UpdateChecker, RunBrewStopsAForkingBrewAtItsTimeout) {
  testenv::TempDir dir;
  // Prints, leaves a grandchild holding its output open, and sleeps on.
  std::string brew = script(dir, "brew", "echo partial\nsleep 60 &\nsleep 60\n");
  auto start = std::chrono::steady_clock::now();
  UpdateChecker::BrewRun r = UpdateChecker::runBrew(brew, {}, 1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 30s);  // well before the sleeps of 60 s end
}

}  // namespace
