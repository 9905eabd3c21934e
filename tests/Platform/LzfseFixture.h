// Test helper: assembles entropy-coded LZFSE blocks ("bvx1", "bvx2") from the
// published description of the format, for the decoder's tests. Our encoder
// writes no such blocks, so these are the only streams of that kind.
//
// A block holds literals and (L, M, D) triples: copy L literals, then M bytes
// from D back (D 0: the distance before). Each stream is coded with one
// finite-state table made from the counts of its symbols; the bits are
// written forwards and read backwards, so symbols go in last first.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lzfsefixture {

struct Triple {
  uint32_t l = 0, m = 0, d = 0;
};

// Bits written from the lowest of each byte; `bits` of the last byte are used.
class BitWriter {
 public:
  void push(uint64_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() = char(bytes.back() | (1 << (used_ % 8)));
      ++used_;
    }
  }
  // The header's bit count: minus the unused bits at the top of the last byte.
  int32_t endBits() const { return -int32_t((8 - used_ % 8) % 8); }
  std::string bytes;

 private:
  size_t used_ = 0;
};

// Counts scaled to `states`, every used symbol at least 1, summing to `states`.
inline std::vector<uint16_t> normalise(const std::vector<uint32_t>& counts, int states) {
  uint64_t total = 0;
  for (uint32_t c : counts) total += c;
  std::vector<uint16_t> f(counts.size(), 0);
  if (total == 0) return f;
  int sum = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (!counts[i]) continue;
    f[i] = uint16_t(std::max<uint64_t>(1, counts[i] * uint64_t(states) / total));
    sum += f[i];
  }
  auto largest = [&] {
    size_t at = 0;
    for (size_t i = 1; i < f.size(); ++i)
      if (f[i] > f[at]) at = i;
    return at;
  };
  while (sum > states) --f[largest()], --sum;
  while (sum < states) ++f[largest()], ++sum;
  return f;
}

// Encodes one symbol from encoder state `s` (0 <= s < N): writes its low
// bits and moves to the state the decoder stood in before reading them.
class FseEncoder {
 public:
  FseEncoder(std::vector<uint16_t> freq, int states) : freq_(std::move(freq)), states_(states) {
    int at = 0;
    for (uint16_t f : freq_) start_.push_back(at), at += f;
  }
  void encode(uint16_t& s, size_t symbol, BitWriter& out) const {
    const int f = freq_[symbol];
    const int k = std::countl_zero(uint32_t(f)) - std::countl_zero(uint32_t(states_));
    const int n = s >= (f << k) - states_ ? k : k - 1;
    out.push(s & ((1u << n) - 1), n);
    s = uint16_t(start_[symbol] - f + (states_ >> n) + (s >> n));
  }

 private:
  std::vector<uint16_t> freq_;
  std::vector<int> start_;
  int states_;
};

// A value is its symbol's base plus extra bits.
struct ValueCode {
  std::vector<uint8_t> bits;
  std::vector<uint32_t> base;
  size_t symbol(uint32_t v) const {
    size_t s = 0;
    while (s + 1 < base.size() && base[s + 1] <= v) ++s;
    return s;
  }
};
inline ValueCode lCode() {
  return {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60}};
}
inline ValueCode mCode() {
  return {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312}};
}
// Distances: four symbols per extra-bit width from 0 to 15 bits.
inline ValueCode dCode() {
  ValueCode c;
  uint32_t base = 0;
  for (int s = 0; s < 64; ++s) {
    c.bits.push_back(uint8_t(s / 4));
    c.base.push_back(base);
    base += 1u << c.bits.back();
  }
  return c;
}

// The fields of a block before they are laid out as a header.
struct Fields {
  uint32_t rawBytes = 0, literals = 0, matches = 0;
  std::string literalPayload, lmdPayload;
  int32_t literalBits = 0, lmdBits = 0;
  uint16_t literalState[4] = {}, l = 0, m = 0, d = 0;
  std::vector<uint16_t> freq;  // 20 L, 20 M, 64 D, 256 literal counts
};

inline Fields code(std::string_view literalsIn, const std::vector<Triple>& triples, uint32_t rawBytes) {
  Fields f;
  f.rawBytes = rawBytes;
  std::string literals(literalsIn);
  while (literals.size() % 4) literals.push_back('\0');
  f.literals = uint32_t(literals.size());
  f.matches = uint32_t(triples.size());

  std::vector<uint32_t> lc(20), mc(20), dc(64), litc(256);
  const ValueCode L = lCode(), M = mCode(), D = dCode();
  for (const Triple& t : triples) ++lc[L.symbol(t.l)], ++mc[M.symbol(t.m)], ++dc[D.symbol(t.d)];
  for (unsigned char c : literals) ++litc[c];
  const auto lf = normalise(lc, 64), mf = normalise(mc, 64), df = normalise(dc, 256), litf = normalise(litc, 1024);
  f.freq.insert(f.freq.end(), lf.begin(), lf.end());
  f.freq.insert(f.freq.end(), mf.begin(), mf.end());
  f.freq.insert(f.freq.end(), df.begin(), df.end());
  f.freq.insert(f.freq.end(), litf.begin(), litf.end());

  {
    const FseEncoder e(litf, 1024);
    BitWriter out;
    uint16_t s[4] = {0, 0, 0, 0};
    for (size_t i = literals.size(); i > 0;) {
      i -= 4;
      for (int k = 3; k >= 0; --k) e.encode(s[k], uint8_t(literals[i + size_t(k)]), out);
    }
    f.literalPayload = out.bytes;
    f.literalBits = out.endBits();
    for (int k = 0; k < 4; ++k) f.literalState[k] = s[k];
  }
  {
    const FseEncoder le(lf, 64), me(mf, 64), de(df, 256);
    BitWriter out;
    auto value = [&](const ValueCode& c, const FseEncoder& e, uint16_t& s, uint32_t v) {
      const size_t sym = c.symbol(v);
      out.push(v - c.base[sym], c.bits[sym]);  // read after the state bits, so written before them
      e.encode(s, sym, out);
    };
    for (size_t i = triples.size(); i-- > 0;) {
      value(D, de, f.d, triples[i].d);
      value(M, me, f.m, triples[i].m);
      value(L, le, f.l, triples[i].l);
    }
    f.lmdPayload = out.bytes;
    f.lmdBits = out.endBits();
  }
  return f;
}

inline void put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
}

// A "bvx1" block: a 772-byte header with the counts in the clear.
inline std::string plainBlock(const Fields& f) {
  std::string h = "bvx1";
  put(h, f.rawBytes, 4);
  put(h, f.literalPayload.size() + f.lmdPayload.size(), 4);
  put(h, f.literals, 4);
  put(h, f.matches, 4);
  put(h, f.literalPayload.size(), 4);
  put(h, f.lmdPayload.size(), 4);
  put(h, uint32_t(f.literalBits), 4);
  for (uint16_t s : f.literalState) put(h, s, 2);
  put(h, uint32_t(f.lmdBits), 4);
  put(h, f.l, 2), put(h, f.m, 2), put(h, f.d, 2);
  for (uint16_t c : f.freq) put(h, c, 2);
  put(h, 0, 2);  // the record's padding to a multiple of 4
  return h + f.literalPayload + f.lmdPayload;
}

// One count of a "bvx2" header's tables in its fixed prefix code.
inline void putCount(BitWriter& w, uint32_t v) {
  static const uint32_t kSmall[8][2] = {{0, 2}, {2, 2}, {1, 3}, {5, 3}, {3, 5}, {11, 5}, {19, 5}, {27, 5}};
  if (v < 8)
    w.push(kSmall[v][0], int(kSmall[v][1]));
  else if (v < 24)
    w.push(7 | (v - 8) << 4, 8);
  else
    w.push(15 | (v - 24) << 4, 14);
}

// A "bvx2" block: the fields packed in three 64-bit words, the counts coded.
inline std::string packedBlock(const Fields& f) {
  BitWriter tables;
  for (uint16_t c : f.freq) putCount(tables, c);
  const uint64_t v0 = uint64_t(f.literals) | uint64_t(f.literalPayload.size()) << 20 | uint64_t(f.matches) << 40 |
                      uint64_t(f.literalBits + 7) << 60;
  const uint64_t v1 = uint64_t(f.literalState[0]) | uint64_t(f.literalState[1]) << 10 |
                      uint64_t(f.literalState[2]) << 20 | uint64_t(f.literalState[3]) << 30 |
                      uint64_t(f.lmdPayload.size()) << 40 | uint64_t(f.lmdBits + 7) << 60;
  const uint64_t v2 =
      uint64_t(32 + tables.bytes.size()) | uint64_t(f.l) << 32 | uint64_t(f.m) << 42 | uint64_t(f.d) << 52;
  std::string h = "bvx2";
  put(h, f.rawBytes, 4);
  put(h, v0, 8), put(h, v1, 8), put(h, v2, 8);
  return h + tables.bytes + f.literalPayload + f.lmdPayload;
}

// What the triples make of the literals, following the format's rules.
inline std::string expand(std::string_view literals, const std::vector<Triple>& triples, std::string out = {}) {
  size_t next = 0, d = 0;
  for (const Triple& t : triples) {
    out.append(literals.substr(next, t.l));
    next += t.l;
    if (t.d) d = t.d;
    for (uint32_t i = 0; i < t.m; ++i) out.push_back(out[out.size() - d]);
  }
  return out;
}

}  // namespace lzfsefixture
