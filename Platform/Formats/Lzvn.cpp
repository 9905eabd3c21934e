#include "Platform/Formats/Lzvn.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Lzvn {
namespace {

// The opcode kinds. Bits named L give the literal count, M the match length
// less 3, D the distance:
//   sml_d LLMMMDDD DDDDDDDD          distance below 1,536
//   med_d 101LLMMM DDDDDDMM DDDDDDDD  distance below 16,384, length up to 34
//   lrg_d LLMMM111 DDDDDDDD DDDDDDDD  distance below 65,536
//   pre_d LLMMM110                    the previous distance
//   sml_m 1111MMMM, lrg_m 11110000 M  a match at the previous distance
//   sml_l 1110LLLL, lrg_l 11100000 L  literals only
//   eos 0x06 and 7 bytes; nop 0x0E, 0x16; the rest undefined.
enum class Op : uint8_t { smlD, medD, lrgD, preD, smlM, lrgM, smlL, lrgL, eos, nop, undefined };

Op kind(uint8_t op) {
  if (op == 0xE0) return Op::lrgL;
  if (op > 0xE0 && op < 0xF0) return Op::smlL;
  if (op == 0xF0) return Op::lrgM;
  if (op > 0xF0) return Op::smlM;
  if (op >= 0xA0 && op < 0xC0) return Op::medD;
  if ((op >= 0x70 && op < 0x80) || (op >= 0xD0 && op < 0xE0)) return Op::undefined;
  if ((op & 7) == 7) return Op::lrgD;
  if ((op & 7) == 6) {
    if (op >= 0x40) return Op::preD;
    if (op == 0x06) return Op::eos;
    return op == 0x0E || op == 0x16 ? Op::nop : Op::undefined;
  }
  return Op::smlD;
}

size_t le16(const uint8_t* p) { return size_t(p[0]) | size_t(p[1]) << 8; }

}  // namespace

bool decode(std::string_view payload, std::string& out, size_t blockEnd) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  const size_t n = payload.size();
  size_t o = out.size();  // output so far
  out.resize(blockEnd);
  char* d = out.data();
  auto fail = [&] {
    out.resize(o);
    return false;
  };
  size_t i = 0;
  size_t distance = 0;  // the previous one; none at the start of a block
  while (i < n) {
    const uint8_t op = p[i];
    const size_t left = n - i;
    size_t literals = 0, length = 0, width = 1;
    switch (kind(op)) {
      case Op::smlD:
        if (left < 2) return fail();
        literals = op >> 6, length = ((op >> 3) & 7) + 3, distance = size_t(op & 7) << 8 | p[i + 1];
        width = 2;
        break;
      case Op::medD: {
        if (left < 3) return fail();
        const size_t w = le16(p + i + 1);
        literals = (op >> 3) & 3, length = (size_t(op & 7) << 2 | (w & 3)) + 3, distance = w >> 2;
        width = 3;
        break;
      }
      case Op::lrgD:
        if (left < 3) return fail();
        literals = op >> 6, length = ((op >> 3) & 7) + 3, distance = le16(p + i + 1);
        width = 3;
        break;
      case Op::preD:
        literals = op >> 6, length = ((op >> 3) & 7) + 3;
        break;
      case Op::smlM:
        length = op & 15;
        break;
      case Op::lrgM:
        if (left < 2) return fail();
        length = size_t(p[i + 1]) + 16, width = 2;
        break;
      case Op::smlL:
        literals = op & 15;
        break;
      case Op::lrgL:
        if (left < 2) return fail();
        literals = size_t(p[i + 1]) + 16, width = 2;
        break;
      case Op::nop:
        ++i;
        continue;
      case Op::eos:
        return left == 8 && o == blockEnd ? true : fail();
      case Op::undefined:
        return fail();
    }
    i += width;
    if (literals > n - i || literals + length > blockEnd - o) return fail();
    std::memcpy(d + o, p + i, literals);
    i += literals, o += literals;
    if (length == 0) continue;
    if (distance == 0 || distance > o) return fail();
    if (distance >= length) {
      std::memcpy(d + o, d + o - distance, length);
    } else {
      for (size_t k = 0; k < length; ++k) d[o + k] = d[o + k - distance];  // overlapping: a run
    }
    o += length;
  }
  return fail();  // cut short before its end-of-stream opcode
}

namespace {

class Writer {
 public:
  explicit Writer(std::string_view src) : src_(src) {}
  std::string out;

  // Literals src[from, from + n) and then a match of `length` at `distance`
  // (length 0: literals only).
  void emit(size_t from, size_t n, size_t length, size_t distance) {
    while (n > 15) {
      const size_t x = n < 271 ? n : 271;
      byte(0xE0);
      byte(uint8_t(x - 16));
      out.append(src_.data() + from, x);
      from += x, n -= x;
    }
    if (length == 0) {
      if (n > 0) {
        byte(uint8_t(0xE0 + n));
        out.append(src_.data() + from, n);
      }
      return;
    }
    if (n > 3) {
      byte(uint8_t(0xE0 + n));
      out.append(src_.data() + from, n);
      from += n, n = 0;
    }
    // At most 10 - 2L of the match fits the opcode that carries L literals.
    size_t x = length < 10 - 2 * n ? length : 10 - 2 * n;
    length -= x;
    x -= 3;
    const auto lits = uint8_t(n << 6);
    if (distance == previous_) {
      byte(n == 0 ? uint8_t(0xF0 + x + 3) : uint8_t(lits | x << 3 | 6));
    } else if (distance < 1536) {
      byte(uint8_t(lits | x << 3 | distance >> 8));
      byte(uint8_t(distance));
    } else if (distance >= 16384 || length == 0 || x + 3 + length > 34) {
      byte(uint8_t(lits | x << 3 | 7));
      byte(uint8_t(distance));
      byte(uint8_t(distance >> 8));
    } else {
      x += length;  // the whole match fits the medium form
      length = 0;
      byte(uint8_t(0xA0 | x >> 2 | n << 3));
      const size_t w = distance << 2 | (x & 3);
      byte(uint8_t(w));
      byte(uint8_t(w >> 8));
    }
    out.append(src_.data() + from, n);
    previous_ = distance;
    while (length > 15) {
      const size_t y = length < 271 ? length : 271;
      byte(0xF0);
      byte(uint8_t(y - 16));
      length -= y;
    }
    if (length > 0) byte(uint8_t(0xF0 + length));
  }

  void end() { out.append("\x06\0\0\0\0\0\0\0", 8); }

 private:
  void byte(uint8_t b) { out.push_back(char(b)); }
  std::string_view src_;
  size_t previous_ = 0;
};

constexpr size_t kWindow = 65535;
constexpr int kHashBits = 15;

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t slot(uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

}  // namespace

std::string encode(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  Writer w(bytes);
  w.out.reserve(n / 2 + 16);
  std::vector<uint32_t> last(size_t(1) << kHashBits, 0);  // position + 1 of the last 4 bytes seen there
  size_t literalsFrom = 0, previous = 0, i = 0;
  auto extend = [&](size_t from, size_t at) {
    size_t k = 0;
    while (at + k < n && p[from + k] == p[at + k]) ++k;
    return k;
  };
  while (i + 4 <= n) {
    const uint32_t v = load32(p + i);
    const uint32_t h = slot(v);
    const size_t candidate = last[h];
    last[h] = uint32_t(i + 1);
    size_t length = 0, distance = 0;
    // A match at the previous distance costs a byte less: prefer it unless
    // the other is longer by more than that.
    if (previous && i >= previous && load32(p + i - previous) == v)
      length = extend(i - previous, i), distance = previous;
    if (candidate && i + 1 - candidate <= kWindow && load32(p + candidate - 1) == v) {
      const size_t k = extend(candidate - 1, i);
      if (k > length + 1) length = k, distance = i + 1 - candidate;
    }
    if (length < 4) {
      ++i;
      continue;
    }
    w.emit(literalsFrom, i - literalsFrom, length, distance);
    previous = distance;
    // Remember a few positions inside the match for later ones.
    const size_t end = i + length;
    for (size_t k = i + 1; k + 4 <= n && k < end; k += 3) last[slot(load32(p + k))] = uint32_t(k + 1);
    i = literalsFrom = end;
  }
  w.emit(literalsFrom, n - literalsFrom, 0, 0);
  w.end();
  return std::move(w.out);
}

}  // namespace Lzvn
