#include "Platform/Formats/Lzfse.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/Platform/LzfseFixture.h"

namespace {

using lzfsefixture::Triple;

std::string le32(uint32_t v) {
  std::string s;
  lzfsefixture::put(s, v, 4);
  return s;
}
std::string stored(std::string_view bytes) { return "bvx-" + le32(uint32_t(bytes.size())) + std::string(bytes); }
std::string lzvn(uint32_t raw, std::string_view payload) {
  return "bvxn" + le32(raw) + le32(uint32_t(payload.size())) + std::string(payload);
}
const std::string kEnd = "bvx$";
const std::string kEos("\x06\0\0\0\0\0\0\0", 8);

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// Text with repeats near and far, runs, and a few random bytes.
std::string mixedBytes(size_t n) {
  std::mt19937 rng(7);
  const char* words[] = {"folder ", "Library/", "Caches ", "snapshot ", "growth ", "0000000000", "index "};
  std::string s;
  while (s.size() < n) {
    const uint32_t r = rng() % 100;
    if (r < 70)
      s += words[rng() % 7];
    else if (r < 80)
      s.append(rng() % 300, char('a' + rng() % 3));
    else
      s.push_back(char(rng()));
  }
  s.resize(n);
  return s;
}

std::vector<std::string> magics(std::string_view stream) {
  std::vector<std::string> out;
  for (size_t at = 0; at + 4 <= stream.size();) {
    std::string m(stream.substr(at, 4));
    out.push_back(m);
    if (m == "bvx$") break;
    const auto word = [&](size_t o) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(stream[at + o + size_t(i)])) << (8 * i);
      return v;
    };
    at += m == "bvx-" ? 8 + word(4) : 12 + word(8);
  }
  return out;
}

// Two entropy-coded blocks' contents: literals with values of every width
// (extra bits for L, M and D), a long overlapping run, a repeated distance.
const std::string kLiterals = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs";
const std::vector<Triple> kTriples = {{23, 4, 10}, {5, 30, 20}, {0, 400, 1}, {12, 6, 0}, {3, 10, 300}, {40, 0, 0}};
const std::string kLiterals2 = "second block";
const std::vector<Triple> kTriples2 = {{6, 50, 477}, {6, 2359, 0}};  // reaches into the first block

}  // namespace

TEST(Lzfse, EntropyCodedBlocksDecodeWithPlainAndPackedTables) {
  const std::string first = lzfsefixture::expand(kLiterals, kTriples);
  const std::string both = lzfsefixture::expand(kLiterals2, kTriples2, first);
  ASSERT_EQ(first.size(), 23 + 4 + 5 + 30 + 400 + 12 + 6 + 3 + 10 + 40u);
  auto a = lzfsefixture::code(kLiterals, kTriples, uint32_t(first.size()));
  auto b = lzfsefixture::code(kLiterals2, kTriples2, uint32_t(both.size() - first.size()));
  for (const auto& [name, stream] :
       {std::pair{"bvx2", lzfsefixture::packedBlock(a) + kEnd}, std::pair{"bvx1", lzfsefixture::plainBlock(a) + kEnd},
        std::pair{"bvx2 bvx1", lzfsefixture::packedBlock(a) + lzfsefixture::plainBlock(b) + kEnd},
        std::pair{"bvx1 bvx2", lzfsefixture::plainBlock(a) + lzfsefixture::packedBlock(b) + kEnd}}) {
    SCOPED_TRACE(name);
    const std::string expected = std::string(name).find(' ') == std::string::npos ? first : both;
    EXPECT_EQ(Lzfse::decode(stream), expected);
  }
}

TEST(Lzfse, EveryLzvnOpcodeDecodes) {
  std::string p, want;
  auto copy = [&](size_t distance, size_t n) {
    for (size_t i = 0; i < n; ++i) want.push_back(want[want.size() - distance]);
  };
  p += "\xE0\x04"
       "abcdefghijklmnopqrst";  // long literals: 16 + 4
  want += "abcdefghijklmnopqrst";
  p += "\x40\x05X";  // small distance: 1 literal, match 3 at 5
  want += "X", copy(5, 3);
  p += std::string("\xA4\x61\x00", 3);  // medium distance: match 3 + 17 at 24
  copy(24, 20);
  p += std::string(
      "\x8F\x2E\x00"
      "YZ",
      5);  // large distance: 2 literals, match 4 at 46
  want += "YZ", copy(46, 4);
  p += "\x56!";  // previous distance: 1 literal, match 5
  want += "!", copy(46, 5);
  p += "\xF3";  // small match at the previous distance
  copy(46, 3);
  p += std::string("\xF0\x04", 2);  // long match: 16 + 4
  copy(46, 20);
  p += "\x0E\x16";  // no-ops
  p += "\xE3"
       "end";  // small literals
  want += "end";
  p += std::string("\x38\x01", 2);  // a run: match 10 at distance 1
  copy(1, 10);
  p += kEos;
  EXPECT_EQ(Lzfse::decode(lzvn(uint32_t(want.size()), p) + kEnd), want);

  // A match may reach into an earlier block's output.
  const std::string payload = std::string("\x10\x0C", 2) + kEos;
  EXPECT_EQ(Lzfse::decode(stored("hello world ") + lzvn(5, payload) + kEnd), "hello world hello");
  EXPECT_EQ(Lzfse::decode(stored("") + kEnd + "trailing bytes"), "");
}

TEST(Lzfse, RoundTripsChoosingStoredOrLzvnBlocks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"empty", "", {"bvx$"}},
      {"short", "abc", {"bvx-", "bvx$"}},
      {"random", randomBytes(100'000, 1), {"bvx-", "bvx$"}},
      {"zeros", std::string(3'000'000, '\0'), {"bvxn", "bvxn", "bvxn", "bvx$"}},
      {"mixed", mixedBytes(2'500'000), {"bvxn", "bvxn", "bvxn", "bvx$"}},
      {"mixed then random", mixedBytes(1 << 20) + randomBytes(5000, 2), {"bvxn", "bvx-", "bvx$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> stream = Lzfse::encode(c.bytes);
    ASSERT_TRUE(stream);
    EXPECT_EQ(magics(*stream), c.blocks);
    EXPECT_EQ(Lzfse::decode(*stream), c.bytes);
    if (c.blocks.front() == "bvxn") {
      EXPECT_LT(stream->size() * 3, c.bytes.size());
    }
  }
}

TEST(Lzfse, TruncatedForeignAndOversizedStreamsFail) {
  const std::string text = mixedBytes(20'000);
  const std::string ours = *Lzfse::encode(text);
  const std::string fse = lzfsefixture::packedBlock(lzfsefixture::code(
                              kLiterals, kTriples, uint32_t(lzfsefixture::expand(kLiterals, kTriples).size()))) +
                          kEnd;
  for (const std::string& whole : {ours, fse, stored("abc") + kEnd}) {
    for (size_t n = 0; n < whole.size(); ++n) ASSERT_FALSE(Lzfse::decode(whole.substr(0, n))) << n;
  }

  auto withRaw = [](std::string block, uint32_t raw) { return block.replace(4, 4, le32(raw)); };
  const std::string sixBytes = std::string("\xE6") + "abcdef" + kEos;
  const struct {
    const char* name;
    std::string stream;
  } bad[] = {
      {"foreign magic", "bvx?" + le32(0) + kEnd},
      {"gzip", std::string("\x1f\x8b\x08\x00", 4) + randomBytes(40, 3)},
      {"random", randomBytes(4096, 4)},
      {"stored block longer than the stream", "bvx-" + le32(100) + "abc" + kEnd},
      {"lzvn payload longer than the stream", "bvxn" + le32(6) + le32(100) + sixBytes + kEnd},
      {"lzvn output past its count", lzvn(5, sixBytes) + kEnd},
      {"lzvn output short of its count", lzvn(7, sixBytes) + kEnd},
      {"lzvn count beyond what its payload can make", lzvn(1'000'000, sixBytes) + kEnd},
      {"lzvn without end of stream", lzvn(6, std::string("\xE6") + "abcdef") + kEnd},
      {"lzvn match before the output", lzvn(3, std::string("\x00\x01", 2) + kEos) + kEnd},
      {"lzvn undefined opcode", lzvn(6, std::string("\x70") + sixBytes) + kEnd},
      {"entropy block count beyond its triples", withRaw(fse, 40'000 + 6 * 2359 + 1)},
      {"entropy block short of its count", withRaw(fse, 100)},
  };
  for (const auto& c : bad) EXPECT_FALSE(Lzfse::decode(c.stream)) << c.name;

  // The output limit holds across blocks.
  const std::string two = stored("abcd") + stored("efgh") + kEnd;
  EXPECT_EQ(Lzfse::decode(two, 8), "abcdefgh");
  EXPECT_FALSE(Lzfse::decode(two, 7));
  EXPECT_FALSE(Lzfse::decode(ours, text.size() - 1));
  EXPECT_FALSE(Lzfse::decode(fse, 100));
}
