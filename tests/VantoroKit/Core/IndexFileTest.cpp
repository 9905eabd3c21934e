/*
 * Checks the byte format that saves an index tree, and the small reader and writer under it.
 * sample() builds a tree with a dead branch, encode() turns it into bytes, and read() decodes them
 * against the root, cloud setting and volume they were written with, so that a test can vary one
 * thing at a time. Raw builds faulty files field by field. The tests tell three outcomes apart:
 * ok, foreign for bytes without the expected magic and version, and discard for a file of this
 * format that is damaged or belongs to another index.
 */
#include "VantoroKit/Core/IndexFile.h"

#include <gtest/gtest.h>

#include "VantoroKit/Core/Binary.h"

namespace {

const std::string kRoot = "/Users/ann";
const std::string kVolume = "0A1B2C3D-0000-4000-8000-123456789ABC";

std::optional<std::string> sameVolume(const std::string&) { return kVolume; }

IndexedFile file(std::string name, int64_t size) {
  return IndexedFile{std::move(name), size, size, 42, 1.5, 2.5, 3.25, false};
}

// root -> Music (dead) -> Old ; root -> Docs -> Deep ; Music's subtree dies with it.
IndexTree sample() {
  IndexTree t;
  t.root = kRoot;
  t.walkBase = kRoot;
  t.dirs.resize(5);
  t.dirs[0].walked = true;
  t.dirs[0].bytes = 10;
  t.dirs[0].count = 2;
  t.dirs[0].files = {file("big.mov", 200'000)};
  t.dirs[0].children = {1, 2};
  // The fields are positional: parent, name, depth, flags, walked, alive, bytes, count, files,
  // children. The two booleans are easy to swap: Deep below has false then true, a live folder not
  // yet walked.
  t.dirs[1] = IndexedDir{0, "Music", 1, {}, true, true, 5, 1, {}, {3}};
  t.dirs[2] = IndexedDir{0, "Docs", 1, {DirFlags::hidden}, true, true, 7, 1, {file("a.heic", 30'000)}, {4}};
  t.dirs[3] = IndexedDir{1, "Old", 2, {}, true, true, 1, 1, {}, {}};
  t.dirs[4] = IndexedDir{2, "Deep", 2, {DirFlags::package}, false, true, 0, 0, {}, {}};
  t.kill(1);
  t.dirs[0].children = {2};
  return t;
}

IndexFile::Decoded read(const std::string& bytes, const std::string& root = kRoot, bool cloud = false) {
  return IndexFile::decode(bytes, root, cloud, root, sameVolume);
}

// Keyed by path, since indices shift when dead records are dropped. For sample() this gives 17 for
// the root (10 + 7), 7 for Docs and 0 for Deep; Music and Old are left out.
std::map<std::string, int64_t> pathsAndTotals(const IndexTree& t) {
  std::map<std::string, int64_t> out;
  auto totals = t.totals();
  for (size_t i = 0; i < t.dirs.size(); ++i)
    if (t.dirs[i].alive) out[t.path(int(i))] = totals[i];
  return out;
}

}  // namespace

TEST(Binary, PutAndTakeAreLittleEndian) {
  BinaryWriter w;
  w.put("ab");
  // A string is a 32-bit length, then its bytes. The literal is split because a and b are hex
  // digits and would be read as part of the last escape; the length 6 is given because the first
  // zero would end a C string.
  EXPECT_EQ(w.data, std::string("\x02\x00\x00\x00"
                                "ab",
                                6));
  w.data.clear();
  w.put(uint32_t(0x6D534958));
  EXPECT_EQ(w.data, "XISm");
  w.put(int16_t(-2));
  w.put(2.5);
  BinaryReader r(w.data);
  EXPECT_EQ(r.take<uint32_t>(), 0x6D534958u);
  EXPECT_EQ(r.take<int16_t>(), -2);
  EXPECT_EQ(r.take<double>(), 2.5);
  EXPECT_FALSE(r.failed);
  // Past the end: 0, offset kept, failed for good.
  size_t at = r.offset;
  EXPECT_EQ(r.take<uint8_t>(), 0);
  EXPECT_EQ(r.offset, at);
  EXPECT_TRUE(r.failed);
}

TEST(Binary, StringKeepsRawBytesAndFailsShort) {
  BinaryWriter w;
  w.put(std::string("caf\xff\xfe", 5));
  BinaryReader ok(w.data);
  EXPECT_EQ(ok.string(), std::string("caf\xff\xfe", 5));
  // Six bytes hold the length, 5, and two of the five bytes it promises. The result is empty, not
  // the part that was there.
  BinaryReader shortRead(std::string_view(w.data).substr(0, 6));
  EXPECT_EQ(shortRead.string(), "");
  EXPECT_TRUE(shortRead.failed);
}

TEST(IndexFile, RoundTripDropsDeadRecordsAndKeepsPaths) {
  IndexTree t = sample();
  std::string bytes = IndexFile::encode(t, 777, kVolume, false);
  IndexFile::Decoded d = read(bytes);
  ASSERT_EQ(d.outcome, IndexFile::Outcome::ok);
  EXPECT_EQ(d.lastEvent, 777u);
  // The live records keep their order, so Docs moves from 2 to 1 and Deep from 4 to 2; parents and
  // children have to be renumbered to match.
  ASSERT_EQ(d.tree.dirs.size(), 3u);  // root, Docs, Deep
  EXPECT_EQ(pathsAndTotals(d.tree), pathsAndTotals(t));
  EXPECT_EQ(d.tree.dirs[1].files, t.dirs[2].files);
  EXPECT_EQ(d.tree.dirs[1].flags, t.dirs[2].flags);
  EXPECT_EQ(d.tree.dirs[2].walked, false);
  EXPECT_EQ(d.tree.dirs[0].children, std::vector<int32_t>{1});
  for (const auto& dir : d.tree.dirs) EXPECT_TRUE(dir.alive);
  // The same bytes again: writing is a function of the live tree.
  EXPECT_EQ(IndexFile::encode(d.tree, 777, kVolume, false), bytes);
}

TEST(IndexFile, HeaderFieldsInOrder) {
  IndexTree t;
  t.root = "/r";
  t.walkBase = "/r";
  t.dirs.resize(1);
  std::string bytes = IndexFile::encode(t, 0x0102030405060708ull, "V", true);
  // Magic, version 1 and the event number: 4 + 4 + 8 = 16 bytes. Spelling the layout out catches a
  // change made to both encode() and decode(), which a round trip would miss.
  std::string want("XISm\x01\x00\x00\x00\x08\x07\x06\x05\x04\x03\x02\x01", 16);
  want += std::string("\x01\x00\x00\x00V", 5) + std::string("\x02\x00\x00\x00/r", 6) +
          std::string("\x02\x00\x00\x00/r", 6) + std::string("\x01", 1) + std::string("\x01\x00\x00\x00", 4);
  // root record: parent -1, empty name, depth 0, flags 0, walked 0, bytes 0, count 0, no files
  want += std::string("\xff\xff\xff\xff", 4) + std::string(4 + 2 + 1 + 1 + 8 + 4 + 4, '\0');
  EXPECT_EQ(bytes, want);
}

TEST(IndexFile, ForeignFilesAreLeftAndMismatchesDiscarded) {
  std::string good = IndexFile::encode(sample(), 1, kVolume, false);
  std::string otherVersion = good;
  otherVersion[4] = 2;
  EXPECT_EQ(read("").outcome, IndexFile::Outcome::foreign);
  EXPECT_EQ(read("XISm\x01").outcome, IndexFile::Outcome::foreign);
  EXPECT_EQ(read(otherVersion).outcome, IndexFile::Outcome::foreign);
  EXPECT_EQ(read(good, "/Users/bob").outcome, IndexFile::Outcome::discard);
  EXPECT_EQ(read(good, kRoot, true).outcome, IndexFile::Outcome::discard);
  auto otherVolume = [](const std::string&) -> std::optional<std::string> { return "OTHER"; };
  auto noVolume = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(IndexFile::decode(good, kRoot, false, kRoot, otherVolume).outcome, IndexFile::Outcome::discard);
  EXPECT_EQ(IndexFile::decode(good, kRoot, false, kRoot, noVolume).outcome, IndexFile::Outcome::discard);
  EXPECT_EQ(IndexFile::decode(good, kRoot, false, "/elsewhere", sameVolume).outcome, IndexFile::Outcome::discard);
}

TEST(IndexFile, EveryTruncationIsDiscarded) {
  std::string good = IndexFile::encode(sample(), 1, kVolume, false);
  // Starts at 8, where magic and version are complete; a shorter prefix is foreign instead. The
  // longest one tried lacks a single byte, so even that loss has to be noticed.
  for (size_t n = 8; n < good.size(); ++n)
    EXPECT_EQ(read(good.substr(0, n)).outcome, IndexFile::Outcome::discard) << "length " << n;
}

// Writes a file with the given records by hand, to say what no writer of ours would.
struct Raw {
  BinaryWriter w;
  // The header matches what read() expects, so a discard comes from the records. The count is only
  // what the file claims: nothing ties it to the number of dir() calls, nor the files argument to
  // the file() calls.
  explicit Raw(uint32_t count) {
    w.put(IndexFile::kMagic);
    w.put(IndexFile::kVersion);
    w.put(uint64_t(1));
    w.put(kVolume);
    w.put(kRoot);
    w.put(kRoot);
    w.put(uint8_t(0));
    w.put(count);
  }
  Raw& dir(int32_t parent, std::string name, int16_t depth, uint32_t files = 0, int64_t bytes = 0) {
    w.put(parent);
    w.put(name);
    w.put(depth);
    w.put(uint8_t(0));
    w.put(uint8_t(1));
    w.put(bytes);
    w.put(int32_t(0));
    w.put(files);
    return *this;
  }
  Raw& file(std::string name, int64_t size = 1) {
    w.put(name);
    w.put(size);
    w.put(size);
    w.put(uint64_t(1));
    w.put(0.0);
    w.put(0.0);
    w.put(0.0);
    w.put(uint8_t(0));
    return *this;
  }
  // Zeros after the records leave the decoder something to read, so a claimed number of files has
  // to be weighed against the bytes left: 1000 files of at least 53 bytes each cannot fit in 500.
  Raw& pad(size_t n) {
    w.data.append(n, '\0');
    return *this;
  }
};

TEST(IndexFile, HostileRecordsAreDiscarded) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The rules broken here: record 0 is the root, with parent -1, no name and depth 0; a later
  // record names an earlier one as its parent and is one level deeper; a name is not empty or ..,
  // holds no slash or NUL, and is unique in its folder, files and folders together; sizes are not
  // negative; counts fit the bytes present.
  std::vector<Case> cases = {
      {"no records", Raw(0).w.data},
      {"count larger than the bytes could hold", Raw(1'000'000).dir(-1, "", 0).w.data},
      {"count of ten million files", Raw(1).dir(-1, "", 0, 10'000'000).pad(4096).w.data},
      {"files larger than the bytes could hold", Raw(1).dir(-1, "", 0, 1000).pad(500).w.data},
      {"root with a parent", Raw(1).dir(0, "", 0).w.data},
      {"root with a name", Raw(1).dir(-1, "x", 0).w.data},
      {"root with a depth", Raw(1).dir(-1, "", 1).w.data},
      {"parent of itself", Raw(2).dir(-1, "", 0).dir(1, "a", 1).w.data},
      {"parent after itself", Raw(3).dir(-1, "", 0).dir(2, "a", 1).dir(0, "b", 1).w.data},
      {"second root", Raw(2).dir(-1, "", 0).dir(-1, "a", 1).w.data},
      {"depth skipping a level", Raw(2).dir(-1, "", 0).dir(0, "a", 2).w.data},
      {"depth wrapping", Raw(2).dir(-1, "", 0).dir(0, "a", -32768).w.data},
      {"name climbing up", Raw(2).dir(-1, "", 0).dir(0, "..", 1).w.data},
      {"name with a slash", Raw(2).dir(-1, "", 0).dir(0, "a/../../etc", 1).w.data},
      {"empty name", Raw(2).dir(-1, "", 0).dir(0, "", 1).w.data},
      {"name with NUL", Raw(2).dir(-1, "", 0).dir(0, std::string("a\0b", 3), 1).w.data},
      {"file name with a slash", Raw(1).dir(-1, "", 0, 1).file("../x").w.data},
      {"one folder twice", Raw(3).dir(-1, "", 0).dir(0, "a", 1).dir(0, "a", 1).w.data},
      {"one file twice", Raw(1).dir(-1, "", 0, 2).file("f").file("f").w.data},
      {"file and folder of one name", Raw(2).dir(-1, "", 0, 1).file("a").dir(0, "a", 1).w.data},
      {"negative bytes", Raw(1).dir(-1, "", 0, 0, -5).w.data},
      {"negative file size", Raw(1).dir(-1, "", 0, 1).file("f", -1).w.data},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes).outcome, IndexFile::Outcome::discard) << c.what;

  // The same shapes done right are read.
  EXPECT_EQ(read(Raw(3).dir(-1, "", 0, 1).file("f").dir(0, "a", 1).dir(1, "b", 2).w.data).outcome,
            IndexFile::Outcome::ok);
  // Names that are not UTF-8 are names all the same.
  auto odd = read(Raw(2).dir(-1, "", 0).dir(0, "\xff\xfe", 1).w.data);
  ASSERT_EQ(odd.outcome, IndexFile::Outcome::ok);
  EXPECT_EQ(odd.tree.path(1), kRoot + "/\xff\xfe");
}

// Large trees are checked for repeated names on several threads: a repeat
// in any share of the records is still found.
TEST(IndexFile, RepeatedNamesAreFoundInLargeTrees) {
  constexpr int kFolders = 100, kEach = 100;  // 10,101 records
  // `twiceUnder`: the folder (1..kFolders) whose last child repeats its first; 0 for none.
  auto tree = [&](int twiceUnder) {
    Raw r(1 + kFolders + kFolders * kEach);
    r.dir(-1, "", 0);
    for (int f = 0; f < kFolders; ++f) r.dir(0, "f" + std::to_string(f), 1);
    // With twiceUnder 37, f = 36 and k = 99 give a second s0 under record 37 in place of s99. The
    // two copies are 99 records apart, so comparing neighbours would not find them.
    for (int f = 0; f < kFolders; ++f)
      for (int k = 0; k < kEach; ++k)
        r.dir(1 + f, "s" + std::to_string(f + 1 == twiceUnder && k + 1 == kEach ? 0 : k), 2);
    return r.w.data;
  };
  EXPECT_EQ(read(tree(0)).outcome, IndexFile::Outcome::ok);
  // The repeats end at records 200, 300, 3800 and 10,100, the last one of all, so they lie in
  // different stretches of the list.
  for (int under : {1, 2, 37, kFolders})
    EXPECT_EQ(read(tree(under)).outcome, IndexFile::Outcome::discard) << "repeat under folder " << under;
}
