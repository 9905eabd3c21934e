// The background-task dump parser on the cases its readers rely on: record
// heads, sections, keys, dispositions and the records' file URLs.
#include "VantoroKit/Startup/BTM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Files/Files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Fields = std::map<std::string, std::string>;

TEST(BTM, ParseFindsRecordsBySectionAndHead) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<BTMRecord> want;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"no record head", "Records for UID 501\n Name: x\n", {}},
      {"head before any section", "#1:\nName: a\n", {{"", {{"Name", "a"}}}}},
      {"section word and the rest of its line",
       " Records for UID 501 : ABC\n #1:\n Name: a\n",
       {{"501", {{"Name", "a"}}}}},
      {"uid after a run of spaces", "Records for UID   77 x\n#1:\n", {{"77", {}}}},
      {"a section heading without a uid carries on",
       "Records for UID 5\n#1:\nName: a\nRecords for UID   \nType: b\n",
       {{"5", {{"Name", "a"}, {"Type", "b"}}}}},
      {"a heading ends the record",
       "#1:\nName: a\nRecords for UID 9\nType: b\n#2:\n",
       {{"", {{"Name", "a"}}}, {"9", {}}}},
      {"heads: signed numbers only",
       "#12:\n#-1:\n#+3:\n#:\n#x:\n#1x:\n# 1:\n#1: rest\n#+-1:\n",
       {{"", {}}, {"", {}}, {"", {{"#1", "rest"}}}}},
      {"first value of a key stays", "#1:\nName: first\nName: second\n", {{"", {{"Name", "first"}}}}},
      {"a value keeps further colons", "#1:\nURL: file:///A: B/\n", {{"", {{"URL", "file:///A: B/"}}}}},
      {"empty value trimmed away, two spaces keep one", "#1:\nName: \nType:  x\n", {{"", {{"Type", " x"}}}}},
      {"tabs and no-break spaces trimmed, line breaks split only at line feeds",
       "\t#1:\xC2\xA0\n\t\tName: a\xE2\x80\x83\r\n",
       {{"", {{"Name", "a\xE2\x80\x83\r"}}}}},
      {"(null) is stored", "#1:\nName: (null)\n", {{"", {{"Name", "(null)"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BTM::parse(c.text), c.want) << c.name;
}

TEST(BTM, ParsesTheRecordedDump) {
  auto text = Files::readAll(std::string(VANTORO_FIXTURES) + "/Startup/dumpbtm.txt");
  ASSERT_EQ(text.error, 0);
  auto records = BTM::parse(text.data);
  ASSERT_EQ(records.size(), 13u);
  EXPECT_EQ(records[0].uid, "0");
  EXPECT_EQ(records[2].uid, "501");
  EXPECT_EQ(records[2]["Name"], "Example");
  EXPECT_EQ(records[2]["Type"], "app (0x2)");
  EXPECT_EQ(records[3]["Name"], std::nullopt);  // "(null)"
  EXPECT_EQ(records[3].fields.at("Name"), "(null)");
}

TEST(BTM, Disposition) {
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"[enabled, allowed] (0x3)", {"enabled", "allowed"}},
      {"[] (0)", {}},
      {"[ ] (0)", {""}},
      {"enabled, allowed", {}},
      {"] [enabled]", {}},
      {"]enabled[", {}},
      {"[enabled,,disallowed]", {"enabled", "disallowed"}},
  };
  for (const auto& [raw, want] : cases) {
    BTMRecord r{"", {{"Disposition", raw}}};
    EXPECT_EQ(r.disposition(), want) << raw;
  }
  EXPECT_TRUE(BTMRecord{}.disposition().empty());
}

TEST(BTM, SubscriptHidesEmptyAndNull) {
  BTMRecord r{"", {{"A", "x"}, {"B", ""}, {"C", "(null)"}}};
  EXPECT_EQ(r["A"], "x");
  EXPECT_EQ(r["B"], std::nullopt);
  EXPECT_EQ(r["C"], std::nullopt);
  EXPECT_EQ(r["D"], std::nullopt);
}

TEST(BTM, Url) {
  const BTMRecord app{"", {{"URL", "file:///Applications/Example.app/"}}};
  const BTMRecord relativeParent{"", {{"URL", "Applications/Example.app"}}};
  struct Case {
    std::string url;
    const BTMRecord* parent;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"file:///Applications/Example.app/", nullptr, "/Applications/Example.app"},
      {"file:///Library/LaunchAgents/../LaunchDaemons/./x.plist", nullptr, "/Library/LaunchDaemons/x.plist"},
      {"file:///Applications/Root%20App.app/", nullptr, "/Applications/Root App.app"},
      {"file:///bad%zz", nullptr, std::nullopt},
      {"file:///has space", nullptr, std::nullopt},
      {"(null)", &app, std::nullopt},
      {"", &app, std::nullopt},
      {"Contents/Library/LoginItems/Example%20Helper.app", &app,
       "/Applications/Example.app/Contents/Library/LoginItems/Example Helper.app"},
      {"Contents/Library/LoginItems/Helper.app", nullptr, std::nullopt},
      {"Contents/Library/LoginItems/Helper.app", &relativeParent, std::nullopt},
      {"Contents/bad%", &app, std::nullopt},
  };
  for (const auto& c : cases) {
    BTMRecord r{"", {{"URL", c.url}}};
    EXPECT_EQ(BTM::url(r, c.parent), c.want) << c.url;
  }
}

}  // namespace
