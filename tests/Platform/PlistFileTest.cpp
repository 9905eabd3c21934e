#include "Platform/Formats/PlistFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include <plist/plist.h>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/PlistBytes.h"

namespace {

// A dictionary with one key of each kind the readers meet, as XML or binary.
std::string sample(bool binary) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "Name", plist_new_string("Caf\xc3\xa9"));
  plist_dict_set_item(d, "Empty", plist_new_string(""));
  plist_dict_set_item(d, "Number", plist_new_uint(12));
  plist_dict_set_item(d, "Flag", plist_new_bool(1));
  plist_dict_set_item(d, "When", plist_new_date(86400, 0));
  char* out = nullptr;
  uint32_t len = 0;
  if (binary)
    plist_to_bin(d, &out, &len);
  else
    plist_to_xml(d, &out, &len);
  std::string bytes(out, len);
  free(out);
  plist_free(d);
  return bytes;
}

TEST(PlistFile, ReadsXmlAndBinaryAlike) {
  testenv::TempDir dir;
  for (bool binary : {false, true}) {
    testenv::writeFile(dir / "Info.plist", sample(binary));
    auto d = PlistFile::read(dir / "Info.plist");
    ASSERT_TRUE(d) << binary;
    EXPECT_EQ(d->text("Name"), "Caf\xc3\xa9");
    EXPECT_EQ(d->text("Empty"), "");
    // A value of another type counts as absent.
    EXPECT_EQ(d->text("Number"), std::nullopt);
    EXPECT_EQ(d->text("Flag"), std::nullopt);
    EXPECT_EQ(d->text("Missing"), std::nullopt);
    EXPECT_EQ(d->date("Name"), std::nullopt);
    auto when = d->date("When");
    ASSERT_TRUE(when);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*when), 978307200 + 86400);
  }
}

TEST(PlistFile, RefusesWhatIsNotASmallDictionaryFile) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "array.plist", "<plist><array><string>a</string></array></plist>");
  testenv::writeFile(dir / "garbage.plist", "not a property list at all");
  testenv::writeFile(dir / "empty.plist", "");
  std::string big = sample(false);
  big.insert(big.find("<dict>") + 6, std::string(PlistFile::kMaxBytes, ' '));
  testenv::writeFile(dir / "big.plist", big);
  std::filesystem::create_directories(dir / "folder.plist");
  ASSERT_EQ(mkfifo((dir / "fifo.plist").c_str(), 0600), 0);  // opening it must not wait for a writer
  for (const char* name :
       {"array.plist", "garbage.plist", "empty.plist", "big.plist", "folder.plist", "fifo.plist", "missing.plist"}) {
    EXPECT_FALSE(PlistFile::read(dir / name)) << name;
  }
}

TEST(PlistFile, RefusesShapesLibplistCannotSurvive) {
  // A chain of arrays far deeper than any Info.plist.
  std::string xml = "<plist>";
  for (int i = 0; i < 5000; ++i) xml += "<array>";
  for (int i = 0; i < 5000; ++i) xml += "</array>";
  xml += "</plist>";
  EXPECT_FALSE(PlistFile::parse(xml));
  // A binary dictionary whose value refers back to the dictionary itself.
  using namespace plistbytes;
  std::string loop = bplist({container(0xD0, {1, 0}), "\x51k"});
  EXPECT_FALSE(PlistFile::parse(loop));
}

}  // namespace
