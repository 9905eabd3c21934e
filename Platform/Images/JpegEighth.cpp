// A JPEG at 1/8 scale, as libjpeg's own 1/8 decode gives it, without
// decoding what that scale throws away. At 1/8 each output pixel is the
// mean of a block, its DC coefficient (chroma scaled up by a 2x2 inverse
// DCT where libjpeg does so, which needs a few AC values too).
// - Progressive files: the DC scans (Huffman or arithmetic coded) are
//   decoded into two bytes a block, the AC scans' data is passed over to
//   the next marker.
// - Sequential Huffman files: each block's DC is decoded and its AC codes
//   are passed over a whole coefficient per table lookup.
// The output follows libjpeg's 1x1 (and 2x2) inverse DCT, colour tables
// and plain replication of chroma, so a file costs about its size in time.
//
// A sequential Huffman file without subsampled chroma may also be read at
// 1/4, softer than libjpeg reads it: each block's 2x2 inverse DCT from its
// lowest frequencies alone, the rest of its AC codes passed over as at 1/8.
//
// Not checked beyond what libjpeg also lets pass: the order of the
// progression (a scan refining bits not yet sent), the numbering of a
// progressive file's restart markers, and corrupt entropy data (read as
// zeros, as libjpeg does). What this reader does not take up (arithmetic
// sequential files, standard tables left out, scans libjpeg would read with
// a warning) is left to libjpeg.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "Platform/Images/Blocks.h"
#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {
namespace jpegdc {  // its own names, for builds that group sources

constexpr int kMaxScans = 256;  // as libjpeg's path counts them

// Buffered bytes of the stream, in the input's buffer from what it holds;
// -1 at its end or on a read error. Kept as pointers: the hot loops ask
// for the bytes ahead, and an index would need the buffer's place too.
class Bytes {
 public:
  Bytes(Input& in, uint8_t* buffer) : in_(in), buf_(buffer), at_(buffer), end_(buffer + in.held()) {}
  int get() {
    if (at_ == end_ && !fill()) return -1;
    return *at_++;
  }
  // Passes over `n` bytes; false when the stream ends first.
  bool skip(size_t n) {
    while (n > 0) {
      if (at_ == end_ && !fill()) return false;
      const size_t step = std::min(n, size_t(end_ - at_));
      at_ += step;
      n -= step;
    }
    return true;
  }
  // The bytes buffered ahead, at least `n` (up to 64) unless the stream ends first.
  size_t ahead(size_t n) {
    if (size_t(end_ - at_) < n) fill();
    return size_t(end_ - at_);
  }
  const uint8_t* here() const { return at_; }
  void advance(size_t n) { at_ += n; }
  // Passes over the bytes before the next 0xFF (which is read next); false
  // when the stream ends first.
  bool toNextFf() {
    for (;;) {
      if (at_ == end_ && !fill()) return false;
      if (const void* ff = std::memchr(at_, 0xff, size_t(end_ - at_))) {
        at_ = static_cast<const uint8_t*>(ff);
        return true;
      }
      at_ = end_;
    }
  }

 private:
  // Keeps what is left and reads more after it.
  bool fill() {
    if (eof_) return false;
    const size_t left = size_t(end_ - at_);
    std::memmove(buf_, at_, left);
    const size_t got = in_.read(buf_ + left, Input::room() - left);
    at_ = buf_;
    end_ = buf_ + left + got;
    eof_ = got == 0;
    return got > 0;
  }
  Input& in_;
  uint8_t* const buf_;
  const uint8_t *at_, *end_;
  bool eof_ = false;
};

// Zigzag order to natural order, with libjpeg's extra entries for a run
// that passes the block's end in corrupt data.
constexpr uint8_t kNatural[80] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
                                  40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
                                  29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
                                  47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Bits looked up at once in a Huffman table: most codes, with their value
// bits, fit, and a run of AC coefficients passed over is two or three codes.
constexpr int kLook = 12;
constexpr int kRun = 12;

// One coefficient's code as a lookup gives it: the bits to take (code and
// value), the value's size, and how far it moves along the block (the run
// and itself, 16 for a run of zeros, 64 for the end of the block). A
// lookup whose bits hold the value too has it in the top half.
constexpr uint16_t entryOf(int length, int symbol) {
  const int run = symbol >> 4, size = symbol & 15;
  const int step = size ? run + 1 : run == 15 ? 16 : 64;
  return uint16_t((length + size) | size << 5 | step << 9);
}
// What libjpeg takes for a code longer than any: 17 bits of zero value that end the block.
constexpr uint16_t kBadCode = uint16_t(17 | 64 << 9);
constexpr int takenBy(uint32_t e) { return int(e & 31); }
constexpr int sizeOf(uint32_t e) { return int(e >> 5 & 15); }
constexpr int stepOf(uint32_t e) { return int(e >> 9 & 127); }

// The lookups of one table, kept per thread for the next files: most
// encoders write the same few tables into every file.
struct Lookup {
  bool dc = false;
  uint8_t counts[17] = {};
  uint8_t values[256] = {};
  uint64_t used = 0;  // when last asked for
  bool hasRuns = false;
  uint32_t look[1 << kLook];  // by the next bits: a code's entry, 0 for a longer one
  // By the next bits, for AC codes passed over: the bits taken by the
  // coefficients wholly within them (at least one), how far they move
  // along the block, and 64 less how far all but the last do: the place
  // they may start before (libjpeg reads no coefficient past the block's
  // end). kNoRun when the first is not within them.
  uint32_t runs[1 << kRun];
};

struct Huffman {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length, 1 to 16
  uint8_t values[256] = {};
  int32_t maxCode[18] = {};  // the largest code of each length, -1 for none
  int32_t offset[17] = {};   // added to a code of that length to index `values`
  Lookup* lut = nullptr;
};

// Codes in canonical order fill the lookup from its start; the rest is
// for longer codes.
void build(Lookup& l) {
  int code = 0, k = 0;
  for (int len = 1; len <= kLook; ++len, code <<= 1)
    for (int i = 0; i < l.counts[len]; ++i, ++code) {
      const uint32_t e = entryOf(len, l.values[k++]);
      uint32_t* const to = l.look + (code << (kLook - len));
      const int size = sizeOf(e), left = kLook - len - size;
      if (size == 0 || left < 0) {
        std::fill_n(to, 1 << (kLook - len), e);
        continue;
      }
      for (int v = 0; v < 1 << size; ++v) {
        const int value = v < 1 << (size - 1) ? v - ((1 << size) - 1) : v;
        std::fill_n(to + (v << left), 1 << left, e | uint32_t(uint16_t(value)) << 16);
      }
    }
  std::fill(l.look + (code >> 1), l.look + (1 << kLook), 0u);
  l.hasRuns = false;
}

// A run that never fits in a block: the code is looked up alone.
constexpr uint32_t kNoRun = 0;

// The runs, made when a scan first passes over AC codes of the table. The
// run in k bits is the code they begin with, then the run in the bits
// after it: each width is made from the narrower ones, a code's span of
// entries at a time.
void buildRuns(Lookup& l) {
  // Narrower runs than the widest lookup leaves after its shortest code are never asked for.
  int shortest = kRun;
  for (int len = 1, k = 0; len <= kRun; k += l.counts[len++])
    for (int i = k; i < k + l.counts[len]; ++i) shortest = std::min(shortest, len + (l.values[i] & 15));
  uint32_t part[1 << kRun];  // the runs in k < kRun bits at [2^k, 2^(k+1)), 0 for none
  for (int k = 1; k <= kRun; ++k) {
    if (k > kRun - shortest && k < kRun) continue;
    uint32_t* const to = k < kRun ? part + (1u << k) : l.runs;
    for (uint32_t i = 0; i < 1u << k;) {
      const uint32_t e = l.look[i << (kLook - k)];
      const int taken = takenBy(e), left = k - taken;
      if (!e || left < 0) {
        to[i++] = kNoRun;
        continue;
      }
      const uint32_t step = uint32_t(stepOf(e)), alone = uint32_t(taken) | step << 8 | 64u << 16;
      const uint32_t* rest = part + (1u << left);
      const uint32_t n = 1u << left;
      if (left == 0 || step >= 64) {
        std::fill_n(to + i, n, alone);
        i += n;
        continue;
      }
      // A run whose last code would start past the block's end is never
      // taken: the code goes alone. Else its bits, moves and room are
      // those of the rest with the code's added (and its moves taken from
      // the room), field by field: no field passes into the next, as the
      // moves before the block's end stay under 64.
      const uint32_t delta = uint32_t(taken) + (step << 8) - (step << 16);
      uint32_t j = 0;
      using Words = uint32_t __attribute__((vector_size(16)));
      for (; j + 4 <= n; j += 4, i += 4) {
        Words r;
        std::memcpy(&r, rest + j, sizeof r);
        const Words keep = Words((r != 0) & ((r >> 16) > step));  // all ones where the run is taken
        const Words run = (keep & (r + delta)) | (~keep & alone);
        std::memcpy(to + i, &run, sizeof run);
      }
      for (; j < n; ++j, ++i) {
        const uint32_t r = rest[j];
        to[i] = r && step < r >> 16 ? r + delta : alone;
      }
    }
  }
  l.hasRuns = true;
}

// The lookups this thread keeps, each in a block of those threads keep: a
// lookup's pages would each fault in on a worker's first pictures.
struct KeptLookups {
  static constexpr size_t kKept = 8;
  std::array<Lookup*, kKept> at{};  // filled in order
  uint64_t clock = 0;
  ~KeptLookups() { letGo(); }
  void letGo() noexcept {
    for (Lookup*& l : at)
      if (l) Blocks::thread().give(l), l = nullptr;
  }
};
// Given back without being destroyed, each in one block.
static_assert(std::is_trivially_destructible_v<Lookup> && sizeof(Lookup) <= Blocks::kThreadBlock &&
              sizeof(Lookup) > Blocks::kThreadBlock / 4);
thread_local KeptLookups kept;

// The lookups of `h`, from those kept when it was seen before. A scan uses
// at most eight tables, so those it asked for stay while it runs.
Lookup* lookupOf(const Huffman& h, bool dc) {
  size_t oldest = 0;
  for (size_t i = 0; i < kept.at.size(); ++i) {
    Lookup* const l = kept.at[i];
    if (!l) {
      // Its values are set below and by build(), as they were for a new array.
      void* const block = Blocks::thread().take();
      if (!block) return nullptr;
      kept.at[i] = new (block) Lookup;
      oldest = i;
      break;
    }
    if (l->dc == dc && std::memcmp(l->counts, h.counts, sizeof l->counts) == 0 &&
        std::memcmp(l->values, h.values, sizeof l->values) == 0) {
      l->used = ++kept.clock;
      return l;
    }
    if (l->used < kept.at[oldest]->used) oldest = i;
  }
  Lookup& l = *kept.at[oldest];
  l.dc = dc;
  std::memcpy(l.counts, h.counts, sizeof l.counts);
  std::memcpy(l.values, h.values, sizeof l.values);
  l.used = ++kept.clock;
  build(l);
  return &l;
}

// Builds the canonical codes (and, when asked, the lookup); false for a
// table whose codes overflow their lengths, or a DC table with a difference
// wider than 15 bits.
bool derive(Huffman& h, bool dc, bool look = true) {
  int32_t code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    h.offset[len] = k - code;
    k += h.counts[len];
    code += h.counts[len];
    if (k > 0 && code >= (1 << len)) return false;  // the all-ones code is kept back
    h.maxCode[len] = h.counts[len] ? code - 1 : -1;
    code <<= 1;
  }
  h.maxCode[17] = 0x7fffffff;
  if (dc)
    for (int i = 0; i < k; ++i)
      if (h.values[i] > 15) return false;
  if (!look) return true;
  h.lut = lookupOf(h, dc);
  return h.lut != nullptr;
}

struct Component {
  int id = 0, h = 1, v = 1, quantTable = 0;
  int dcTable = 0, acTable = 0;
  bool latched = false;  // its quantiser is taken at the first scan it is in
  bool scanned = false;
  int16_t quant = 0;
  std::array<uint16_t, 64> table{};  // the whole quantiser, in natural order
  int widthInBlocks = 0, heightInBlocks = 0;
  int across = 0, down = 0;  // blocks kept, whole MCUs of the interleaved layout
  std::unique_ptr<int16_t[]> dc;
  // Chroma that libjpeg scales up by a 2x2 inverse DCT (every component
  // read at 1/4): four pixels a block.
  bool twoByTwo = false;
  bool chroma = false;  // Cb or Cr: read at 1/4 from fewer frequencies
  std::unique_ptr<uint8_t[]> pixels;
};

// The entropy-coded bits of a scan, in a 64-bit buffer read a word at a
// time where no 0xFF byte lies ahead. After a marker they read as zeros and
// the scan is short of data, as libjpeg treats it. Bits past the count are
// zero or those the next fill brings.
class Bits {
 public:
  explicit Bits(Bytes& in) : in_(in) {}
  int bit() {
    if (count_ < 1) fill();
    const int b = int(buf_ >> 63);
    drop(1);
    return b;
  }
  // The entry of the next code of `h`, its bits still to be taken.
  uint32_t next(const Huffman& h) {
    if (count_ < 32) fill();
    const uint32_t e = h.lut->look[buf_ >> (64 - kLook)];
    return e ? e : longCode(h, buf_);
  }
  // Takes the code of entry `e` and its value bits, and gives the value.
  int32_t value(uint32_t e) {
    const int n = takenBy(e), s = sizeOf(e);
    int32_t v = 0;
    if (s) {
      v = int32_t(buf_ >> (64 - n)) & ((1 << s) - 1);
      if (v < (1 << (s - 1))) v -= (1 << s) - 1;
    }
    drop(n);
    return v;
  }
  // At a restart the bits left are dropped; a restart marker found there is
  // read, and the data after it is whole again. False when libjpeg would
  // have to resynchronise there: a restart of another number than
  // `expected` (-1 takes any), or an unknown marker.
  bool restart(int expected = -1) {
    count_ = 0, buf_ = 0;
    if (marker_ < 0) marker_ = nextMarker(in_, &ended_, true);
    if (marker_ >= 0xd0 && marker_ <= 0xd7) {
      const bool in = expected < 0 || marker_ == 0xd0 + expected;
      marker_ = -1, short_ = false, open_ = !ended_;
      return in;
    }
    open_ = false;
    return marker_ < 0 || marker_ >= 0xc0;
  }
  // The marker that ends the scan; -1 when the stream ended.
  int end() {
    count_ = 0, buf_ = 0;
    if (marker_ < 0) marker_ = nextMarker(in_, &ended_);
    open_ = false;
    return marker_;
  }
  bool isShort() const { return short_; }

  // A hot loop keeps the buffer in locals: `take()` them at its start,
  // `settle()` them at its end; past a marker their count falls below
  // zero, which marks the scan short.
  void take(uint64_t& buf, int& count) const { buf = buf_, count = count_; }
  void settle(uint64_t buf, int count) {
    buf_ = buf, count_ = count;
    if (count_ < 0) short_ = true, count_ = 0;
  }
  // At least 56 bits unless a marker or the end comes first (the count is
  // below zero only past one), and at most 63, so it may be asked again
  // at any time.
  void fill(uint64_t& buf, int& count) {
    if (!open_) return;
    if (in_.ahead(8) >= 8) {
      uint64_t w;
      std::memcpy(&w, in_.here(), 8);
      const uint64_t inverse = ~w;
      if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {  // no 0xFF
        // The whole bytes that fit are taken; the bits after them are those
        // of the next byte, which the next fill puts in the same place.
        buf |= __builtin_bswap64(w) >> count;
        in_.advance(size_t((63 - count) >> 3));
        count |= 56;
        return;
      }
    }
    const Filled f = fillBytes(buf, count);
    buf = f.buf, count = f.count;
  }
  // A code longer than the lookup: bit by bit past it, as libjpeg does.
  static uint32_t longCode(const Huffman& h, uint64_t buf) {
    int len = kLook + 1;
    int32_t code = int32_t(buf >> (64 - len));
    while (len <= 16 && code > h.maxCode[len]) code = int32_t(buf >> (64 - ++len));
    if (len > 16) return kBadCode;
    return entryOf(len, h.values[(h.offset[len] + code) & 0xff]);
  }
  bool ended() const { return ended_; }
  // The next byte of arithmetic-coded data: zeros once a marker or the end
  // is met, as that coding's convention has it.
  int byteOrZero() { return std::max(next(), 0); }

  // The next marker, passing over entropy data, garbage and (unless asked
  // for) restarts.
  static int nextMarker(Bytes& in, bool* ended, bool restarts = false) {
    for (;;) {
      // An AC scan passed over is most of a progressive file: its bytes are
      // searched, not read one by one.
      if (!in.toNextFf()) {
        *ended = true;
        return -1;
      }
      in.advance(1);  // the 0xFF
      int b;
      do b = in.get();
      while (b == 0xff);
      if (b < 0) {
        *ended = true;
        return -1;
      }
      if (b != 0 && (restarts || b < 0xd0 || b > 0xd7)) return b;
    }
  }

 private:
  // Bits past those the buffer holds are zero: past a marker they are what
  // is read.
  void drop(int n) { settle(buf_ << n, count_ - n); }
  void fill() { fill(buf_, count_); }
  // Byte by byte, through stuffing and up to a marker; by value, so the
  // hot loops keep their buffer in registers.
  struct Filled {
    uint64_t buf;
    int count;
  };
  [[gnu::noinline]] Filled fillBytes(uint64_t buf, int count) {
    while (count < 56) {  // never 64: a fill may come again before a bit is taken
      const int b = next();
      if (b < 0) break;
      buf |= uint64_t(b) << (56 - count);
      count += 8;
    }
    return {buf, count};
  }
  // The next data byte, or -1 at a marker or the stream's end.
  int next() {
    if (!open_) return -1;
    int b = in_.get();
    if (b < 0) {
      ended_ = true, open_ = false;
      return -1;
    }
    if (b != 0xff) return b;
    int c;
    do c = in_.get();
    while (c == 0xff);
    if (c == 0) return 0xff;
    if (c < 0)
      ended_ = true;
    else
      marker_ = c;
    open_ = false;
    return -1;
  }
  Bytes& in_;
  uint64_t buf_ = 0;  // the next bit at the top
  int count_ = 0;
  int marker_ = -1;
  bool short_ = false;
  bool ended_ = false;
  bool open_ = true;  // no marker met and the stream not ended: one test for each fill
};

// The arithmetic decoder's probability estimates: Qe and the next states
// after a less and a more probable symbol, and whether the former swaps
// their sense. The last state is a fixed estimate, for refinement bits.
struct Estimate {
  uint16_t qe;
  uint8_t nextLps, nextMps;
  bool swap;
};
constexpr Estimate kEstimates[114] = {
    {0x5a1d, 1, 1, true},      {0x2586, 14, 2, false},    {0x1114, 16, 3, false},    {0x080b, 18, 4, false},
    {0x03d8, 20, 5, false},    {0x01da, 23, 6, false},    {0x00e5, 25, 7, false},    {0x006f, 28, 8, false},
    {0x0036, 30, 9, false},    {0x001a, 33, 10, false},   {0x000d, 35, 11, false},   {0x0006, 9, 12, false},
    {0x0003, 10, 13, false},   {0x0001, 12, 13, false},   {0x5a7f, 15, 15, true},    {0x3f25, 36, 16, false},
    {0x2cf2, 38, 17, false},   {0x207c, 39, 18, false},   {0x17b9, 40, 19, false},   {0x1182, 42, 20, false},
    {0x0cef, 43, 21, false},   {0x09a1, 45, 22, false},   {0x072f, 46, 23, false},   {0x055c, 48, 24, false},
    {0x0406, 49, 25, false},   {0x0303, 51, 26, false},   {0x0240, 52, 27, false},   {0x01b1, 54, 28, false},
    {0x0144, 56, 29, false},   {0x00f5, 57, 30, false},   {0x00b7, 59, 31, false},   {0x008a, 60, 32, false},
    {0x0068, 62, 33, false},   {0x004e, 63, 34, false},   {0x003b, 32, 35, false},   {0x002c, 33, 9, false},
    {0x5ae1, 37, 37, true},    {0x484c, 64, 38, false},   {0x3a0d, 65, 39, false},   {0x2ef1, 67, 40, false},
    {0x261f, 68, 41, false},   {0x1f33, 69, 42, false},   {0x19a8, 70, 43, false},   {0x1518, 72, 44, false},
    {0x1177, 73, 45, false},   {0x0e74, 74, 46, false},   {0x0bfb, 75, 47, false},   {0x09f8, 77, 48, false},
    {0x0861, 78, 49, false},   {0x0706, 79, 50, false},   {0x05cd, 48, 51, false},   {0x04de, 50, 52, false},
    {0x040f, 50, 53, false},   {0x0363, 51, 54, false},   {0x02d4, 52, 55, false},   {0x025c, 53, 56, false},
    {0x01f8, 54, 57, false},   {0x01a4, 55, 58, false},   {0x0160, 56, 59, false},   {0x0125, 57, 60, false},
    {0x00f6, 58, 61, false},   {0x00cb, 59, 62, false},   {0x00ab, 61, 63, false},   {0x008f, 61, 32, false},
    {0x5b12, 65, 65, true},    {0x4d04, 80, 66, false},   {0x412c, 81, 67, false},   {0x37d8, 82, 68, false},
    {0x2fe8, 83, 69, false},   {0x293c, 84, 70, false},   {0x2379, 86, 71, false},   {0x1edf, 87, 72, false},
    {0x1aa9, 87, 73, false},   {0x174e, 72, 74, false},   {0x1424, 72, 75, false},   {0x119c, 74, 76, false},
    {0x0f6b, 74, 77, false},   {0x0d51, 75, 78, false},   {0x0bb6, 77, 79, false},   {0x0a40, 77, 48, false},
    {0x5832, 80, 81, true},    {0x4d1c, 88, 82, false},   {0x438e, 89, 83, false},   {0x3bdd, 90, 84, false},
    {0x34ee, 91, 85, false},   {0x2eae, 92, 86, false},   {0x299a, 93, 87, false},   {0x2516, 86, 71, false},
    {0x5570, 88, 89, true},    {0x4ca9, 95, 90, false},   {0x44d9, 96, 91, false},   {0x3e22, 97, 92, false},
    {0x3824, 99, 93, false},   {0x32b4, 99, 94, false},   {0x2e17, 93, 86, false},   {0x56a8, 95, 96, true},
    {0x4f46, 101, 97, false},  {0x47e5, 102, 98, false},  {0x41cf, 103, 99, false},  {0x3c3d, 104, 100, false},
    {0x375e, 99, 93, false},   {0x5231, 105, 102, false}, {0x4c0f, 106, 103, false}, {0x4639, 107, 104, false},
    {0x415e, 103, 99, false},  {0x5627, 105, 106, true},  {0x50e7, 108, 107, false}, {0x4b85, 109, 103, false},
    {0x5597, 110, 109, false}, {0x504f, 111, 107, false}, {0x5a10, 110, 111, true},  {0x5522, 112, 109, false},
    {0x59eb, 112, 111, true},  {0x5a1d, 113, 113, false},
};
constexpr uint8_t kFixedEstimate = 113;

// The arithmetic decoder of the coded bits. A state byte holds its estimate's
// index and, in its top bit, the more probable symbol.
class Arith {
 public:
  explicit Arith(Bits& bits) : bits_(bits) {}
  void reset() { c_ = 0, a_ = 0, ct_ = -16; }  // the first two bytes fill C
  int decode(uint8_t& state) {
    while (a_ < 0x8000) {
      if (--ct_ < 0) {
        c_ = c_ << 8 | bits_.byteOrZero();
        if ((ct_ += 8) < 0 && ++ct_ == 0) a_ = 0x8000;  // both first bytes are in
      }
      a_ <<= 1;
    }
    int symbol = state >> 7;
    const Estimate& e = kEstimates[state & 0x7f];
    const int64_t qe = e.qe;
    const auto afterLps = [&] {
      state = uint8_t((state & 0x80) ^ (e.swap ? 0x80 : 0) ^ e.nextLps);
      symbol ^= 1;
    };
    const auto afterMps = [&] { state = uint8_t((state & 0x80) | e.nextMps); };
    a_ -= qe;
    const int64_t split = a_ << ct_;
    if (c_ >= split) {
      c_ -= split;
      // The interval of the less probable symbol may be the larger one: then the two swap.
      if (a_ < qe)
        a_ = qe, afterMps();
      else
        a_ = qe, afterLps();
    } else if (a_ < 0x8000) {
      if (a_ < qe)
        afterLps();
      else
        afterMps();
    }
    return symbol;
  }

 private:
  Bits& bits_;
  int64_t c_ = 0, a_ = 0;
  int ct_ = -16;
};

struct Reader {
  Bytes in;
  int width = 0, height = 0;
  std::array<Component, 4> comp;
  int components = 0, maxH = 1, maxV = 1;
  int mcusAcross = 0, mcusDown = 0;
  Huffman dcTables[4], acTables[4];
  std::array<std::array<uint16_t, 64>, 4> quant{};  // in natural order
  std::array<bool, 4> quantDefined{};
  int restartInterval = 0;
  bool arithmetic = false;
  bool sequential = false;
  // A sequential Huffman file read at 1/4: every block two pixels each way,
  // from its lowest frequencies alone.
  bool quarter = false;
  bool oneScan = false;  // a sequential first scan of every component: libjpeg reads no other
  // The arithmetic DC tables' conditioning: differences below 2^L/2 count
  // as zero, above 2^U/2 as large.
  std::array<uint8_t, 16> lower{}, upper{};
  bool jfif = false, adobe = false;
  int transform = -1;
  bool adobeAtFrame = false, jfifAtFrame = false;
  int transformAtFrame = -1;
  int scans = 0;
  int64_t scanWork = 0;  // pixels passed over by the scans so far
  bool truncated = false;

  Reader(Input& f, uint8_t* buffer) : in(f, buffer) { upper.fill(1); }

  int u16() {
    const int a = in.get(), b = in.get();
    return a < 0 || b < 0 ? -1 : a << 8 | b;
  }
};

enum class Step { more, done, refused, failed, other };

Step readFrame(Reader& r, int length) {
  if (r.components > 0 || length < 8) return Step::failed;  // a second frame
  const int precision = r.in.get();
  r.height = r.u16();
  r.width = r.u16();
  const int n = r.in.get();
  if (precision != 8 || r.height <= 0 || r.width <= 0 || n < 1 || n > 4 || length != 8 + 3 * n) return Step::failed;
  for (int i = 0; i < n; ++i) {
    Component& k = r.comp[size_t(i)];
    k.id = r.in.get();
    const int hv = r.in.get();
    k.quantTable = r.in.get();
    if (k.quantTable < 0 || k.quantTable > 3 || hv < 0) return Step::failed;
    k.h = hv >> 4, k.v = hv & 15;
    if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) return Step::failed;
    r.maxH = std::max(r.maxH, k.h), r.maxV = std::max(r.maxV, k.v);
  }
  r.components = n;
  r.adobeAtFrame = r.adobe, r.jfifAtFrame = r.jfif, r.transformAtFrame = r.transform;
  return Step::more;
}

enum class Space { gray, ycc, rgb, cmyk, ycck, unknown };

// How libjpeg names the colour of the components, from what it saw before
// the first scan.
Space spaceOf(const Reader& r) {
  switch (r.components) {
    case 1:
      return Space::gray;
    case 3:
      if (r.jfifAtFrame) return Space::ycc;
      if (r.adobeAtFrame) return r.transformAtFrame == 0 ? Space::rgb : Space::ycc;
      if (r.comp[0].id == 82 && r.comp[1].id == 71 && r.comp[2].id == 66) return Space::rgb;
      return Space::ycc;
    case 4:
      return r.adobeAtFrame && r.transformAtFrame != 0 ? Space::ycck : Space::cmyk;
    default:
      return Space::unknown;
  }
}

// Blocks are made once the caller has had its say on the picture's size.
Step makeBlocks(Reader& r) {
  r.mcusAcross = (r.width + 8 * r.maxH - 1) / (8 * r.maxH);
  r.mcusDown = (r.height + 8 * r.maxV - 1) / (8 * r.maxV);
  const Space space = spaceOf(r);
  const bool coloured = space == Space::ycc || space == Space::ycck;
  for (int i = 0; i < r.components; ++i) {
    Component& k = r.comp[size_t(i)];
    // Output pixels take chroma by whole ratios, as libjpeg's upsampling does.
    if (r.maxH % k.h || r.maxV % k.v) return Step::failed;
    k.widthInBlocks = int((int64_t(r.width) * k.h + 8 * r.maxH - 1) / (8 * r.maxH));
    k.heightInBlocks = int((int64_t(r.height) * k.v + 8 * r.maxV - 1) / (8 * r.maxV));
    k.across = r.mcusAcross * k.h;
    k.down = r.mcusDown * k.v;
    const size_t blocks = size_t(k.across) * size_t(k.down);
    k.dc.reset(new (std::nothrow) int16_t[blocks]());
    if (!k.dc) return Step::failed;
    // libjpeg scales chroma up by its inverse DCT while the blocks of other
    // components span twice as many pixels each way (a sequential file's
    // AC values are at hand for it; a progressive one keeps to its DC).
    // Four times as many (a 4x4 inverse DCT) is left to libjpeg. Read at
    // 1/4, every block makes 2x2 pixels; subsampled chroma, which libjpeg
    // makes sharper there than a block's lowest frequencies can (a frame's
    // edge), is left to libjpeg.
    k.twoByTwo = r.quarter || (r.sequential && (r.maxH / k.h) % 2 == 0 && (r.maxV / k.v) % 2 == 0);
    k.chroma = coloured && (i == 1 || i == 2);
    if (!r.quarter && k.twoByTwo && (r.maxH / k.h) % 4 == 0 && (r.maxV / k.v) % 4 == 0) return Step::other;
    if (r.quarter && (k.h != r.maxH || k.v != r.maxV)) return Step::other;
    if (k.twoByTwo) {
      k.pixels.reset(new (std::nothrow) uint8_t[blocks * 4]);
      if (!k.pixels) return Step::failed;
      std::memset(k.pixels.get(), 128, blocks * 4);  // what a block of zeros gives
    }
  }
  return Step::more;
}

bool readTables(Reader& r, int length) {
  length -= 2;
  while (length > 16) {
    const int index = r.in.get();
    if (index < 0 || (index & 0xef) > 3) return false;
    Huffman& h = index & 0x10 ? r.acTables[index & 3] : r.dcTables[index & 3];
    int total = 0;
    for (int len = 1; len <= 16; ++len) {
      const int c = r.in.get();
      if (c < 0) return false;
      h.counts[len] = uint8_t(c);
      total += c;
    }
    length -= 17;
    if (total > 256 || total > length) return false;
    std::memset(h.values, 0, sizeof h.values);
    for (int i = 0; i < total; ++i) {
      const int v = r.in.get();
      if (v < 0) return false;
      h.values[i] = uint8_t(v);
    }
    length -= total;
    h.defined = true;
  }
  return length == 0;
}

bool readQuantisers(Reader& r, int length) {
  length -= 2;
  while (length > 0) {
    const int n = r.in.get();
    --length;
    if (n < 0 || (n & 15) > 3) return false;
    const int wide = n >> 4 ? 2 : 1;
    const int count = std::min(64, length / wide);
    if (count == 0) return false;
    auto& table = r.quant[size_t(n & 15)];
    table.fill(1);  // a short table's rest, as libjpeg fills it
    for (int i = 0; i < count; ++i) {
      const int v = wide == 2 ? r.u16() : r.in.get();
      if (v < 0) return false;
      table[kNatural[i]] = uint16_t(v);
    }
    r.quantDefined[size_t(n & 15)] = true;
    length -= count * wide;
  }
  return length == 0;
}

// Application data: JFIF and Adobe's (whose transform says how colour was
// coded) are looked at, the rest passed over.
bool readApplication(Reader& r, int marker, int length) {
  uint8_t head[12] = {};
  const int want = std::min(length - 2, 12);
  for (int i = 0; i < want; ++i) {
    const int b = r.in.get();
    if (b < 0) return false;
    head[i] = uint8_t(b);
  }
  if (marker == 0xe0 && length - 2 >= 14 && std::memcmp(head, "JFIF\0", 5) == 0) r.jfif = true;
  if (marker == 0xee && length - 2 >= 12 && std::memcmp(head, "Adobe", 5) == 0) {
    r.adobe = true;
    r.transform = head[11];
  }
  return r.in.skip(size_t(length - 2 - want));
}

// Conditioning of arithmetic DC tables: pairs of a table (0 to 15 for DC,
// 16 to 31 for AC, whose value is not needed here) and its bounds.
bool readConditioning(Reader& r, int length) {
  for (length -= 2; length > 0; length -= 2) {
    const int index = r.in.get(), value = r.in.get();
    if (index < 0 || value < 0 || index > 31) return false;
    if (index >= 16) continue;
    r.lower[size_t(index)] = uint8_t(value & 15), r.upper[size_t(index)] = uint8_t(value >> 4);
    if (r.lower[size_t(index)] > r.upper[size_t(index)]) return false;
  }
  return length == 0;
}

// Walks the blocks of a scan in coding order: `mcu(restart)`, told whether
// a restart comes first, says whether to decode the MCU, and `block(c, i)`
// decodes block i of the scan's component c.
template <class Mcu, class Block>
void eachBlock(Reader& r, Component* const* in, int n, Mcu mcu, Block block) {
  const bool single = n == 1;
  const int across = single ? in[0]->widthInBlocks : r.mcusAcross;
  const int down = single ? in[0]->heightInBlocks : r.mcusDown;
  int toRestart = r.restartInterval;
  for (int my = 0; my < down; ++my) {
    for (int mx = 0; mx < across; ++mx) {
      bool restart = false;
      if (r.restartInterval) {
        if (toRestart == 0) restart = true, toRestart = r.restartInterval;
        --toRestart;
      }
      if (!mcu(restart)) continue;
      for (int c = 0; c < n; ++c) {
        Component& k = *in[c];
        const int bw = single ? 1 : k.h, bh = single ? 1 : k.v;
        for (int by = 0; by < bh; ++by)
          for (int bx = 0; bx < bw; ++bx) block(c, size_t(my * bh + by) * size_t(k.across) + size_t(mx * bw + bx));
      }
    }
  }
}

// The DC as libjpeg keeps it: the sum of differences wrapped to 16 bits,
// shifted by the scan's point transform.
int16_t dcOf(int32_t sum, int shift) { return int16_t(uint16_t(uint32_t(sum) << shift)); }

void decodeHuffmanDc(Reader& r, Bits& bits, Component* const* in, int n, int refine, int shift) {
  int32_t last[4] = {};
  const auto mcu = [&](bool restart) {
    if (restart) bits.restart(), std::fill_n(last, 4, 0);
    return !bits.isShort();  // blocks past the data keep what they had
  };
  eachBlock(r, in, n, mcu, [&](int c, size_t i) {
    int16_t& v = in[c]->dc[i];
    if (refine) {
      if (bits.bit()) v = int16_t(uint16_t(v) | uint16_t(1u << shift));
      return;
    }
    const int32_t diff = bits.value(bits.next(r.dcTables[in[c]->dcTable]));
    // Wraps as libjpeg's 16-bit coefficients would, never overflows.
    last[c] = int32_t(uint32_t(last[c]) + uint32_t(diff));
    v = dcOf(last[c], shift);
  });
}

// Arithmetic-coded DC: each difference through its statistics, chosen by
// the size of the block's previous difference; refinement bits at a fixed
// estimate. Statistics and decoder start again at each restart.
void decodeArithmeticDc(Reader& r, Bits& bits, Component* const* in, int n, int refine, int shift) {
  Arith arith(bits);
  uint8_t stats[4][64];
  int32_t last[4] = {};
  int context[4] = {};
  uint8_t fixed = kFixedEstimate;
  bool lost = false;  // a difference too large: nothing more until a restart
  const auto start = [&] {
    arith.reset();
    std::memset(stats, 0, size_t(n) * sizeof stats[0]);
    std::fill_n(last, 4, 0);
    std::fill_n(context, 4, 0);
    lost = false;
  };
  start();
  const auto mcu = [&](bool restart) {
    if (restart) bits.restart(), start();
    return !lost;
  };
  eachBlock(r, in, n, mcu, [&](int c, size_t i) {
    int16_t& v = in[c]->dc[i];
    if (lost) return;
    if (refine) {
      if (arith.decode(fixed)) v = int16_t(uint16_t(v) | uint16_t(1u << shift));
      return;
    }
    // Components sharing a table share its statistics, as libjpeg keeps them per table.
    const int table = in[c]->dcTable;
    int owner = c;
    for (int j = 0; j < c; ++j)
      if (in[j]->dcTable == table) owner = std::min(owner, j);
    uint8_t* s = stats[owner];  // cleared at the start, for each of the scan's components
    uint8_t* st = s + context[c];
    if (arith.decode(*st)) {
      const int sign = arith.decode(st[1]);
      st += 2 + sign;
      int m = arith.decode(*st);
      if (m) {
        st = s + 20;
        while (arith.decode(*st)) {
          if ((m <<= 1) == 0x8000) {
            lost = true;
            return;
          }
          ++st;
        }
      }
      if (m < (1 << r.lower[size_t(table)]) >> 1)
        context[c] = 0;
      else if (m > (1 << r.upper[size_t(table)]) >> 1)
        context[c] = 12 + sign * 4;
      else
        context[c] = 4 + sign * 4;
      int32_t diff = m;
      st += 14;
      while (m >>= 1)
        if (arith.decode(*st)) diff |= m;
      diff += 1;
      if (sign) diff = -diff;
      last[c] = int32_t(uint32_t(last[c]) + uint32_t(diff));
    } else {
      context[c] = 0;
    }
    v = dcOf(last[c], shift);
  });
}

// libjpeg's range table after its inverse DCT, which wraps values far
// outside it: a value's last ten bits say all.
constexpr std::array<uint8_t, 1024> kLimit = [] {
  std::array<uint8_t, 1024> t{};
  for (int v = 0; v < 1024; ++v) t[size_t(v)] = uint8_t(std::clamp(((v ^ 512) - 512) + 128, 0, 255));
  return t;
}();
inline uint8_t limit(int32_t v) { return kLimit[size_t(v & 1023)]; }

// The coefficients libjpeg's 2x2 inverse DCT reads: rows and columns 0, 1, 3, 5 and 7.
constexpr uint64_t kTwoByTwo = [] {
  uint64_t m = 0;
  for (int row : {0, 1, 3, 5, 7})
    for (int col : {0, 1, 3, 5, 7}) m |= uint64_t(1) << (row * 8 + col);
  return m & ~uint64_t(1);
}();
constexpr uint64_t kColumn = 0x0101010101010101ull;
constexpr uint64_t kOddColumns = kColumn << 1 | kColumn << 3 | kColumn << 5 | kColumn << 7;
// Rows 0 and 1 of columns 0 and 1, row 0 of column 3 and row 3 of column 0.
constexpr uint64_t kLowest = 0x303 | uint64_t(1) << 3 | uint64_t(1) << 24;

// libjpeg's 2x2 inverse DCT of a block (natural order, dequantised by
// `q`), as it scales chroma up: only rows and columns 0, 1, 3, 5 and 7
// count. `set` holds the AC positions that may not be zero (all others
// are); a column with none passes as libjpeg's does, from its first row
// alone. Only the positions set are visited: a zero adds nothing to a sum,
// and the sums cannot overflow, so they are the same in any order. Not
// inlined: in the block loop it would cost that loop its registers.
[[gnu::noinline]] void inverse2x2(const int16_t* coef, uint64_t set, const uint16_t* q, uint8_t* out) {
  constexpr int kConstBits = 13, kPass1Bits = 2;
  // The factors of the odd rows (and columns) 1, 3, 5 and 7.
  static constexpr int32_t kOdd[8] = {0, 29692, 0, -10426, 0, 6967, 0, -5906};
  const auto descale = [](int64_t x, int n) { return int32_t((x + (int64_t(1) << (n - 1))) >> n); };
  // Quantisers are 16-bit signed in libjpeg's multiplier table.
  const auto at = [&](int i) { return int32_t(coef[i]) * int16_t(q[i]); };
  // The first pass down column `col`: its two values.
  const auto column = [&](int col, int32_t& top, int32_t& bottom) {
    const int32_t first = at(col);
    uint64_t rows = set >> 8 & kColumn << col;
    if (!rows) {
      top = bottom = int32_t(uint32_t(first) << kPass1Bits);
      return;
    }
    const int64_t even = int64_t(first) * (1 << (kConstBits + 2));
    int64_t odd = 0;
    for (; rows; rows &= rows - 1) {
      const int i = __builtin_ctzll(rows) + 8;
      odd += int64_t(at(i)) * kOdd[i >> 3];
    }
    top = descale(even + odd, kConstBits - kPass1Bits + 2);
    bottom = descale(even - odd, kConstBits - kPass1Bits + 2);
  };
  // Most blocks set no more than the first two rows' first two columns, and
  // the third frequency of the first row and column: then every sum is
  // taken whole, without asking which parts are zero (a column or row of
  // zeros comes out of the sums as the shortcuts give it).
  if (!(set & ~kLowest)) {
    constexpr int64_t kEven = 1 << (kConstBits + 2);
    const int64_t even0 = at(0) * kEven, odd0 = int64_t(at(8)) * kOdd[1] + int64_t(at(24)) * kOdd[3];
    const int64_t even1 = at(1) * kEven, odd1 = int64_t(at(9)) * kOdd[1];
    const int32_t third = at(3) * 4;  // column 3's two values, from its first row alone
    const auto two = [&](int32_t first, int32_t second, uint8_t* to) {
      const int64_t even = first * kEven, odd = int64_t(second) * kOdd[1] + int64_t(third) * kOdd[3];
      to[0] = limit(descale(even + odd, kConstBits + kPass1Bits + 3 + 2));
      to[1] = limit(descale(even - odd, kConstBits + kPass1Bits + 3 + 2));
    };
    two(descale(even0 + odd0, kConstBits - kPass1Bits + 2), descale(even1 + odd1, kConstBits - kPass1Bits + 2), out);
    two(descale(even0 - odd0, kConstBits - kPass1Bits + 2), descale(even1 - odd1, kConstBits - kPass1Bits + 2),
        out + 2);
    return;
  }
  int32_t top0, bottom0;
  column(0, top0, bottom0);
  // The odd columns with a position set; the others pass zeros.
  uint64_t columns = set & kOddColumns;
  columns |= columns >> 32, columns |= columns >> 16, columns |= columns >> 8;
  int64_t oddTop = 0, oddBottom = 0;
  int32_t anyTop = 0, anyBottom = 0;
  for (columns &= 0xff; columns; columns &= columns - 1) {
    const int col = __builtin_ctzll(columns);
    int32_t top, bottom;
    column(col, top, bottom);
    oddTop += int64_t(top) * kOdd[col], oddBottom += int64_t(bottom) * kOdd[col];
    anyTop |= top, anyBottom |= bottom;
  }
  const auto row = [&](int32_t first, int64_t odd, bool any, uint8_t* to) {
    if (!any) {
      to[0] = to[1] = limit(descale(first, kPass1Bits + 3));
      return;
    }
    const int64_t even = int64_t(first) * (1 << (kConstBits + 2));
    to[0] = limit(descale(even + odd, kConstBits + kPass1Bits + 3 + 2));
    to[1] = limit(descale(even - odd, kConstBits + kPass1Bits + 3 + 2));
  };
  row(top0, oddTop, anyTop != 0, out);
  row(bottom0, oddBottom, anyBottom != 0, out + 2);
}

// The next code's entry of `h`, at least 32 bits ahead (unless past a marker).
inline uint32_t nextCode(Bits& bits, const Huffman& h, uint64_t& buf, int& count) {
  if (count < 32) bits.fill(buf, count);
  const uint32_t e = h.lut->look[buf >> (64 - kLook)];
  return e ? e : Bits::longCode(h, buf);
}

// Takes the code of entry `e` and its value bits; the value.
inline int32_t valueOf(uint32_t e, uint64_t& buf, int& count) {
  const int n = takenBy(e), size = sizeOf(e);
  int32_t v = int32_t(e) >> 16;
  if (n > kLook && size) {
    v = int32_t(buf >> (64 - n)) & ((1 << size) - 1);
    if (v < (1 << (size - 1))) v -= (1 << size) - 1;
  }
  buf <<= n;
  count -= n;
  return v;
}

// Passes over a block's AC codes, often several coefficients a lookup.
// A fill leaves room for four lookups: filling before each four, not when
// the count runs low, spares a branch the data decides. The DC before
// leaves room for three when its code and value were within a lookup.
[[gnu::always_inline]] inline void skipAc(Bits& bits, const Huffman& ac, uint64_t& buf, int& count, int at = 1) {
  const uint32_t* const runs = ac.lut->runs;  // held here: a fill's stores might alias it
  enum Next { more, refill, ended };
  const auto lookup = [&]() __attribute__((always_inline)) {
    const uint32_t run = runs[buf >> (64 - kRun)];
    if (at >= int(run >> 16)) [[unlikely]] {
      const uint32_t e = nextCode(bits, ac, buf, count);
      buf <<= takenBy(e);
      count -= takenBy(e);
      at += stepOf(e);
      return at >= 64 ? ended : refill;  // it may have taken more than a lookup's bits
    }
    buf <<= run & 255;
    count -= int(run & 255);
    at += int(run >> 8 & 255);
    return at >= 64 ? ended : more;
  };
  Next next = more;
  if (count >= 3 * kRun && (next = lookup()) == more && (next = lookup()) == more) next = lookup();
  while (next != ended) {
    bits.fill(buf, count);
    if ((next = lookup()) == more && (next = lookup()) == more && (next = lookup()) == more) next = lookup();
  }
}

// The same, keeping the values of the AC coefficients `wanted` (a bit a
// natural position) in `coef` among the codes before zigzag place `end`,
// which are looked up one by one; the positions it set. Values not kept
// are passed over unread.
[[gnu::always_inline]] inline uint64_t keepAc(Bits& bits, const Huffman& ac, uint64_t wanted, int end, int16_t* coef,
                                              uint64_t& buf, int& count) {
  uint64_t set = 0;
  int at = 1;
  while (at < end) {
    const uint32_t e = nextCode(bits, ac, buf, count);
    const int step = stepOf(e);
    const int where = sizeOf(e) ? kNatural[at + step - 1] : 0;
    if (wanted >> where & 1) {
      coef[where] = int16_t(valueOf(e, buf, count));
      set |= uint64_t(1) << where;
    } else {
      buf <<= takenBy(e);
      count -= takenBy(e);
    }
    at += step;
  }
  if (at < 64) {
    bits.fill(buf, count);
    skipAc(bits, ac, buf, count, at);
  }
  return set;
}

// What a block read at 1/4 keeps of libjpeg's 2x2 inverse DCT's
// coefficients: those among luma's first ten zigzag places (both first
// and both third frequencies, which keep a thin line's place within its
// block), among chroma's first five.
constexpr int kLumaEnd = 10, kChromaEnd = 5;
constexpr uint64_t lowest(int end) {
  uint64_t m = 0;
  for (int i = 1; i < end; ++i) m |= uint64_t(1) << kNatural[i];
  return m & kTwoByTwo;
}

// A sequential scan: each block's DC decoded, its AC codes passed over (or,
// for chroma libjpeg scales by its 2x2 inverse DCT, their values kept).
// `odd` is set where libjpeg would resynchronise on a restart.
void decodeSequential(Reader& r, Bits& bits, Component* const* in, int n, bool* odd) {
  // The blocks of an MCU: their component and place from the MCU's first.
  struct Slot {
    int c;
    size_t offset;
  };
  Slot slots[10];
  int blocks = 0;
  const bool single = n == 1;
  for (int c = 0; c < n; ++c) {
    const Component& k = *in[c];
    const int bw = single ? 1 : k.h, bh = single ? 1 : k.v;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) slots[blocks++] = {c, size_t(by) * size_t(k.across) + size_t(bx)};
  }
  const Huffman* dcOf[4] = {};
  const Huffman* acOf[4] = {};
  for (int c = 0; c < n; ++c) dcOf[c] = &r.dcTables[in[c]->dcTable], acOf[c] = &r.acTables[in[c]->acTable];
  const int across = single ? in[0]->widthInBlocks : r.mcusAcross;
  const int down = single ? in[0]->heightInBlocks : r.mcusDown;
  int32_t last[4] = {};
  int expected = 0;  // the number of the next restart marker
  int toRestart = r.restartInterval;
  int16_t coef[64] = {};  // a 2x2 block's coefficients, cleared again after each
  // Each component's first block of the next MCU, and how far an MCU moves it.
  size_t at[4] = {}, step[4] = {};
  for (int c = 0; c < n; ++c) step[c] = single ? 1 : size_t(in[c]->h);
  uint64_t buf;
  int count;
  bits.take(buf, count);
  // Block `i` of component `k`, `last` its DC before.
  const auto block = [&](Component & k, const Huffman& dc, const Huffman& ac, int32_t& last, size_t i)
      __attribute__((always_inline)) {
    bits.fill(buf, count);  // each block: a test of the count would go either way
    last = int32_t(uint32_t(last) + uint32_t(valueOf(nextCode(bits, dc, buf, count), buf, count)));
    k.dc[i] = int16_t(uint16_t(uint32_t(last)));
    if (!k.twoByTwo) {
      skipAc(bits, ac, buf, count);
      return;
    }
    coef[0] = k.dc[i];
    uint64_t set = !r.quarter ? keepAc(bits, ac, kTwoByTwo, 64, coef, buf, count)
                   : k.chroma ? keepAc(bits, ac, lowest(kChromaEnd), kChromaEnd, coef, buf, count)
                              : keepAc(bits, ac, lowest(kLumaEnd), kLumaEnd, coef, buf, count);
    if (set) {
      inverse2x2(coef, set, k.table.data(), &k.pixels[i * 4]);
      for (; set; set &= set - 1) coef[__builtin_ctzll(set)] = 0;
    } else {  // the DC alone: what the inverse DCT makes of it, four times
      const int32_t dc = int32_t(uint32_t(int32_t(coef[0]) * int16_t(k.table[0])) << 2);
      std::memset(&k.pixels[i * 4], limit(int32_t((int64_t(dc) + 16) >> 5)), 4);
    }
  };
  // One component without restarts (a grey picture's one scan): its blocks
  // in order, with none of an MCU's bookkeeping, which would cost the block
  // loop the registers its bits are held in. Short of data it stays short.
  if (single && !r.restartInterval) {
    Component& k = *in[0];
    const Huffman &dc = *dcOf[0], &ac = *acOf[0];
    for (int my = 0; my < down && !bits.isShort(); ++my)
      for (size_t i = size_t(my) * size_t(k.across), end = i + size_t(across); i < end; ++i) {
        if (count < 0) bits.settle(buf, count), bits.take(buf, count);
        if (bits.isShort()) break;
        block(k, dc, ac, last[0], i);
      }
    bits.settle(buf, count);
    return;
  }
  for (int my = 0; my < down; ++my) {
    for (int c = 0; c < n; ++c) at[c] = size_t(single ? my : my * in[c]->v) * size_t(in[c]->across);
    for (int mx = 0; mx < across; ++mx) {
      size_t base[4];
      for (int c = 0; c < n; ++c) base[c] = at[c], at[c] += step[c];
      if (r.restartInterval) {
        if (toRestart == 0) {
          bits.settle(buf, count);
          if (!bits.restart(expected)) *odd = true;
          bits.take(buf, count);
          expected = (expected + 1) & 7;
          std::fill_n(last, 4, 0);
          toRestart = r.restartInterval;
        }
        --toRestart;
      }
      if (count < 0) bits.settle(buf, count), bits.take(buf, count);
      if (bits.isShort() || *odd) continue;  // blocks past the data keep what they had
      for (int b = 0; b < blocks; ++b) {
        const int c = slots[b].c;
        block(*in[c], *dcOf[c], *acOf[c], last[c], base[c] + slots[b].offset);
      }
    }
  }
  bits.settle(buf, count);
}

// One DC scan over the blocks of its components: the first pass of a
// difference per block, or a refinement of a bit per block. Returns the
// marker after it, -1 when the stream ended.
int decodeDcScan(Reader& r, Component* const* in, int n, int refine, int shift) {
  Bits bits(r.in);
  if (r.arithmetic)
    decodeArithmeticDc(r, bits, in, n, refine, shift);
  else
    decodeHuffmanDc(r, bits, in, n, refine, shift);
  const int marker = bits.end();
  r.truncated |= bits.ended();
  return marker;
}

// A scan: its header checked as libjpeg checks it, then a DC scan decoded
// or an AC scan passed over. Returns the marker after it, or -1.
int readScan(Reader& r, int length, Step* step, int64_t work) {
  *step = Step::failed;
  const int n = r.in.get();
  if (r.components == 0 || n < 1 || n > 4 || length != 6 + 2 * n) return -1;
  Component* in[4] = {};
  int blocksInMcu = 0;
  for (int i = 0; i < n; ++i) {
    const int id = r.in.get(), tables = r.in.get();
    if (id < 0 || tables < 0) return -1;
    Component* k = nullptr;
    for (int j = 0; j < r.components; ++j)
      if (r.comp[size_t(j)].id == id) k = &r.comp[size_t(j)];
    for (int j = 0; j < i; ++j)
      if (in[j] == k) k = nullptr;
    if (!k) return -1;
    k->dcTable = tables >> 4, k->acTable = tables & 15;
    // Arithmetic coding has 16 tables of each kind, Huffman coding 4.
    if (!r.arithmetic && (k->dcTable > 3 || k->acTable > 3)) return -1;
    in[i] = k;
    blocksInMcu += k->h * k->v;
  }
  const int ss = r.in.get(), se = r.in.get(), a = r.in.get();
  if (ss < 0 || se < 0 || a < 0) return -1;
  const int ah = a >> 4, al = a & 15;
  const bool dc = ss == 0;
  if (r.sequential) {
    // libjpeg reads a scan of other bounds with a warning, a component
    // twice over what it has, and nothing after a first scan of all.
    bool again = r.oneScan;
    for (int i = 0; i < n; ++i) again |= in[i]->scanned;
    if (again || ss != 0 || se != 63 || a != 0) {
      *step = Step::other;
      return -1;
    }
    if (n > 1 && blocksInMcu > 10) return -1;
  } else {
    bool bad = dc ? se != 0 : ss > se || se > 63 || n != 1;
    bad |= (ah != 0 && al != ah - 1) || al > 13;
    if (bad || (n > 1 && blocksInMcu > 10)) return -1;
  }
  // Every scan passes over the whole picture in libjpeg, counted alike; a
  // DC or sequential scan here decodes each block of its components,
  // counted as 64 pixels each (arithmetic coding decodes a refinement of
  // millions of blocks from no data at all: 16 passes of four components
  // cost seconds).
  if (r.sequential && r.scans == 0) r.oneScan = n == r.components;
  ++r.scans;
  int64_t pass = int64_t(r.width) * r.height;
  if (dc && r.components > 0 && in[0]->widthInBlocks > 0) {
    int64_t blocks = 0;
    for (int i = 0; i < n; ++i) blocks += int64_t(in[i]->widthInBlocks) * in[i]->heightInBlocks;
    pass = std::max(pass, 64 * blocks);
  }
  r.scanWork += pass;
  if (r.scans > kMaxScans || r.scanWork > work) {
    *step = Step::refused;
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    Component& k = *in[i];
    if (!k.latched) {
      if (!r.quantDefined[size_t(k.quantTable)]) return -1;
      k.table = r.quant[size_t(k.quantTable)];
      k.quant = int16_t(k.table[0]);
      k.latched = true;
    }
    k.scanned = true;
    if (r.arithmetic) continue;  // its statistics start empty
    if (r.sequential) {
      // Tables left out are libjpeg's standard ones.
      if (!r.dcTables[k.dcTable].defined || !r.acTables[k.acTable].defined) {
        *step = Step::other;
        return -1;
      }
      continue;
    }
    const Huffman& h = dc ? r.dcTables[k.dcTable] : r.acTables[k.acTable];
    if (!(dc && ah != 0) && !h.defined) return -1;
  }
  if (dc && ah == 0 && !r.arithmetic)
    for (int i = 0; i < n; ++i)
      if (!derive(r.dcTables[in[i]->dcTable], true)) return -1;
  if (r.sequential) {
    for (int i = 0; i < n; ++i) {
      Huffman& ac = r.acTables[in[i]->acTable];
      if (!derive(ac, false)) return -1;
      if ((r.quarter || !in[i]->twoByTwo) && !ac.lut->hasRuns) buildRuns(*ac.lut);
    }
    Bits bits(r.in);
    bool odd = false;
    decodeSequential(r, bits, in, n, &odd);
    const int marker = bits.end();
    r.truncated |= bits.ended();
    *step = odd ? Step::other : Step::more;
    return marker;
  }
  if (!dc && !r.arithmetic && !derive(r.acTables[in[0]->acTable], false, false)) return -1;
  *step = Step::more;
  if (!dc) {
    bool ended = false;
    const int marker = Bits::nextMarker(r.in, &ended);
    r.truncated |= ended;
    return marker;
  }
  return decodeDcScan(r, in, n, ah, al);
}

// libjpeg's 1x1 inverse DCT: the block's mean, level-shifted, through its
// range table.
uint8_t eighth(int16_t coefficient, int16_t quant) { return limit((int32_t(coefficient) * quant + 4) >> 3); }

// libjpeg's YCbCr to RGB, to the same fixed point.
// Each sum comes 256 above its value, where the range table clamps it.
struct YccTables {
  int crR[256], cbB[256];
  int32_t crG[256], cbG[256];
  uint8_t range[768];
  YccTables() {
    constexpr int kBits = 16;
    const auto fix = [](double x) { return int32_t(x * (1 << kBits) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int32_t x = i - 128;
      crR[i] = int((fix(1.40200) * x + (1 << (kBits - 1))) >> kBits) + 256;
      cbB[i] = int((fix(1.77200) * x + (1 << (kBits - 1))) >> kBits) + 256;
      crG[i] = -fix(0.71414) * x;
      cbG[i] = -fix(0.34414) * x + (1 << (kBits - 1)) + (256 << kBits);
    }
    for (int i = 0; i < 768; ++i) range[i] = uint8_t(std::clamp(i - 256, 0, 255));
  }
  void rgb(int y, int cb, int cr, uint8_t* out) const {
    out[0] = range[y + crR[cr]];
    out[1] = range[y + int((cbG[cb] + crG[cr]) >> 16)];
    out[2] = range[y + cbB[cb]];
  }
};

// One row of a component's samples at the output's width: a block's pixel
// (or a 2x2 block's two) each replicated across the pixels it covers.
void samplesOf(const Reader& r, const Component& k, int y, int w, uint8_t* o) {
  if (k.twoByTwo) {
    // An output pixel spans half a block at 1/4 (where no component is subsampled), a whole one at 1/8.
    const int per = r.quarter ? 1 : 2;
    const int py = y * k.v * per / r.maxV, repeat = r.maxH / (k.h * per);
    const uint8_t* from = &k.pixels[(size_t(py / 2) * size_t(k.across)) * 4 + size_t(py & 1) * 2];
    if (repeat == 1) {
      // A block's two pixels of the row at a time.
      int x = 0;
      for (; x + 1 < w; x += 2, from += 4) std::memcpy(o + x, from, 2);
      if (x < w) o[x] = from[0];
      return;
    }
    for (int x = 0, px = 0; x < w; ++px) {
      const uint8_t v = from[size_t(px / 2) * 4 + size_t(px & 1)];
      for (int j = 0; j < repeat && x < w; ++j) o[x++] = v;
    }
    return;
  }
  const int by = y * k.v / r.maxV, repeat = r.maxH / k.h;
  const int16_t* from = &k.dc[size_t(by) * size_t(k.across)];
  if (repeat == 1) {
    for (int x = 0; x < w; ++x) o[x] = eighth(from[x], k.quant);
    return;
  }
  for (int x = 0, bx = 0; x < w; ++bx) {
    const uint8_t v = eighth(from[bx], k.quant);
    for (int j = 0; j < repeat && x < w; ++j) o[x++] = v;
  }
}

bool emit(const Reader& r, Need need, Reducer& out) {
  const Space space = spaceOf(r);
  if (space == Space::unknown) return false;
  const int scale = r.quarter ? 4 : 8;
  const int w = (r.width + scale - 1) / scale, h = (r.height + scale - 1) / scale;
  static const YccTables ycc;
  const int n = r.components;
  const size_t width = size_t(w);
  std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[width * size_t(n)]);
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[width * 4]);
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[width * 3]);
  if (!samples || !line || !rgb || !out.begin(w, h, factorFor(w, h, need))) return false;
  const uint8_t* s0 = samples.get();
  const uint8_t *s1 = s0 + (n > 1 ? width : 0), *s2 = s0 + (n > 2 ? 2 * width : 0), *s3 = s0 + (n > 3 ? 3 * width : 0);
  for (int y = 0; y < h; ++y) {
    for (int c = 0; c < n; ++c) samplesOf(r, r.comp[size_t(c)], y, w, &samples[size_t(c) * width]);
    // A row the picture keeps whole is made in its place.
    uint8_t* const place = out.nextRow();
    uint8_t* const to = place ? place : rgb.get();
    uint8_t* p = to;
    switch (space) {
      case Space::gray:
        for (size_t x = 0; x < width; ++x, p += 3) p[0] = p[1] = p[2] = s0[x];
        break;
      case Space::rgb:
        for (size_t x = 0; x < width; ++x, p += 3) p[0] = s0[x], p[1] = s1[x], p[2] = s2[x];
        break;
      case Space::ycc:
        for (size_t x = 0; x < width; ++x, p += 3) ycc.rgb(s0[x], s1[x], s2[x], p);
        break;
      case Space::cmyk:
      case Space::ycck:
        for (size_t x = 0; x < width; ++x) {
          uint8_t* q = &line[x * 4];
          if (space == Space::cmyk) {
            q[0] = s0[x], q[1] = s1[x], q[2] = s2[x];
          } else {
            ycc.rgb(s0[x], s1[x], s2[x], q);
            q[0] = uint8_t(255 - q[0]), q[1] = uint8_t(255 - q[1]), q[2] = uint8_t(255 - q[2]);
          }
          q[3] = s3[x];
        }
        cmykToRgb(line.get(), to, unsigned(w), r.adobe);
        break;
      case Space::unknown:
        break;
    }
    out.row(to);
  }
  return true;
}

}  // namespace jpegdc
}  // namespace

void letGoOfLookups() noexcept { jpegdc::kept.letGo(); }

Decoded decodeJpegEighth(Input& in, int64_t pixelLimit, int64_t scanWork, Need need, Reducer& out, bool* other,
                         bool quarter) {
  using namespace jpegdc;
  if (other) *other = false;
  const auto leave = [&] {
    if (other) *other = true;
    return Decoded::failed;
  };
  uint8_t* const buffer = Input::buffer();
  if (!buffer || (!in.held() && !in.rewind())) return Decoded::failed;
  Reader r(in, buffer);
  r.quarter = quarter;
  if (r.in.get() != 0xff || r.in.get() != 0xd8) return Decoded::failed;
  bool ended = false;  // the stream's end shows as no marker
  int marker = Bits::nextMarker(r.in, &ended);
  bool blocks = false;
  while (marker >= 0) {
    if (marker == 0xd9) break;                                     // the end of the picture
    if (marker == 0xd8 || marker == 0x01) return Decoded::failed;  // a second start, or TEM
    const int length = r.u16();
    if (length < 2) return Decoded::failed;
    bool ok = true;
    if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2 || marker == 0xca) {
      // Baseline or extended sequential Huffman, progressive Huffman or arithmetic.
      r.arithmetic = marker == 0xca;
      r.sequential = marker < 0xc2;
      if (r.quarter && !r.sequential) return leave();
      if (readFrame(r, length) != Step::more) return Decoded::failed;
      if (refused(r.width, r.height) || int64_t(r.width) * r.height > pixelLimit) return Decoded::refused;
    } else if ((marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)) {
      return leave();  // another kind of frame: not this reader's
    } else if (marker == 0xc4) {
      ok = readTables(r, length);
    } else if (marker == 0xcc) {
      ok = readConditioning(r, length);
    } else if (marker == 0xdb) {
      ok = readQuantisers(r, length);
    } else if (marker == 0xdd) {
      r.restartInterval = length == 4 ? r.u16() : -1;
      ok = r.restartInterval >= 0;
    } else if (marker == 0xe0 || marker == 0xee) {
      ok = length >= 2 && readApplication(r, marker, length);
    } else if (marker == 0xda) {
      if (!blocks && r.components > 0) {
        const Step made = makeBlocks(r);
        if (made == Step::other) return leave();
        if (made != Step::more) return Decoded::failed;
        blocks = true;
      }
      Step step;
      const int next = readScan(r, length, &step, scanWork);
      if (step == Step::other) return leave();
      if (step != Step::more) return step == Step::refused ? Decoded::refused : Decoded::failed;
      marker = next;
      continue;
    } else {
      ok = r.in.skip(size_t(length - 2));
    }
    if (!ok) return Decoded::failed;
    marker = Bits::nextMarker(r.in, &ended);
  }
  // A stream cut short fails, as the libjpeg path fails it.
  if (marker != 0xd9 || r.truncated || r.scans == 0) return Decoded::failed;
  return emit(r, need, out) ? Decoded::ok : Decoded::failed;
}

}  // namespace ImageSource::detail
