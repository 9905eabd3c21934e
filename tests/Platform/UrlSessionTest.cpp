// The URL session against the HTTPS test server on 127.0.0.1.
#include "Platform/Network/UrlSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/TestWaits.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class UrlSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    testenv::writeFile(server.www() + "/hello.txt", "hello");
  }
  UrlSession::Options options(std::chrono::seconds idle = 20s) {
    UrlSession::Options o;
    o.caFile = server.ca();
    o.userAgent = "Vantoro/test";
    o.idle = idle;
    return o;
  }
  testserver::TestServer server;
};

TEST_F(UrlSessionTest, AnswersWithStatusAndBody) {
  UrlSession s(options());
  UrlSession::Response ok = s.fetch({.url = server.url("hello.txt")});
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello");
  // A status other than 200 is still an answer; the caller judges it.
  UrlSession::Response missing = s.fetch({.url = server.url("status/404")});
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(server.requests().find("/hello.txt Vantoro/test"), std::string::npos);
}

TEST_F(UrlSessionTest, SpeaksOnlyVerifiedHttps) {
  UrlSession trusting(options());
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {server.url("redirect/3/hello.txt"), true},
      {server.url("redirect/10/hello.txt"), true},
      {server.url("redirect/11/hello.txt"), false},  // more than 10 redirects
      {server.url("redirect/http/hello.txt"), false},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/hello.txt", false},
      {"file:///etc/hostname", false},
      // The certificate names 127.0.0.1 only.
      {"https://localhost:" + std::to_string(server.port()) + "/hello.txt", false},
  };
  for (const Case& c : cases) {
    UrlSession::Response r = trusting.fetch({.url = c.url});
    EXPECT_EQ(r.ok, c.ok) << c.url << ": " << r.error;
    if (c.ok) {
      EXPECT_EQ(r.body, "hello") << c.url;
    }
  }
  // Without the test CA the server's certificate is not trusted.
  UrlSession::Options plain = options();
  plain.caFile.clear();
  UrlSession strict(plain);
  EXPECT_FALSE(strict.fetch({.url = server.url("hello.txt")}).ok);
}

// Which of the two ended a request shows in curl's own words, not in how
// long it took: a busy machine stretches both, and curl may start counting
// from a clock reading taken a little before the request was made.
TEST_F(UrlSessionTest, SilentServerEndsAtTheIdleTime) {
  UrlSession s(options(2s));
  auto start = Clock::now();
  UrlSession::Response r = s.fetch({.url = server.url("stall"), .deadline = 600s});
  EXPECT_FALSE(r.ok);
  EXPECT_GE(Clock::now() - start, 1s);
  EXPECT_THAT(r.error, HasSubstr("too slow"));  // the idle time, not the deadline
}

TEST_F(UrlSessionTest, TrickleEndsAtTheDeadline) {
  // A byte every 0.1 s keeps the transfer far above the idle limit.
  UrlSession s(options(2s));
  auto start = Clock::now();
  UrlSession::Response r = s.fetch({.url = server.url("trickle"), .deadline = 4s});
  EXPECT_FALSE(r.ok);
  EXPECT_GE(Clock::now() - start, 3s);                 // well past the idle time
  EXPECT_THAT(r.error, HasSubstr("timed out after"));  // the deadline, not the idle time
}

long peakResidentKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

TEST_F(UrlSessionTest, HugeAnswerStopsAtTheCapWithBoundedMemory) {
  UrlSession s(options());
  const long before = peakResidentKiB();
  for (const char* path : {"big/100", "big/100/unsized"}) {
    UrlSession::Response r = s.fetch({.url = server.url(path), .maxBody = 8 << 20});
    EXPECT_FALSE(r.ok) << path;
    EXPECT_TRUE(r.body.empty()) << path;
  }
  // 100 MiB held in memory would show here; the cap keeps it near 8 MiB.
  EXPECT_LT(peakResidentKiB() - before, 48 * 1024);
}

TEST_F(UrlSessionTest, DownloadsStreamToANewFile) {
  testenv::TempDir dir;
  UrlSession s(options());
  UrlSession::Response r = s.fetch({.url = server.url("big/3"), .toFile = dir / "big"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.body.empty());
  struct stat st {};
  ASSERT_EQ(stat((dir / "big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 << 20);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file is never replaced; a failed download leaves no file.
  testenv::writeFile(dir / "taken", "mine");
  EXPECT_FALSE(s.fetch({.url = server.url("hello.txt"), .toFile = dir / "taken"}).ok);
  EXPECT_EQ(testenv::readFile(dir / "taken"), "mine");
  EXPECT_FALSE(s.fetch({.url = server.url("big/20"), .maxBody = 1 << 20, .toFile = dir / "partial"}).ok);
  EXPECT_FALSE(std::filesystem::exists(dir / "partial"));
}

// A download's name comes from the last answer: its address after redirects
// and its Content-Disposition, never a redirect's.
TEST_F(UrlSessionTest, ReportsTheLastAddressAndSuggestedName) {
  testenv::TempDir dir;
  UrlSession s(options());
  UrlSession::Response r =
      s.fetch({.url = server.url("redirect/2/named/Editor%202.1.zip/hello.txt"), .toFile = dir / "a"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.url, server.url("named/Editor%202.1.zip/hello.txt"));
  EXPECT_EQ(r.suggestedName, "Editor 2.1.zip");
  UrlSession::Response plain = s.fetch({.url = server.url("hello.txt")});
  EXPECT_EQ(plain.url, server.url("hello.txt"));
  EXPECT_EQ(plain.suggestedName, "");
  EXPECT_EQ(s.fetch({.url = server.url("named/x%2F..%2Fy.zip/hello.txt")}).suggestedName, "x/../y.zip");
}

TEST(UrlSessionNames, ReadsContentDisposition) {
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=\"Editor.zip\"", "Editor.zip"},
      {"attachment; filename=Editor.zip", "Editor.zip"},
      {"attachment;filename=\"a \\\"b\\\".zip\"", "a \"b\".zip"},
      {"attachment; filename=\"x.zip\"; filename*=UTF-8''%C3%A9diteur.zip",
       "\xC3\xA9"
       "diteur.zip"},
      {"attachment; filename*=utf-8''a%2Fb.zip; filename=c.zip", "a/b.zip"},
      {"attachment; filename*=ISO-8859-1''x.zip; filename=y.zip", "y.zip"},  // only UTF-8 is read
      {"attachment; filename*=UTF-8''bad%zz.zip", ""},
      {"attachment; filename*=UTF-8''nul%00.zip", ""},
      {"attachment; filename=\"unclosed.zip", ""},
      {"inline", ""},
      {"", ""},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(UrlSession::dispositionName(value), name) << value;
}

TEST_F(UrlSessionTest, AtMostSixConnectionsToAHost) {
  UrlSession s(options());
  std::vector<std::future<UrlSession::Response>> answers;
  for (int i = 0; i < 30; ++i) {
    auto p = std::make_shared<std::promise<UrlSession::Response>>();
    answers.push_back(p->get_future());
    s.start({.url = server.url("redirect/1/hello.txt")}, [p](UrlSession::Response r) { p->set_value(std::move(r)); });
  }
  for (auto& a : answers) EXPECT_TRUE(a.get().ok);
  UrlSession::Response stats = s.fetch({.url = server.url("stats")});
  auto j = nlohmann::json::parse(stats.body);
  EXPECT_LE(j["127.0.0.1"]["peak"].get<int>(), 6);
  EXPECT_LE(j["127.0.0.1"]["connections"].get<int>(), 6);  // kept open and reused
}

TEST_F(UrlSessionTest, ClosingEndsRequestsStillRunning) {
  std::promise<UrlSession::Response> p;
  auto answer = p.get_future();
  auto start = Clock::now();
  {
    UrlSession s(options());
    s.start({.url = server.url("stall")}, [&](UrlSession::Response r) { p.set_value(std::move(r)); });
    // Closed once the server has the request and stalls on it.
    ASSERT_TRUE(testenv::pollUntil([&] { return server.requests().find("/stall ") != std::string::npos; }));
  }
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(answer.get().ok);
  EXPECT_LT(Clock::now() - start, 120s);  // the server stalls for 300 s
}

}  // namespace
