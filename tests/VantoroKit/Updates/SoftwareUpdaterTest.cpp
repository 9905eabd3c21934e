// The app's own updater: made only for an https feed, and a check against
// the HTTPS test server that tells a newer version, no newer one, or a
// failure, with `canCheck` off while it runs.
#include "VantoroKit/Updates/SoftwareUpdater.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/UI/UpdaterModel.h"
#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

// `version` is the one in sparkle:version, while `shown` fills both the short version and the
// archive's name. So feed("2.0.0", "2.0") links to Vantoro-2.0.zip, the link the first case
// expects.
std::string feed(const std::string& version, const std::string& shown) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><item>
    <sparkle:version>)" +
         version + "</sparkle:version><sparkle:shortVersionString>" + shown +
         R"(</sparkle:shortVersionString>
    <enclosure url="https://downloads.example.org/Vantoro-)" +
         shown + R"(.zip" length="1000"/>
  </item></channel>
</rss>
)";
}

TEST(SoftwareUpdater, MadeOnlyForAnHttpsFeed) {
  for (const char* f : {"", "http://example.org/feed.xml", "https://", "ftp://example.org/f"})
    EXPECT_EQ(Updates::makeController(f), nullptr) << f;
  EXPECT_NE(Updates::makeController("https://example.org/feed.xml"), nullptr);
  // This build declares no feed: no controller, so no command.
  EXPECT_EQ(Updates::controller(), nullptr);
  // The model accepts a null controller and then reports itself as unavailable, with checking off.
  UpdaterModel model(nullptr, nullptr);
  EXPECT_FALSE(model.available());
  EXPECT_FALSE(model.canCheck());
}

TEST(SoftwareUpdater, ChecksTheFeedAndSaysWhatItFound) {
  testserver::TestServer server;
  if (!server.running()) GTEST_SKIP() << server.whyNot();
  testenv::writeFile(server.www() + "/newer.xml", feed("2.0.0", "2.0"));
  testenv::writeFile(server.www() + "/same.xml", feed("1.0.0", "1.0.0"));
  UrlSession::Options o = UpdateChecker::sessionOptions();
  o.caFile = server.ca();
  // Declared outside the loop because `config` keeps only a pointer to it, which the updater of
  // each case uses.
  UrlSession session(o);
  UpdateChecker::Config config;
  config.session = &session;
  config.systemVersion = "12";

  // No missing.xml is written to the server's folder, which makes the third case the failing one.
  // Only a newer version comes with a link.
  struct Case {
    std::string path, title, link;
  } cases[] = {
      {"newer.xml", "A new version of Vantoro is available", "https://downloads.example.org/Vantoro-2.0.zip"},
      {"same.xml", "You're up to date", ""},
      {"missing.xml", "Update check failed", ""},
  };
  for (const Case& c : cases) {
    // A new updater and model for each case, so no state carries over. The model gets a bare
    // pointer, hence the updater is declared first and destroyed last.
    auto updater = Updates::makeController(server.url(c.path), config);
    ASSERT_TRUE(updater);
    UpdaterModel model(updater.get(), nullptr);
    EXPECT_TRUE(model.available());
    EXPECT_TRUE(model.canCheck());
    // Records the value at each change signal. Both handlers are connected before `check()`, so no
    // change or answer can be missed.
    std::vector<bool> seen;
    QObject::connect(&model, &UpdaterModel::canCheckChanged, [&] { seen.push_back(model.canCheck()); });
    std::optional<std::pair<QString, QString>> answer;
    QObject::connect(&model, &UpdaterModel::answered, [&](const QString& title, const QString&, const QString& link) {
      answer = {{title, link}};
    });
    model.check();
    model.check();  // ignored while the first runs
    ASSERT_TRUE(testenv::waitUntil([&] { return answer.has_value(); }, 90000)) << c.path;
    EXPECT_EQ(answer->first.toStdString(), c.title) << c.path;
    EXPECT_EQ(answer->second.toStdString(), c.link) << c.path;
    // One off and one on for two `check()` calls shows that the second started nothing. There is
    // no further wait after the answer, so checking must be possible again by the time that wait
    // ends.
    EXPECT_EQ(seen, (std::vector<bool>{false, true})) << c.path;
  }
}

}  // namespace
