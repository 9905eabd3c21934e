#include "VantoroKit/UI/Links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/AutoClean/AutoClean.h"
#include "VantoroKit/AutoClean/ProcessLock.h"
#include "VantoroKit/UI/LinkAction.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

TEST(LinkAction, OnlyTheExactSchemeAndHostClean) {
  const struct {
    const char* url;
    bool clean;
  } cases[] = {
      {"vantoro://clean", true},
      {"vantoro://clean/now?x=1", true},
      {"vantoro://clean#top", true},
      {"vantoro://clean?", true},
      {"vantoro://me@clean:8", true},
      {"VANTORO://clean", false},
      {"vantoro://Clean", false},
      {"vantoro:clean", false},
      {"vantoro://", false},
      {"vantoro:///clean", false},
      {"vantoro://cleaner", false},
      {"vantoro://other/clean", false},
      {"https://clean", false},
      {"clean", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkAction::from(c.url).has_value(), c.clean) << c.url;
}

TEST(Links, OpeningAsksOncePerRequestAndIgnoresOtherLinks) {
  Links* links = Links::shared();
  int asked = 0;
  auto connection = QObject::connect(links, &Links::cleanRequested, [&] { ++asked; });
  links->open({QStringLiteral("vantoro://Clean"), QStringLiteral("https://example.org")});
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(links->takeCleanRequest());
  links->open({QStringLiteral("vantoro://clean")});
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(links->takeCleanRequest());
  EXPECT_FALSE(links->takeCleanRequest());
  QObject::disconnect(connection);
}

TEST(Links, NoticeTexts) {
  EXPECT_EQ(Links::notice(0),
            (std::pair<std::string, std::string>{"Nothing to clean", "There was no safe junk to move."}));
  EXPECT_EQ(Links::notice(-1).first, "Nothing to clean");
  EXPECT_EQ(Links::notice(1234567),
            (std::pair<std::string, std::string>{"Cleaned 1.2 MB",
                                                 "Everything moved is in Cleaning History, ready to restore."}));
}

// A clean with nothing to move, and one while another holder has the clean
// lock, both say "Nothing to clean" and still tell the pages to prune.
TEST(Links, CleanNotifiesAndPostsDidCleanAlsoWhenNothingMoved) {
  testenv::TempHome home;
  Links* links = Links::shared();
  std::vector<std::string> titles;
  links->notify = [&](const std::string& title, const std::string&) { titles.push_back(title); };
  int didClean = 0;
  const auto token = NotificationCenter::observe(kVantoroDidClean, [&] { ++didClean; });

  for (bool holdLock : {false, true}) {
    auto lock = holdLock ? ProcessLock::take(AutoClean::lockPath()) : nullptr;
    ASSERT_EQ(lock != nullptr, holdLock);
    std::optional<qint64> freed;
    auto connection = QObject::connect(links, &Links::cleaned, [&](qint64 n) { freed = n; });
    links->clean();
    ASSERT_TRUE(testenv::waitUntil([&] { return freed.has_value(); }, 60000)) << holdLock;
    QObject::disconnect(connection);
    EXPECT_EQ(freed, 0) << holdLock;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Nothing to clean", "Nothing to clean"}));
  EXPECT_EQ(didClean, 2);
  NotificationCenter::remove(token);
  links->notify = nullptr;
}
