#include "Platform/Formats/Lzfse.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Formats/Lzvn.h"

// What the decoder checks beyond the format's own limits: every length
// against the bytes that remain, the output against `maxOutput`, a block's
// output against what its counts can produce, and that a block produces
// exactly the byte count its header announces.

namespace Lzfse {
namespace {

constexpr uint32_t magic(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kEnd = magic("bvx$");
constexpr uint32_t kStored = magic("bvx-");
constexpr uint32_t kPlainTables = magic("bvx1");
constexpr uint32_t kPackedTables = magic("bvx2");
constexpr uint32_t kLzvn = magic("bvxn");

// Symbols and states of the four entropy-coded streams.
constexpr int kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
constexpr int kLStates = 64, kMStates = 64, kDStates = 256, kLiteralStates = 1024;
constexpr int kSymbols = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;
constexpr uint32_t kMaxLiterals = 40000, kMaxMatches = 10000;
constexpr uint32_t kMaxMatchLength = 2359;

// A symbol stands for its base value plus that many extra bits read after it.
constexpr uint8_t kLBits[kLSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr int32_t kLBase[kLSymbols] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr uint8_t kMBits[kMSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr int32_t kMBase[kMSymbols] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr uint8_t kDBits[kDSymbols] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,
                                       4,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,
                                       8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11,
                                       12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr int32_t kDBase[kDSymbols] = {0,     1,     2,     3,     4,      6,      8,      10,     12,    16,    20,
                                       24,    28,    36,    44,    52,     60,     76,     92,     108,   124,   156,
                                       188,   220,   252,   316,   380,    444,    508,    636,    764,   892,   1020,
                                       1276,  1532,  1788,  2044,  2556,   3068,   3580,   4092,   5116,  6140,  7164,
                                       8188,  10236, 12284, 14332, 16380,  20476,  24572,  28668,  32764, 40956, 49148,
                                       57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// The fields of an entropy-coded block, as the plain-table header lays them out.
struct Block {
  uint32_t rawBytes = 0, literals = 0, matches = 0, literalPayload = 0, lmdPayload = 0;
  int32_t literalBits = 0, lmdBits = 0;  // -(padding bits of each payload's last byte)
  uint16_t literalState[4] = {}, lState = 0, mState = 0, dState = 0;
  uint16_t freq[kSymbols] = {};  // L, M, D, literal tables in that order
};

// The plain-table header: 770 bytes of fields, padded to a multiple of 4.
constexpr size_t kPlainHeaderSize = 772;

bool readPlain(const uint8_t* p, size_t left, Block& b, size_t& size) {
  if (left < kPlainHeaderSize) return false;
  b.rawBytes = le32(p + 4);
  b.literals = le32(p + 12), b.matches = le32(p + 16);
  b.literalPayload = le32(p + 20), b.lmdPayload = le32(p + 24);
  b.literalBits = int32_t(le32(p + 28));
  for (int i = 0; i < 4; ++i) b.literalState[i] = le16(p + 32 + 2 * i);
  b.lmdBits = int32_t(le32(p + 40));
  b.lState = le16(p + 44), b.mState = le16(p + 46), b.dState = le16(p + 48);
  for (int i = 0; i < kSymbols; ++i) b.freq[i] = le16(p + 50 + 2 * i);
  size = kPlainHeaderSize;
  return true;
}

uint32_t field(uint64_t v, int offset, int bits) { return uint32_t((v >> offset) & ((uint64_t(1) << bits) - 1)); }

// One table count of the packed header, from the low bits of `bits`; sets `n`
// to the bits it took. The code is a fixed prefix code read from the lowest bit.
uint16_t packedCount(uint32_t bits, int& n) {
  static constexpr int8_t kWidth[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                        2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
  static constexpr int8_t kValue[32] = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                        0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
  const uint32_t b = bits & 31;
  n = kWidth[b];
  if (n == 8) return uint16_t(8 + ((bits >> 4) & 0xF));
  if (n == 14) return uint16_t(24 + ((bits >> 4) & 0x3FF));
  return uint16_t(kValue[b]);
}

bool readPacked(const uint8_t* p, size_t left, Block& b, size_t& size) {
  if (left < 32) return false;
  b.rawBytes = le32(p + 4);
  const uint64_t v0 = le64(p + 8), v1 = le64(p + 16), v2 = le64(p + 24);
  b.literals = field(v0, 0, 20), b.literalPayload = field(v0, 20, 20), b.matches = field(v0, 40, 20);
  b.literalBits = int32_t(field(v0, 60, 3)) - 7;
  for (int i = 0; i < 4; ++i) b.literalState[i] = uint16_t(field(v1, 10 * i, 10));
  b.lmdPayload = field(v1, 40, 20);
  b.lmdBits = int32_t(field(v1, 60, 3)) - 7;
  size = field(v2, 0, 32);
  b.lState = uint16_t(field(v2, 32, 10)), b.mState = uint16_t(field(v2, 42, 10)),
  b.dState = uint16_t(field(v2, 52, 10));
  if (size < 32 || size > 32 + 2 * size_t(kSymbols) || size > left) return false;
  // The tables, unless left out (all counts 0): counts packed in a bit string
  // read from the lowest bit of each byte, ending within its last byte.
  const uint8_t* src = p + 32;
  const uint8_t* end = p + size;
  if (src == end) return true;
  uint32_t accum = 0;
  int bits = 0;
  for (int i = 0; i < kSymbols; ++i) {
    while (src < end && bits + 8 <= 32) accum |= uint32_t(*src++) << bits, bits += 8;
    int n = 0;
    b.freq[i] = packedCount(accum, n);
    if (n > bits) return false;
    accum >>= n;
    bits -= n;
  }
  return bits < 8 && src == end;
}

bool checkBlock(const Block& b) {
  if (b.literals > kMaxLiterals || b.matches > kMaxMatches) return false;
  for (uint16_t s : b.literalState)
    if (s >= kLiteralStates) return false;
  return b.lState < kLStates && b.mState < kMStates && b.dState < kDStates;
}

// Reads a payload's bits from its end towards its start. As the format
// intends, a payload's first bits may be read from the bytes before it
// (never before the stream's start); only bits the encoder wrote are used.
class BackwardBits {
 public:
  BackwardBits(const uint8_t* stream, size_t end) : p_(stream), at_(end) {}

  // `n` is the block's (negative) count of padding bits.
  bool begin(int32_t n) {
    if (n == 0) {
      if (at_ < 7) return false;
      at_ -= 7;
      accum_ = load(7);
      bits_ = 56;
    } else {
      if (at_ < 8 || n < -8 || n > 0) return false;
      at_ -= 8;
      accum_ = load(8);
      bits_ = 64 + n;
    }
    return bits_ < 64 && (accum_ >> bits_) == 0;
  }

  // Tops the accumulator up to at least 56 bits with whole bytes.
  bool refill() {
    const int n = (63 - bits_) & -8;
    if (at_ < size_t(n / 8)) return false;
    at_ -= size_t(n / 8);
    accum_ = (accum_ << n) | load(n / 8);
    bits_ += n;
    return true;
  }

  // REQUIRES: n <= the bits held (56 after refill()).
  uint64_t take(int n) {
    bits_ -= n;
    const uint64_t r = accum_ >> bits_;
    accum_ &= (uint64_t(1) << bits_) - 1;
    return r;
  }

 private:
  uint64_t load(int bytes) const {
    uint64_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | p_[at_ + size_t(i)];
    return v;
  }
  const uint8_t* p_;
  size_t at_;
  uint64_t accum_ = 0;
  int bits_ = 0;
};

// Decoding tables. A symbol of count f holds f consecutive states; from each
// it moves to the next state by reading k or k-1 bits (k with N <= f << k < 2N).
// The tables hold at most N entries whatever the counts (they must sum to N
// or less), and every next state stays below N.
struct LiteralEntry {
  uint8_t bits = 0, symbol = 0;
  int16_t delta = 0;
};
struct ValueEntry {
  uint8_t bits = 0, valueBits = 0;  // bits = state bits + value bits, read at once
  int16_t delta = 0;
  int32_t base = 0;
};

template <typename Fill>
bool buildTable(int states, const uint16_t* freq, int symbols, Fill fill) {
  int sum = 0;
  for (int i = 0; i < symbols; ++i) sum += freq[i];
  if (sum > states) return false;
  const int statesZeros = std::countl_zero(uint32_t(states));
  int at = 0;
  for (int i = 0; i < symbols; ++i) {
    const int f = freq[i];
    if (f == 0) continue;
    const int k = std::countl_zero(uint32_t(f)) - statesZeros;
    const int j0 = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j, ++at) {
      if (j < j0)
        fill(at, i, k, ((f + j) << k) - states);
      else
        fill(at, i, k - 1, (j - j0) << (k - 1));
    }
  }
  return true;
}

bool literalTable(const uint16_t* freq, std::vector<LiteralEntry>& t) {
  t.assign(kLiteralStates, LiteralEntry{});
  return buildTable(kLiteralStates, freq, kLiteralSymbols, [&](int at, int symbol, int bits, int delta) {
    t[size_t(at)] = {uint8_t(bits), uint8_t(symbol), int16_t(delta)};
  });
}

bool valueTable(int states, const uint16_t* freq, int symbols, const uint8_t* valueBits, const int32_t* base,
                std::vector<ValueEntry>& t) {
  t.assign(size_t(states), ValueEntry{});
  return buildTable(states, freq, symbols, [&](int at, int symbol, int bits, int delta) {
    t[size_t(at)] = {uint8_t(bits + valueBits[symbol]), valueBits[symbol], int16_t(delta), base[symbol]};
  });
}

int32_t decodeValue(uint16_t& state, const std::vector<ValueEntry>& t, BackwardBits& in) {
  const ValueEntry& e = t[state];
  const auto v = uint32_t(in.take(e.bits));
  state = uint16_t(e.delta + int(v >> e.valueBits));
  return e.base + int32_t(v & ((uint32_t(1) << e.valueBits) - 1));
}

// One entropy-coded block whose header `b` ended at `payload`: its literals,
// then its (literal count, match length, distance) triples, which copy the
// literals and matches into `out`.
bool decodeBlock(const Block& b, const uint8_t* stream, size_t payload, std::string& out) {
  std::vector<LiteralEntry> lit;
  std::vector<ValueEntry> lt, mt, dt;
  if (!literalTable(b.freq + kLSymbols + kMSymbols + kDSymbols, lit) ||
      !valueTable(kLStates, b.freq, kLSymbols, kLBits, kLBase, lt) ||
      !valueTable(kMStates, b.freq + kLSymbols, kMSymbols, kMBits, kMBase, mt) ||
      !valueTable(kDStates, b.freq + kLSymbols + kMSymbols, kDSymbols, kDBits, kDBase, dt))
    return false;

  // Literals come in fours from four interleaved states.
  std::vector<uint8_t> literals((b.literals + 3) & ~3u);
  {
    BackwardBits in(stream, payload + b.literalPayload);
    if (!in.begin(b.literalBits)) return false;
    uint16_t state[4] = {b.literalState[0], b.literalState[1], b.literalState[2], b.literalState[3]};
    for (size_t i = 0; i < literals.size(); i += 4) {
      if (!in.refill()) return false;
      for (int k = 0; k < 4; ++k) {
        const LiteralEntry& e = lit[state[k]];
        literals[i + size_t(k)] = e.symbol;
        state[k] = uint16_t(e.delta + int(in.take(e.bits)));
      }
    }
  }

  BackwardBits in(stream, payload + b.literalPayload + b.lmdPayload);
  if (!in.begin(b.lmdBits)) return false;
  uint16_t ls = b.lState, ms = b.mState, ds = b.dState;
  size_t o = out.size();  // output so far
  const size_t end = o + b.rawBytes;
  out.resize(end);
  char* d = out.data();
  size_t next = 0;      // the next literal to copy
  size_t distance = 0;  // a distance of 0 repeats the one before
  for (uint32_t i = 0; i < b.matches; ++i) {
    if (!in.refill()) return false;
    const auto l = size_t(decodeValue(ls, lt, in));
    const auto m = size_t(decodeValue(ms, mt, in));
    if (const int32_t v = decodeValue(ds, dt, in)) distance = size_t(v);
    if (l > literals.size() - next || l + m > end - o) return false;
    if (l) std::memcpy(d + o, literals.data() + next, l);
    next += l, o += l;
    if (m == 0) continue;
    if (distance == 0 || distance > o) return false;
    if (distance >= m) {
      std::memcpy(d + o, d + o - distance, m);
    } else {
      for (size_t k = 0; k < m; ++k) d[o + k] = d[o + k - distance];  // overlapping: a run
    }
    o += m;
  }
  return o == end;
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

constexpr size_t kBlockSize = size_t(1) << 20;

}  // namespace

std::optional<std::string> encode(std::string_view bytes) {
  if (bytes.size() > kMaxOutput) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2 + 64);
  for (size_t at = 0; at < bytes.size(); at += kBlockSize) {
    const std::string_view block = bytes.substr(at, kBlockSize);
    const std::string payload = Lzvn::encode(block);
    if (payload.size() + 12 < block.size() + 8) {
      put32(out, kLzvn);
      put32(out, uint32_t(block.size()));
      put32(out, uint32_t(payload.size()));
      out += payload;
    } else {
      put32(out, kStored);
      put32(out, uint32_t(block.size()));
      out += block;
    }
  }
  put32(out, kEnd);
  return out;
}

std::optional<std::string> decode(std::string_view stream, size_t maxOutput) {
  const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
  const size_t n = stream.size();
  std::string out;
  size_t at = 0;
  for (;;) {
    if (n - at < 4) return std::nullopt;
    const uint32_t kind = le32(p + at);
    const size_t left = n - at;
    if (kind == kEnd) return out;
    if (kind == kStored) {
      if (left < 8) return std::nullopt;
      const uint32_t size = le32(p + at + 4);
      if (size > left - 8 || size > maxOutput - out.size()) return std::nullopt;
      out.append(stream.data() + at + 8, size);
      at += 8 + size_t(size);
    } else if (kind == kLzvn) {
      if (left < 12) return std::nullopt;
      const uint32_t raw = le32(p + at + 4), size = le32(p + at + 8);
      if (size > left - 12 || raw > maxOutput - out.size() || raw > Lzvn::kMaxExpansion * size_t(size))
        return std::nullopt;
      if (!Lzvn::decode(stream.substr(at + 12, size), out, out.size() + raw)) return std::nullopt;
      at += 12 + size_t(size);
    } else if (kind == kPlainTables || kind == kPackedTables) {
      Block b;
      size_t header = 0;
      const bool read = kind == kPlainTables ? readPlain(p + at, left, b, header) : readPacked(p + at, left, b, header);
      if (!read || !checkBlock(b)) return std::nullopt;
      const uint64_t payload = uint64_t(b.literalPayload) + b.lmdPayload;
      const uint64_t most = ((uint64_t(b.literals) + 3) & ~uint64_t(3)) + uint64_t(b.matches) * kMaxMatchLength;
      if (payload > left - header || b.rawBytes > maxOutput - out.size() || b.rawBytes > most) return std::nullopt;
      if (!decodeBlock(b, p, at + header, out)) return std::nullopt;
      at += header + size_t(payload);
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace Lzfse
