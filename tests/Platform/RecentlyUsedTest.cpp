// The desktop's recently-used list: which date a bookmark stands for, which
// paths its hrefs name, what is not a list, and when the file is read again.
#include "Platform/Files/RecentlyUsed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "tests/TestEnv.h"

namespace {

using RecentlyUsed::Date;
using namespace std::chrono;

// The sum is cast to Date's own tick, since a clock coarser than a nanosecond would not accept it
// without an explicit conversion.
Date at(int64_t s, int64_t nanos = 0) { return Date(duration_cast<Date::duration>(seconds(s) + nanoseconds(nanos))); }

// Wraps bookmarks in a root that declares the two prefixes, bookmark: and mime:, that the entries
// built below use. Without the declarations those names would be unbound for a parser that heeds
// namespaces.
std::string xbel(const std::string& bookmarks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
         "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
         bookmarks + "</xbel>\n";
}

// `dates` is pasted into the start tag as raw attributes and `apps` between the tags as raw
// elements; nothing is escaped, so callers must pass text that is already valid XML. The added
// date, 2030, is later than any other date given here, so a parser that counted it would get every
// expected date wrong.
std::string bookmark(const std::string& href, const std::string& dates, const std::string& apps = "") {
  return "<bookmark href=\"" + href + "\" added=\"2030-01-01T00:00:00Z\" " + dates +
         "><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"application/pdf\"/>"
         "<bookmark:applications>" +
         apps + "</bookmark:applications></metadata></info></bookmark>\n";
}

// An application's entry carries a modified date of its own, which competes with those on the
// bookmark around it.
std::string app(const std::string& modified) {
  return "<bookmark:application name=\"Viewer\" exec=\"&apos;viewer %u&apos;\" modified=\"" + modified +
         "\" count=\"1\"/>";
}

TEST(RecentlyUsed, DatesAsTheListWritesThem) {
  const int64_t t = 1709634030;  // 2024-03-05T10:20:30Z
  // An offset is taken off to reach UTC: 12:20:30+02:00 and 09:50:30-0030 are both 10:20:30Z, and
  // a time with no zone reads as UTC. Fraction digits past the ninth are dropped. The year 9999 is
  // well formed yet refused; a 64-bit count of nanoseconds from 1970 ends in 2262.
  struct Case {
    const char* text;
    std::optional<Date> want;
  } cases[] = {
      {"2024-03-05T10:20:30Z", at(t)},
      {"2024-03-05T10:20:30.123456Z", at(t, 123456000)},
      {"2024-03-05T10:20:30.1234567891Z", at(t, 123456789)},
      {"2024-03-05T10:20:30", at(t)},
      {"2024-03-05T12:20:30+02:00", at(t)},
      {"2024-03-05T09:50:30-0030", at(t)},
      {"2024-03-05 10:20:30Z", std::nullopt},
      {"2024-03-05T10:20:30.Z", std::nullopt},
      {"2024-03-05T10:20:30+2:00", std::nullopt},
      {"2024-03-05T10:20:30+24:00", std::nullopt},
      {"2024-13-05T10:20:30Z", std::nullopt},
      {"9999-03-05T10:20:30Z", std::nullopt},
      {"2024-03-05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RecentlyUsed::date(c.text), c.want) << c.text;
}

TEST(RecentlyUsed, ABookmarkStandsForItsLatestDate) {
  // The first bookmark offers January and February on itself, March 2024 and January 2023 from its
  // applications; March wins, so neither the order nor the place of a date decides.
  const auto uses = RecentlyUsed::parse(xbel(
      bookmark("file:///home/ann/report.pdf", "modified=\"2024-01-01T00:00:00Z\" visited=\"2024-02-01T00:00:00Z\"",
               app("2024-03-01T00:00:00Z") + app("2023-01-01T00:00:00Z")) +
      bookmark("file:///home/ann/visited.pdf", "modified=\"2024-01-01T00:00:00Z\" visited=\"2024-02-01T00:00:00Z\"") +
      // The added date alone is no use.
      bookmark("file:///home/ann/added.pdf", "") +
      bookmark("file://localhost/home/ann/My%20Notes%C3%A9.txt", "modified=\"2024-01-01T00:00:00Z\"") +
      bookmark("https://example.com/a.pdf", "modified=\"2024-01-01T00:00:00Z\"") +
      bookmark("file://server/share/a.pdf", "modified=\"2024-01-01T00:00:00Z\"") +
      bookmark("file:///home/ann/bad%zz", "modified=\"2024-01-01T00:00:00Z\"") +
      // The same file twice keeps the later date.
      bookmark("file:///home/ann/twice", "modified=\"2024-05-01T00:00:00Z\"") +
      bookmark("file:///home/ann/twice", "modified=\"2024-04-01T00:00:00Z\"")));
  const std::unordered_map<std::string, Date> want = {
      {"/home/ann/report.pdf", at(1709251200)},   // the application's date
      {"/home/ann/visited.pdf", at(1706745600)},  // visited
      {"/home/ann/My Notes\xC3\xA9.txt", at(1704067200)},
      {"/home/ann/twice", at(1714521600)},
  };
  // Comparing whole maps also proves that the web address, the other host, the malformed escape
  // and the bookmark with only an added date leave no entry at all.
  EXPECT_EQ(uses, want);
}

TEST(RecentlyUsed, WhatIsNoListGivesNothing) {
  // The second text breaks off after a complete, dated bookmark tag, and even that entry is not
  // kept. The last needs its explicit length: it starts with a NUL, where a plain literal would
  // end.
  for (const std::string& bytes :
       {std::string(), std::string("<xbel><bookmark href=\"file:///a\" modified=\"2024-01-01T00:00:00Z\">"),
        std::string("<other>" + bookmark("file:///a", "modified=\"2024-01-01T00:00:00Z\"") + "</other>"),
        std::string("\x00\x01\x02", 3)})
    EXPECT_TRUE(RecentlyUsed::parse(bytes).empty()) << bytes;
}

// The list is read again when it changes, and never when it is too large.
TEST(RecentlyUsed, LastUsedFollowsTheFile) {
  testenv::TempDir dir;
  const std::string file = dir / "recently-used.xbel";
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/a", file), std::nullopt);  // no list at all

  testenv::writeFile(file, xbel(bookmark("file:///home/ann/a", "modified=\"2024-01-01T00:00:00Z\"")));
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/a", file), at(1704067200));
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/b", file), std::nullopt);

  // The second bookmark makes the list longer, so the change shows in the file's size even if both
  // writes get the same timestamp.
  testenv::writeFile(file, xbel(bookmark("file:///home/ann/a", "modified=\"2024-02-01T00:00:00Z\"") +
                                bookmark("file:///home/ann/b", "modified=\"2024-02-01T00:00:00Z\"")));
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/a", file), at(1706745600));
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/b", file), at(1706745600));

  // A sparse file just beyond the limit: no dates, whatever it holds.
  { std::ofstream(file, std::ios::app) << "\n"; }
  ASSERT_EQ(::truncate(file.c_str(), RecentlyUsed::kMaxBytes + 1), 0);
  // This path had a date from the previous reading, which must not be served once the file has
  // outgrown the limit.
  EXPECT_EQ(RecentlyUsed::lastUsed("/home/ann/a", file), std::nullopt);
}

}  // namespace
