#include "VantoroKit/Updates/Appcast.h"

#include <gtest/gtest.h>

namespace {

std::string feed(const std::string& items) {
  return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
         "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
         "<channel><title>App</title>" +
         items + "</channel></rss>";
}

std::string item(const std::string& inner) { return "<item>" + inner + "</item>"; }

std::string enclosure(const std::string& attrs) {
  return "<enclosure url=\"https://example.com/App.zip\" " + attrs + "/>";
}

TEST(Appcast, EnclosureVersionWinsOverTheElementInEitherOrder) {
  for (const std::string& inner : {enclosure("sparkle:version=\"2000\"") + "<sparkle:version>1999</sparkle:version>",
                                   "<sparkle:version>1999</sparkle:version>" + enclosure("sparkle:version=\"2000\"")}) {
    auto items = readAppcast(feed(item(inner)));
    ASSERT_EQ(items.size(), 1u) << inner;
    EXPECT_EQ(items[0].version, "2000") << inner;
  }
}

TEST(Appcast, ReadsEveryField) {
  auto items = readAppcast(
      feed(item("<sparkle:version>\n   1201 \n</sparkle:version>"
                "<sparkle:shortVersionString> 3.1 </sparkle:shortVersionString>"
                "<sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>"
                "<sparkle:releaseNotesLink>HTTPS://example.com/notes.html</sparkle:releaseNotesLink>"
                "<enclosure url=\"https://example.com/App-3.1.zip\" length=\"+1234\" sparkle:edSignature=\"c2ln\"/>")));
  ASSERT_EQ(items.size(), 1u);
  AppcastItem want;
  want.version = "1201";
  want.shortVersion = "3.1";
  want.url = "https://example.com/App-3.1.zip";
  want.edSignature = "c2ln";
  want.length = 1234;
  want.minimumSystem = "12.0";
  want.notes = "HTTPS://example.com/notes.html";
  EXPECT_EQ(items[0], want);
}

TEST(Appcast, OddValuesTable) {
  struct Case {
    std::string inner;
    size_t count;    // items kept
    int64_t length;  // of the first
    bool notes;      // first has notes
    bool channel;    // first has a channel
  } cases[] = {
      {enclosure("sparkle:version=\"1\" length=\"abc\""), 1, 0, false, false},
      {enclosure("sparkle:version=\"1\""), 1, 0, false, false},
      {enclosure("sparkle:version=\"1\" length=\"99999999999999999999\""), 1, 0, false, false},
      {enclosure("sparkle:version=\"1\" length=\"-5\""), 1, -5, false, false},
      {enclosure("sparkle:version=\"1\" length=\"+-5\""), 1, 0, false, false},
      {enclosure("sparkle:version=\"1\" length=\" 5\""), 1, 0, false, false},
      {enclosure("sparkle:version=\"1\"") + "<sparkle:releaseNotesLink>file:///etc/passwd</sparkle:releaseNotesLink>",
       1, 0, false, false},
      {enclosure("sparkle:version=\"1\"") + "<sparkle:releaseNotesLink>http://x/n</sparkle:releaseNotesLink>", 1, 0,
       true, false},
      {enclosure("sparkle:version=\"1\"") + "<sparkle:channel/>", 1, 0, false, true},
      // No address, no version, an address that is no URL, a version under another prefix.
      {"<enclosure sparkle:version=\"1\"/>", 0, 0, false, false},
      {enclosure(""), 0, 0, false, false},
      {"<enclosure url=\"https://x/a b\" sparkle:version=\"1\"/>", 0, 0, false, false},
      {enclosure("su:version=\"1\"") + "<su:version>1</su:version>", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    auto items = readAppcast(feed(item(c.inner)));
    ASSERT_EQ(items.size(), c.count) << c.inner;
    if (c.count == 0) continue;
    EXPECT_EQ(items[0].length, c.length) << c.inner;
    EXPECT_EQ(items[0].notes.has_value(), c.notes) << c.inner;
    EXPECT_EQ(items[0].channel.has_value(), c.channel) << c.inner;
  }
}

TEST(Appcast, DeltaEnclosuresNeverReplaceTheFullDownload) {
  auto items = readAppcast(feed(
      item("<sparkle:version>101</sparkle:version>"
           "<enclosure url=\"https://example.com/App-101.zip\" length=\"1000\" sparkle:edSignature=\"full\"/>"
           "<sparkle:deltas>"
           "<enclosure url=\"https://example.com/100-101.delta\" sparkle:version=\"101\" sparkle:deltaFrom=\"100\" "
           "length=\"50\" sparkle:edSignature=\"delta\"/>"
           "</sparkle:deltas>")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].url, "https://example.com/App-101.zip");
  EXPECT_EQ(items[0].edSignature, "full");
  EXPECT_EQ(items[0].length, 1000);
  // The last direct enclosure still wins.
  items = readAppcast(feed(item(enclosure("sparkle:version=\"2\" length=\"1\"") +
                                "<enclosure url=\"https://example.com/second.zip\" length=\"2\"/>")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].url, "https://example.com/second.zip");
  EXPECT_EQ(items[0].version, "2");
  EXPECT_EQ(items[0].length, 2);
}

TEST(Appcast, KeepsTheItemsBeforeAParseError) {
  std::string whole = feed(item(enclosure("sparkle:version=\"1\"")) + item(enclosure("sparkle:version=\"2\"")) +
                           item(enclosure("sparkle:version=\"3\"")));
  // Cut in the middle of the third item.
  std::string cut = whole.substr(0, whole.rfind("sparkle:version=\"3\""));
  auto items = readAppcast(cut);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].version, "2");
  // Garbage after the second item: the same.
  EXPECT_EQ(readAppcast(whole.substr(0, whole.find("<item>", whole.find("\"2\""))) + "<<>>").size(), 2u);
}

TEST(Appcast, TextOutsideTagsAndCdataIsNotGathered) {
  auto items = readAppcast(
      feed(item("<sparkle:version><![CDATA[77]]></sparkle:version>" + enclosure("sparkle:shortVersionString=\"1\"")) +
           item("<sparkle:version>1<b/>2</sparkle:version>" + enclosure(""))));
  // CDATA text is not read: the first item has no version and is dropped.
  // Text is emptied at every tag: the second keeps only what follows <b/>.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].version, "2");
}

TEST(Appcast, ExternalEntitiesAreNeverLoaded) {
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY ext SYSTEM \"file:///etc/hostname\">"
      "<!ENTITY v \"42\">]><rss><channel><item><sparkle:version>&v;&ext;</sparkle:version>" +
      enclosure("") + "</item></channel></rss>";
  auto items = readAppcast(doc);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].version, "42");
}

AppcastItem release(std::string version, std::optional<std::string> minimum = std::nullopt,
                    std::optional<std::string> channel = std::nullopt, std::string url = "https://x/a") {
  AppcastItem i;
  i.version = std::move(version);
  i.minimumSystem = std::move(minimum);
  i.channel = std::move(channel);
  i.url = std::move(url);
  return i;
}

TEST(Appcast, NewestChoice) {
  const std::string os = osNumber("Version 14.5 (Build 23F79)");
  struct Case {
    std::vector<AppcastItem> items;
    std::optional<std::string> chosenUrl;
  } cases[] = {
      {{release("1.9", {}, {}, "a"), release("1.10", {}, {}, "b"), release("1.2", {}, {}, "c")}, "b"},
      {{release("5", {}, {}, "first"), release("5", {}, {}, "second")}, "first"},
      {{release("9", "15.0", {}, "new"), release("8", "14.5", {}, "kept")}, "kept"},
      {{release("9", {}, "beta", "beta"), release("8", {}, "", "empty channel")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto chosen = AppcastParser::newest(c.items, os);
    ASSERT_EQ(chosen.has_value(), c.chosenUrl.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->url, c.chosenUrl);
    }
  }
}

TEST(Appcast, OsNumber) {
  struct Case {
    const char* text;
    const char* number;
  } cases[] = {
      {"Version 14.5 (Build 23F79)", "14.5"},
      {"Debian GNU/Linux 12 (bookworm)", "12"},
      {"Ubuntu 24.04.1 LTS", "24.04.1"},
      {"Arch  Linux", "Arch  Linux"},
      {"", ""},
      {"  7  ", "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(osNumber(c.text), c.number) << c.text;
}

}  // namespace
