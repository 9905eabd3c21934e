#include "VantoroKit/Growth/GrowthSnapshot.h"

#include <gtest/gtest.h>

#include "Platform/Formats/Lzfse.h"
#include "tests/Platform/LzfseFixture.h"
#include "tests/VantoroKit/Growth/GrowthTestSupport.h"

namespace {

using Amount = GrowthRow::Amount;
using Lookup = GrowthSnapshot::Lookup;

// root
//   A 20M own: C 4.999M (D 1,000 below it: nowhere), E exactly 10M, F 9,999,999; G dead
//   L1 ... L7, 10M each: L6 at depth 6 is kept, L7 is nowhere
//   Q 18M own, with iC 12M carrying the cloud flag
testenv::TreeBuilder sample() {
  testenv::TreeBuilder b("/data", 1000);
  const int a = b.add(0, "A", 20'000'000);
  const int c = b.add(a, "C", 4'999'000);
  b.add(c, "D", 1000);
  b.add(a, "E", 10'000'000);
  b.add(a, "F", 9'999'999);
  b.add(0, "G", 50'000'000, false, false);
  int l = 0;
  for (int i = 1; i <= 7; ++i) l = b.add(l, "L" + std::to_string(i), 10'000'000);
  const int q = b.add(0, "Q", 18'000'000);
  b.add(q, "iC", 12'000'000, true);
  return b;
}

constexpr int64_t kA = 20'000'000 + 5'000'000 + 10'000'000 + 9'999'999;
constexpr int64_t kRoot = 1000 + kA + 70'000'000 + 30'000'000;

// A file around a body, the body compressed unless `raw`.
struct File {
  uint32_t magic = GrowthSnapshot::kMagic, version = 1;
  uint8_t cloud = 0;
  int64_t total = 100;
  bool raw = false;
  std::string bytes(const std::string& body, const std::string& after = {}) const {
    const std::string packed = raw ? body : *Lzfse::encode(body);
    BinaryWriter w;
    w.put(magic);
    w.put(version);
    w.put(1700000000.5);
    w.put("/r");
    w.put(cloud);
    w.put(total);
    w.put(int64_t(0));
    w.put(int64_t(4096));
    w.put(uint32_t(packed.size()));
    return w.data + packed + after;
  }
};

struct Body {
  BinaryWriter w;
  Body& count(uint32_t n) { return w.put(n), *this; }
  Body& folder(int32_t parent, const std::string& name, int64_t bytes = 100, int64_t cloud = 0, uint8_t flag = 0) {
    w.put(parent), w.put(name), w.put(bytes), w.put(cloud), w.put(flag);
    return *this;
  }
  Body& small(uint32_t key, int64_t bytes, int64_t cloud = 0, uint8_t flag = 0) {
    w.put(key), w.put(bytes), w.put(cloud), w.put(flag);
    return *this;
  }
  std::string str() const { return w.data; }
};

}  // namespace

TEST(GrowthSnapshot, KeepsBigFoldersWholeSmallOnesByHashAndNothingDeeper) {
  const auto s = GrowthSnapshot::make(sample().tree, true, 1700000000.25, 777);
  ASSERT_TRUE(s);
  std::vector<std::string> paths;
  for (const auto& f : s->folders) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "A", "A/E", "L1", "L1/L2", "L1/L2/L3", "L1/L2/L3/L4", "L1/L2/L3/L4/L5",
                                             "L1/L2/L3/L4/L5/L6", "Q", "Q/iC"}));
  EXPECT_EQ(s->folders[2].parent, 1);
  EXPECT_EQ(s->folders[2].name, "E");
  EXPECT_EQ(s->small.size(), 2u);
  EXPECT_EQ(s->small.at(GrowthSnapshot::hash("A/C")), (GrowthSnapshot::Sizes{5'000'000, 0, false}));
  EXPECT_EQ(s->folders[0].sizes, (GrowthSnapshot::Sizes{kRoot, 12'000'000, false}));
  EXPECT_EQ(s->folders[9].sizes, (GrowthSnapshot::Sizes{30'000'000, 12'000'000, false}));
  EXPECT_EQ(s->index.at("Q/iC"), 10);
  EXPECT_EQ(s->root, "/data");
  EXPECT_EQ(s->free, 777);

  EXPECT_FALSE(GrowthSnapshot::make(IndexTree{}, false, 0, 0));
  // A root alone: its body is 33 bytes before compression.
  const auto alone = GrowthSnapshot::make(testenv::TreeBuilder("/x", 5).tree, false, 0, 0);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->folders.size(), 1u);
  EXPECT_TRUE(alone->small.empty());
  const std::string file = *alone->encoded();
  BinaryReader r(file);
  ASSERT_TRUE(GrowthSnapshot::readHeader(r));
  const uint32_t length = r.take<uint32_t>();
  EXPECT_EQ(Lzfse::decode(file.substr(r.offset, length))->size(), 33u);
}

TEST(GrowthSnapshot, LooksUpPaths) {
  const auto s = *GrowthSnapshot::make(sample().tree, true, 0, 0);
  const struct {
    const char* path;
    bool countCloud;
    Lookup want;
  } cases[] = {
      {"", true, {Amount::exactly(kRoot), false}},
      {"", false, {Amount::exactly(kRoot - 12'000'000), false}},
      {"A", true, {Amount::exactly(kA), false}},
      {"A/E", true, {Amount::exactly(10'000'000), false}},
      {"A/F", true, {Amount::exactly(9'999'999), false}},
      {"A/C", true, {Amount::exactly(5'000'000), false}},
      {"A/C/D", true, {Amount::under(5'000'000), false}},
      {"A/C/D/X", true, {Amount::under(5'000'000), false}},
      {"A/Z", true, {Amount::none(), false}},
      {"A/Z/Q", true, {Amount::none(), false}},
      {"G", true, {Amount::none(), false}},
      {"L1/L2/L3/L4/L5/L6", true, {Amount::exactly(20'000'000), false}},
      {"L1/L2/L3/L4/L5/L6/L7", true, {Amount::none(), false}},
      {"Q", false, {Amount::exactly(18'000'000), false}},
      {"Q", true, {Amount::exactly(30'000'000), false}},
      {"Q/iC", false, {Amount::exactly(0), true}},
      {"Q/iC/deeper", true, {Amount::none(), false}},
  };
  for (const auto& c : cases) EXPECT_EQ(s.look(c.path, c.countCloud), c.want) << c.path << " " << c.countCloud;
}

TEST(GrowthSnapshot, HashIsFnv1aOverTheBytes) {
  EXPECT_EQ(GrowthSnapshot::hash(""), 0x811C9DC5u);
  EXPECT_EQ(GrowthSnapshot::hash("a"), 0xE40C292Cu);
  EXPECT_EQ(GrowthSnapshot::hash("foobar"), 0xBF9CF968u);
}

TEST(GrowthSnapshot, RoundTripsThroughItsFile) {
  testenv::TreeBuilder b = sample();
  b.add(0, "not utf-8 \xff\xfe", 11'000'000);
  for (int i = 0; i < 3000; ++i) b.add(1, "small" + std::to_string(i), 1000 + i);
  const auto s = *GrowthSnapshot::make(b.tree, false, 1700000000.75, 123456789);
  const std::string file = *s.encoded();
  EXPECT_LT(file.size(), 3000u * 21 / 2);  // the small records compress
  const auto back = GrowthSnapshot::decode(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  EXPECT_EQ(back->folders.back().path, "not utf-8 \xff\xfe");

  // The header alone, as the chart reads it from a file's first bytes.
  BinaryReader r(std::string_view(file).substr(0, 70));
  EXPECT_EQ(GrowthSnapshot::readHeader(r),
            (GrowthSnapshot::Header{1700000000.75, "/data", false, s.folders[0].sizes.bytes, 12'000'000, 123456789}));
}

TEST(GrowthSnapshot, DecodesAnEntropyCodedBody) {
  // Bodies from elsewhere may come in any block kind.
  const std::string body = Body().count(2).folder(-1, "").folder(0, "aaaaaaaaaaaaaaaa", 50).count(0).str();
  const size_t literals = 4 + 4 + 4 + 8 + 8 + 1 + 4 + 4 + 1;  // up to the first "a" of the name
  std::vector<lzfsefixture::Triple> triples = {{uint32_t(literals), 15, 1},
                                               {uint32_t(body.size() - literals - 15), 0, 0}};
  const std::string coded =
      lzfsefixture::packedBlock(
          lzfsefixture::code(body.substr(0, literals) + body.substr(literals + 15), triples, uint32_t(body.size()))) +
      "bvx$";
  ASSERT_EQ(Lzfse::decode(coded), body);
  File f;
  f.raw = true;
  const auto s = GrowthSnapshot::decode(f.bytes(coded));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->folders[1].path, "aaaaaaaaaaaaaaaa");
}

TEST(GrowthSnapshot, DecodeRefusesBrokenFiles) {
  const std::string good = Body().count(2).folder(-1, "").folder(0, "a", 50, 10, 1).count(1).small(7, 5, 0, 2).str();
  const std::string longName(10'000, 'x');
  auto chain = [&](int children) {
    Body b;
    b.count(uint32_t(2 + children)).folder(-1, "").folder(0, longName);
    for (int i = 0; i < children; ++i) b.folder(1, "");
    return b.count(0).str();
  };
  File bad;
  bad.magic = 0x6D534753;
  File v2;
  v2.version = 2;
  File raw;
  raw.raw = true;
  File negative;
  negative.total = -1;
  const std::string whole = File().bytes(good);
  std::string longer = whole;
  longer[47] = char(longer[47] + 1);  // the body length field, after the 2-byte root

  const struct {
    const char* name;
    std::string file;
    bool ok;
  } cases[] = {
      {"good", whole, true},
      {"bytes after the body", File().bytes(good, "trailing"), true},
      {"bytes after the small records", File().bytes(good + "trailing"), true},
      {"paths of 10 folders below a long name", File().bytes(chain(10)), true},
      {"magic", bad.bytes(good), false},
      {"version 2", v2.bytes(good), false},
      {"header cut short", whole.substr(0, 40), false},
      {"body length beyond the data", longer, false},
      {"body not compressed", raw.bytes(good), false},
      {"body cut short", whole.substr(0, whole.size() - 1), false},
      {"negative total", negative.bytes(good), false},
      {"folder count 0", File().bytes(Body().count(0).count(0).str()), false},
      {"folder count 10,000,000", File().bytes(Body().count(10'000'000).folder(-1, "").count(0).str()), false},
      {"more folders than the body holds", File().bytes(Body().count(3).folder(-1, "").folder(0, "a").count(0).str()),
       false},
      {"first parent 0", File().bytes(Body().count(1).folder(0, "").count(0).str()), false},
      {"parent after its folder", File().bytes(Body().count(2).folder(-1, "").folder(1, "a").count(0).str()), false},
      {"negative parent", File().bytes(Body().count(2).folder(-1, "").folder(-1, "a").count(0).str()), false},
      {"negative folder size", File().bytes(Body().count(1).folder(-1, "", -1).count(0).str()), false},
      {"negative small cloud", File().bytes(Body().count(1).folder(-1, "").count(1).small(1, 5, -1).str()), false},
      {"small count 50,000,000", File().bytes(Body().count(1).folder(-1, "").count(50'000'000).small(1, 5).str()),
       false},
      {"small records cut short", File().bytes(Body().count(1).folder(-1, "").count(2).small(1, 5).str()), false},
      {"paths far beyond the body", File().bytes(chain(100)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(GrowthSnapshot::decode(c.file).has_value(), c.ok) << c.name;

  File two;
  two.cloud = 2;
  const auto s = *GrowthSnapshot::decode(two.bytes(good));
  EXPECT_FALSE(s.cloud);  // a Bool byte of 2 reads as false
  EXPECT_EQ(s.small.at(7), (GrowthSnapshot::Sizes{5, 0, false}));
  EXPECT_EQ(s.folders[1].sizes, (GrowthSnapshot::Sizes{50, 10, true}));
  EXPECT_EQ(s.folders[1].path, "a");
  EXPECT_EQ(s.date, 1700000000.5);
  EXPECT_EQ(s.free, 4096);
}
