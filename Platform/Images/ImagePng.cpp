// PNG through libpng, read as 8-bit RGB (RGBA laid on white), row by row (the
// seven passes of an interlaced picture each as rows of their own pixels), so
// the whole picture is never held: all but a plain one of 8-bit samples (no
// interlace, palette or key: what photographs are saved as) of up to ten
// megapixels, whose data libdeflate inflates at once and whose filters are
// undone here. libpng inflates through zlib a row at a time and undoes the
// filter photographs are mostly saved with (Paeth) a byte at a time, on
// branches the picture decides: together most of a PNG's print. Only the
// chunks of the picture itself (its header, palette, transparency and data)
// are handled: text, colour profiles, suggested palettes and chunks unknown
// to libpng are passed over unread, never inflated or kept. libpng reports
// errors by a jump back to setjmp: only C frames lie between, and the row
// buffers come from png_malloc, freed on either road out.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <libdeflate.h>
#include <png.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Platform/Images/Blocks.h"
#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// libpng's own limit on each side (a million by default) would fail a wide
// picture in the header, not refuse it: it is lifted to the format's own,
// and the picture as a whole is held to kMaxPixels right after the header.
constexpr png_uint_32 kPngMaxSide = PNG_UINT_31_MAX;
// Pixels a file may declare per byte (see pixelBound: any file 16
// megapixels), and work. A decode costs about each byte its rows inflate to
// (inflate, filters) and each pixel laid on white and shrunk: 4 a pixel of
// 8-bit RGB, 9 of 16-bit RGBA, 2 of a palette's. Photographs carry about
// one pixel a byte; drawn wallpapers and screenshots up to about 100 (a
// 3640x2400 desert of few colours in 90 kB, inside the least bound), the
// screenshots and plots of this system's documentation 26 (RGBA, 4
// megapixels). Zeros deflate about a thousandfold: 343 pixels a byte of
// 8-bit RGB, 128 of 16-bit RGBA. Work of 128 a byte (32 pixels of 8-bit
// RGB, 14 of 16-bit RGBA) keeps a print and a thumbnail of the most a file
// of a megabyte may declare within a second on a busy machine: at load 24,
// 51 megapixels of 8-bit RGB in 830 kB took 1.6 s, of 16-bit RGBA
// interlaced 3.4 s. Any file may declare the work of 16 megapixels of 8-bit
// RGBA.
constexpr int64_t kPngPixelsPerByte = 64;
constexpr int64_t kPngWorkPerByte = 128;
constexpr int64_t kLeastPngWork = 5 * kLeastPixels;

int64_t pngWorkBound(int64_t fileBytes) {
  if (fileBytes <= 0 || fileBytes > INT64_MAX / kPngWorkPerByte) return kLeastPngWork;
  return std::max(fileBytes * kPngWorkPerByte, kLeastPngWork);
}

// The chunks besides the picture's data that a file may have: a photo has a
// few, an editor's file a few dozen (text, a profile, its own chunks), an
// animation two for each frame, each frame's data far more than 64 bytes.
// Each is passed over unread, yet each is counted: past one for every 64
// bytes of the file (at least 1,000) the picture is refused.
constexpr int64_t kLeastPngChunks = 1000;
constexpr int64_t kBytesPerPngChunk = 64;

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet(png_structp, png_const_charp) {}

// libpng's reads of the file, which follow its chunks: each chunk's header
// is seen as it passes (libpng reads the file in order and never seeks).
struct ChunkReader {
  FILE* in = nullptr;
  int64_t at = 0;    // of the next byte read
  int64_t next = 8;  // where the next chunk's header starts (after the signature)
  uint8_t header[8] = {};
  int64_t chunks = 0;  // but the picture's data
  int64_t most = kLeastPngChunks;
  bool tooMany = false;
};

void readChunks(png_structp png, png_bytep to, size_t n) {
  auto* r = static_cast<ChunkReader*>(png_get_io_ptr(png));
  if (std::fread(to, 1, n, r->in) != n) png_error(png, "cut short");
  const int64_t from = r->at;
  r->at += int64_t(n);
  // The bytes of the next header that this read brought.
  while (r->next < r->at && r->next + 8 > from) {
    for (int64_t i = std::max(from, r->next); i < std::min(r->at, r->next + 8); ++i)
      r->header[i - r->next] = to[i - from];
    if (r->next + 8 > r->at) return;  // the rest comes with the next read
    const uint32_t length = png_get_uint_32(r->header);
    if (std::memcmp(r->header + 4, "IDAT", 4) != 0 && ++r->chunks > r->most) {
      r->tooMany = true;
      png_error(png, "too many chunks");
    }
    r->next += 12 + int64_t(length);
  }
}

// A sample of opacity `a` laid on white.
png_byte onWhite(unsigned value, unsigned a) { return png_byte((value * a + 255u * (255u - a) + 127u) / 255u); }

// RGBA to RGB over white.
void onWhite(png_const_bytep in, png_bytep out, png_uint_32 width) {
  for (png_uint_32 x = 0; x < width; ++x, in += 4, out += 3)
    for (int c = 0; c < 3; ++c) out[c] = onWhite(in[c], in[3]);
}

// The most that a picture's data may inflate to for it to be inflated at
// once (16-bit samples, interlaced pictures, palettes and keys never are):
// ten megapixels of RGB, held by each worker while it decodes.
constexpr int64_t kWholeBytes = int64_t(32) << 20;

// Each thread's own inflater (about 10 kB of tables).
libdeflate_decompressor* inflater() {
  struct Held {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Held() { libdeflate_free_decompressor(d); }
  };
  thread_local Held held;
  return held.d;
}

// Room for one picture's data or rows, kept for the next picture up to
// kKeptBytes: fresh memory has its pages faulted in for every picture,
// which cost a fifth as much as the decode.
constexpr size_t kKeptBytes = size_t(6) << 20;

// Rooms of this size or more are mapped on huge pages: a picture's rows
// inflate to megabytes, which cost a fault for every 4 kB page where a huge
// page costs one (15 PNGs of 0.1-2 megapixels: 3,300 faults and 87 ms, on
// huge pages 960 and 80 ms).
constexpr size_t kMappedBytes = Blocks::kHugePage / 2;

class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { release(); }
  // Room for `n` bytes, keeping the first `kept` of what it held; nullptr
  // when the memory cannot be had.
  uint8_t* room(size_t n, size_t kept) noexcept {
    if (n > size_) {
      const size_t grown = std::max(n, 2 * size_);
      const bool mapped = grown >= kMappedBytes;
      // A mapping's pages fault in as they are first touched: one mapped as
      // large as a kept room at once costs no more, and is not mapped and
      // faulted in again as the next pictures grow (fresh's 15 PNGs: rooms
      // of 2, 4 and 8 MB mapped in turn, now one of 6 MB).
      const size_t size = mapped ? wholeHugePages(std::max(n, kKeptBytes)) : grown;
      uint8_t* const more =
          mapped ? reinterpret_cast<uint8_t*>(mapHugePages(size, true)) : new (std::nothrow) uint8_t[size];
      if (!more) return nullptr;
      if (kept) std::memcpy(more, bytes_, kept);
      release();
      bytes_ = more, size_ = size, mapped_ = mapped;
    }
    return bytes_;
  }
  void trim(size_t most) noexcept {
    if (size_ > most) release();
  }

 private:
  void release() noexcept {
    if (mapped_)
      unmapHugePages(reinterpret_cast<char*>(bytes_), size_);
    else
      delete[] bytes_;
    bytes_ = nullptr, size_ = 0, mapped_ = false;
  }
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;  // by mapHugePages
};

// One picture's compressed data, and its rows inflated, then undone.
struct Rooms {
  Scratch data, rows, undone;
};

// Rooms kept between pictures for whichever thread reads the next: kept per
// thread, each worker of a scan faulted in rooms of its own for the few
// PNGs it met, where the pictures read at once are fewer. The last given
// back is taken first, its pages the likeliest still cached.
class KeptRooms {
 public:
  std::unique_ptr<Rooms> take() noexcept {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!kept_.empty()) {
        std::unique_ptr<Rooms> r = std::move(kept_.back());
        kept_.pop_back();
        return r;
      }
    }
    return std::unique_ptr<Rooms>(new (std::nothrow) Rooms);
  }
  void give(std::unique_ptr<Rooms> r) noexcept {
    for (Scratch* room : {&r->data, &r->rows, &r->undone}) room->trim(kKeptBytes);
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_.size() < kMost) kept_.push_back(std::move(r));
  }
  void letGo() noexcept {
    std::vector<std::unique_ptr<Rooms>> gone;
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(kept_);
  }

 private:
  static constexpr size_t kMost = 4;  // sets kept: more pictures read at once make their own
  std::mutex lock_;
  std::vector<std::unique_ptr<Rooms>> kept_;  // guarded by lock_
};
// Never destroyed: a thread may read a picture while the program ends.
KeptRooms& keptRooms() {
  static KeptRooms* const k = new KeptRooms;
  return *k;
}

// Pixels each of the rows undone at once runs behind the row above (see unfilterFour).
constexpr size_t kFourLag = 4;

std::atomic<PngRows> rowsUndone{PngRows::widest};

#if defined(__SSE2__)
// One pixel's samples, widened to 16 bits, from four bytes (the fourth is
// the next pixel's, or the padding after a row).
__m128i load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

// Paeth's predictor in each 16-bit lane: of `a` (left), `b` (above) and
// `c` (upper left), the one nearest a + b - c, ties to a, then b.
inline __m128i paethOf(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  auto pick = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(_mm_add_epi16(bc, ac));
  const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
  return pick(_mm_cmpeq_epi16(pa, least), a, pick(_mm_cmpeq_epi16(pb, least), b, c));
}

// Paeth's predictor a pixel at a time, its samples side by side: each pixel
// waits on the one before it, its samples do not wait on each other. Every
// store is of four bytes and never read back before the next row, where
// stores of three bytes would each stall the load after them.
template <int N>
void paethPixels(const uint8_t* in, uint8_t* to, const uint8_t* prev, size_t n) {
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
  __m128i a = zero, c = zero;  // left and upper left
  for (size_t i = 0; i < n; i += N) {
    const __m128i b = load(prev + i);
    a = _mm_and_si128(_mm_add_epi16(load(in + i), paethOf(a, b, c)), low);
    const int v = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(to + i, &v, 4);
    c = b;
  }
}

// Four rows undone side by side. A row's pixels wait on one another (the
// filters but None and Up take the pixel to the left), which leaves the
// processor idle most of each pixel's time; four rows at once, each kFourLag
// pixels behind the row above (whose pixels it takes once they are done,
// long enough before that they come from the cache), fill that time. Every
// filter's guess is made in every lane, and each row keeps its own.
// The rows' places are `toStride` apart from `to` (the first row's first
// pixel), the row above the first `toStride` before it, each with room for
// 3 kFourLag pixels and four bytes on both sides, which the rows pass through
// before they start and after they end; their filtered bytes `inStride`
// apart from `in`, read as far (the picture's rows before and after them).
// REQUIRES: `filter` is at most 4 for each, `width` at least 3 kFourLag.
template <int N>
void unfilterFour(const uint8_t* in, size_t inStride, uint8_t* to, size_t toStride, const uint8_t* filter,
                  size_t width) {
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff), firstOfTwo = _mm_set_epi32(0, 0, -1, -1);
  // Two rows' pixels in a register, a row in each half.
  auto load = [&](const uint8_t* p, const uint8_t* q) {
    uint32_t u, v;
    std::memcpy(&u, p, 4);
    std::memcpy(&v, q, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(u)), _mm_cvtsi32_si128(int(v))), zero);
  };
  // Lanes of the two rows of register `r` that `kind` filtered: None (0), Sub, Up, Average, Paeth.
  __m128i kinds[2][5];
  for (int r = 0; r < 2; ++r)
    for (uint8_t kind = 0; kind <= 4; ++kind) {
      const int first = filter[2 * r] == kind ? -1 : 0, second = filter[2 * r + 1] == kind ? -1 : 0;
      kinds[r][kind] = _mm_set_epi32(second, second, first, first);
    }
  const ptrdiff_t lag = ptrdiff_t(kFourLag) * N, toNext = ptrdiff_t(toStride) - lag, inNext = ptrdiff_t(inStride) - lag;
  // Rows 2r and 2r + 1 one step on: row 2r at pixel t - 2r kFourLag, the other a lag behind it.
  auto step = [&](int r, size_t t, __m128i& a, __m128i& c) __attribute__((always_inline)) {
    const __m128i sub = kinds[r][1], up = kinds[r][2], average = kinds[r][3], paeth = kinds[r][4];
    uint8_t* const first = to + 2 * r * toNext + ptrdiff_t(t) * N;
    uint8_t* const second = first + toNext;
    const uint8_t* const from = in + 2 * r * inNext + ptrdiff_t(t) * N;
    const __m128i b = load(first - toStride, second - toStride);
    const __m128i nearest = paethOf(a, b, c);
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    const __m128i guess = _mm_or_si128(_mm_or_si128(_mm_and_si128(sub, a), _mm_and_si128(up, b)),
                                       _mm_or_si128(_mm_and_si128(average, mean), _mm_and_si128(paeth, nearest)));
    a = _mm_and_si128(_mm_add_epi16(load(from, from + inNext), guess), low);
    const __m128i bytes = _mm_packus_epi16(a, a);
    const int one = _mm_cvtsi128_si32(bytes), other = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
    std::memcpy(first, &one, 4);
    std::memcpy(second, &other, 4);
    c = b;
  };
  __m128i a0 = zero, c0 = zero, a1 = zero, c1 = zero;  // left and upper left
  size_t t = 0;
  for (size_t started = 1; started <= 4; ++started) {
    for (const size_t end = started < 4 ? started * kFourLag : width + 3 * kFourLag; t < end; ++t)
      step(0, t, a0, c0), step(1, t, a1, c1);
    // The row that starts next has nothing to its left or upper left.
    if (started == 1) a0 = _mm_and_si128(a0, firstOfTwo), c0 = _mm_and_si128(c0, firstOfTwo);
    if (started == 2) a1 = c1 = zero;
    if (started == 3) a1 = _mm_and_si128(a1, firstOfTwo), c1 = _mm_and_si128(c1, firstOfTwo);
  }
}

// Lanes of the rows of four that `is` takes, a row to each quarter.
template <typename Is>
__attribute__((target("avx2"), always_inline)) inline __m256i rowsWide(Is is) {
  return _mm256_set_epi64x(is(3) ? -1 : 0, is(2) ? -1 : 0, is(1) ? -1 : 0, is(0) ? -1 : 0);
}
// The four rows' pixels from `p` on, each row's `next` after the one above's.
__attribute__((target("avx2"), always_inline)) inline __m256i loadWide(const uint8_t* p, ptrdiff_t next) {
  uint32_t u0, u1, u2, u3;
  std::memcpy(&u0, p, 4);
  std::memcpy(&u1, p + next, 4);
  std::memcpy(&u2, p + 2 * next, 4);
  std::memcpy(&u3, p + 3 * next, 4);
  const __m128i first = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(u0)), _mm_cvtsi32_si128(int(u1)));
  const __m128i second = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(u2)), _mm_cvtsi32_si128(int(u3)));
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(first, second));
}

// The filters of one group of four rows in an AVX2 register, a row to
// each quarter, each row kFourLag pixels behind the one above.
struct WideKinds {
  __m256i sub, up, average, paeth;
};
// Which filter each of the four rows from `filter` on has.
__attribute__((target("avx2"), always_inline)) inline WideKinds kindsWide(const uint8_t* filter) {
  return WideKinds{rowsWide([&](int k) { return filter[k] == 1; }), rowsWide([&](int k) { return filter[k] == 2; }),
                   rowsWide([&](int k) { return filter[k] == 3; }), rowsWide([&](int k) { return filter[k] == 4; })};
}

template <int N>
__attribute__((target("avx2"), always_inline)) inline void stepWide(uint8_t* at, const uint8_t* from, size_t toStride,
                                                                    ptrdiff_t toNext, ptrdiff_t inNext,
                                                                    const WideKinds& kinds, __m256i& a, __m256i& c) {
  const __m256i b = loadWide(at - toStride, toNext);
  const __m256i bc = _mm256_sub_epi16(b, c), ac = _mm256_sub_epi16(a, c);
  const __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac), pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
  const __m256i least = _mm256_min_epi16(pa, _mm256_min_epi16(pb, pc));
  const __m256i nearest =
      _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, _mm256_cmpeq_epi16(pb, least)), a, _mm256_cmpeq_epi16(pa, least));
  const __m256i mean = _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
  const __m256i guess =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(kinds.sub, a), _mm256_and_si256(kinds.up, b)),
                      _mm256_or_si256(_mm256_and_si256(kinds.average, mean), _mm256_and_si256(kinds.paeth, nearest)));
  a = _mm256_and_si256(_mm256_add_epi16(loadWide(from, inNext), guess), _mm256_set1_epi16(0xff));
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  const int first = _mm_cvtsi128_si32(bytes), second = _mm_extract_epi32(bytes, 1), third = _mm_extract_epi32(bytes, 2),
            fourth = _mm_extract_epi32(bytes, 3);
  std::memcpy(at, &first, 4);
  std::memcpy(at + toNext, &second, 4);
  std::memcpy(at + 2 * toNext, &third, 4);
  std::memcpy(at + 3 * toNext, &fourth, 4);
  c = b;
}

// unfilterFour on processors with AVX2, for four rows (one group in one
// register) or eight (two groups, two registers: the second group's steps
// fill the time the first's wait). Each row is kFourLag pixels behind the
// one above; the places around the rows and the bytes read before and
// after them are as unfilterFour's for 4 Groups - 1 lags.
template <int N, int Groups>
__attribute__((target("avx2"))) void unfilterWide(const uint8_t* in, size_t inStride, uint8_t* to, size_t toStride,
                                                  const uint8_t* filter, size_t width) {
  static_assert(Groups == 1 || Groups == 2);
  const WideKinds first = kindsWide(filter), second = Groups == 2 ? kindsWide(filter + 4) : first;
  const ptrdiff_t lag = ptrdiff_t(kFourLag) * N, toNext = ptrdiff_t(toStride) - lag, inNext = ptrdiff_t(inStride) - lag;
  __m256i a0 = _mm256_setzero_si256(), c0 = a0, a1 = a0, c1 = a0;  // left and upper left
  constexpr size_t kRows = 4 * Groups;
  size_t t = 0;
  for (size_t started = 1; started <= kRows; ++started) {
    for (const size_t end = started < kRows ? started * kFourLag : width + (kRows - 1) * kFourLag; t < end; ++t) {
      stepWide<N>(to + ptrdiff_t(t) * N, in + ptrdiff_t(t) * N, toStride, toNext, inNext, first, a0, c0);
      if constexpr (Groups == 2)
        stepWide<N>(to + 4 * toNext + ptrdiff_t(t) * N, in + 4 * inNext + ptrdiff_t(t) * N, toStride, toNext, inNext,
                    second, a1, c1);
    }
    // The row that starts next has nothing to its left or upper left.
    const __m256i kept = rowsWide([&](int k) { return size_t(k) < started % 4; });
    if (started < 4)
      a0 = _mm256_and_si256(a0, kept), c0 = _mm256_and_si256(c0, kept);
    else
      a1 = _mm256_and_si256(a1, kept), c1 = _mm256_and_si256(c1, kept);
  }
}
#endif

uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of one row of `n` bytes, `bpp` a pixel, from `in` into
// `to`; `prev` is the row above as undone (zeros above the first). Each may
// be read or written one byte past `n`. False for a filter the format has not.
bool unfilter(uint8_t filter, const uint8_t* in, uint8_t* to, const uint8_t* prev, size_t n, size_t bpp) {
  switch (filter) {
    case 0:
      std::memcpy(to, in, n);
      return true;
    case 1:
      std::memcpy(to, in, bpp);
      for (size_t i = bpp; i < n; ++i) to[i] = uint8_t(in[i] + to[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) to[i] = uint8_t(in[i] + prev[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp; ++i) to[i] = uint8_t(in[i] + (prev[i] >> 1));
      for (size_t i = bpp; i < n; ++i) to[i] = uint8_t(in[i] + ((to[i - bpp] + prev[i]) >> 1));
      return true;
    case 4:
#if defined(__SSE2__)
      if (bpp == 3) return paethPixels<3>(in, to, prev, n), true;
      if (bpp == 4) return paethPixels<4>(in, to, prev, n), true;
#endif
      for (size_t i = 0; i < bpp; ++i) to[i] = uint8_t(in[i] + prev[i]);
      for (size_t i = bpp; i < n; ++i) to[i] = uint8_t(in[i] + paeth(to[i - bpp], prev[i], prev[i - bpp]));
      return true;
    default:
      return false;
  }
}

enum class Whole { ok, failed, declined };

// The rest of a plain picture of `channels` 8-bit samples a pixel, read on
// from the header of its first data chunk (in r.header): its data chunks,
// each checked against its CRC, inflated at once, then the chunks after them
// to the end chunk, passed over. Declined for anything libpng should judge
// (a chunk out of place, a damaged or surplus byte, a filter the format has
// not), and then read again from the start by libpng, as every other picture.
Whole readWhole(ChunkReader& r, int64_t fileBytes, int channels, png_uint_32 w, png_uint_32 h, Reducer& out,
                int factor) {
  const size_t stride = size_t(w) * size_t(channels);
  if ((int64_t(stride) + 1) * int64_t(h) > kWholeBytes) return Whole::declined;
  const size_t rawBytes = (stride + 1) * size_t(h);
  struct Taken {
    std::unique_ptr<Rooms> rooms = keptRooms().take();
    ~Taken() {
      if (rooms) keptRooms().give(std::move(rooms));
    }
  } taken;
  if (!taken.rooms) return Whole::failed;
  Scratch &dataRoom = taken.rooms->data, &rowsRoom = taken.rooms->rows, &undoneRoom = taken.rooms->undone;
  size_t held = 0;  // bytes of data
  uint8_t* header = r.header;
  auto bad = [](const uint8_t* type) {
    for (int i = 0; i < 4; ++i)
      if (!((type[i] | 0x20) >= 'a' && (type[i] | 0x20) <= 'z')) return true;
    return false;
  };
  auto next = [&] {
    if (std::fread(header, 1, 8, r.in) != 8) return false;
    return png_get_uint_32(header) <= PNG_UINT_31_MAX && !bad(header + 4);
  };
  auto crcOf = [&](const uint8_t* body, size_t n) {
    return uint32_t(libdeflate_crc32(libdeflate_crc32(0, header + 4, 4), body, n));
  };
  if (std::memcmp(header + 4, "IDAT", 4) != 0 || r.at != r.next - 4 - int64_t(png_get_uint_32(header)))
    return Whole::declined;
  // Its data chunks, one after another. Compressed, the data are never more
  // than the file holds, which its declared pixels were weighed against:
  // room for the rest of the file at once, not grown and copied chunk by chunk.
  if (!dataRoom.room(size_t(std::clamp<int64_t>(fileBytes - r.at, 1, kWholeBytes)), 0)) return Whole::failed;
  do {
    const size_t n = png_get_uint_32(header);
    uint8_t crc[4];
    if (int64_t(held + n) > kWholeBytes) return Whole::declined;
    uint8_t* const room = dataRoom.room(std::max<size_t>(held + n, 1), held);  // a place even for none
    if (!room) return Whole::failed;
    uint8_t* const to = room + held;
    if (std::fread(to, 1, n, r.in) != n || std::fread(crc, 1, 4, r.in) != 4 || crcOf(to, n) != png_get_uint_32(crc) ||
        !next())
      return Whole::declined;
    held += n;
  } while (std::memcmp(header + 4, "IDAT", 4) == 0);
  // Then to the end chunk, over chunks of other facts (critical ones out of place libpng fails).
  while (std::memcmp(header + 4, "IEND", 4) != 0) {
    if ((header[4] & 0x20) == 0 || ++r.chunks > r.most) return Whole::declined;
    if (std::fseek(r.in, long(png_get_uint_32(header)) + 4, SEEK_CUR) != 0 || !next()) return Whole::declined;
  }
  uint8_t crc[4];
  if (png_get_uint_32(header) != 0 || std::fread(crc, 1, 4, r.in) != 4 || crcOf(crc, 0) != png_get_uint_32(crc))
    return Whole::declined;

  // One byte more than the rows, for the four-byte loads of the last pixel.
  uint8_t* const raw = rowsRoom.room(rawBytes + 1, 0);
  // Rows are undone into places of their own, the row above first, each
  // with room on both sides for rows undone eight at a time; then laid in
  // RGB (when they are not).
  constexpr size_t kSide = (7 * kFourLag * 4 + 4 + 15) / 16 * 16;
  const size_t place = kSide + (stride + 15) / 16 * 16 + kSide;
  uint8_t* const undone = undoneRoom.room(9 * place + size_t(w) * 3, 0);
  libdeflate_decompressor* const inflate = inflater();
  if (!raw || !undone || !inflate) return Whole::failed;
  raw[rawBytes] = 0;
  size_t used = 0;
  if (libdeflate_zlib_decompress_ex(inflate, dataRoom.room(0, 0), held, raw, rawBytes, &used, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      used != held)
    return Whole::declined;
  if (!out.begin(int(w), int(h), factor)) return Whole::failed;
  std::memset(undone, 0, 9 * place);
  uint8_t* const rgb = undone + 9 * place;
  auto rowAt = [&](int k) { return undone + size_t(k) * place + kSide; };
  auto give = [&](const uint8_t* row) {
    if (channels == 3) return out.row(row);
    if (channels == 4) {
      onWhite(row, rgb, w);
    } else {
      const uint8_t* px = row;
      for (png_uint_32 x = 0; x < w; ++x, px += channels) {
        const uint8_t v = channels == 1 ? px[0] : onWhite(px[0], px[1]);
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = v;
      }
    }
    out.row(rgb);
  };
  png_uint_32 y = 0;
#if defined(__SSE2__)
  const PngRows how = rowsUndone.load(std::memory_order_relaxed);
  const bool wide = how == PngRows::widest && wideVectors();
  // Rows `n` at a time (8 only in AVX2), below the row above in place 0.
  auto undo = [&](png_uint_32 n) {
    const uint8_t* const in = raw + size_t(y) * (stride + 1);
    uint8_t filter[8];
    for (size_t k = 0; k < n; ++k)
      if ((filter[k] = in[k * (stride + 1)]) > 4) return false;
    using Undo = void (*)(const uint8_t*, size_t, uint8_t*, size_t, const uint8_t*, size_t);
    const Undo way = n == 8          ? (channels == 3 ? unfilterWide<3, 2> : unfilterWide<4, 2>)
                     : wide          ? (channels == 3 ? unfilterWide<3, 1> : unfilterWide<4, 1>)
                     : channels == 3 ? unfilterFour<3>
                                     : unfilterFour<4>;
    way(in + 1, stride + 1, rowAt(1), place, filter, w);
    for (int k = 1; k <= int(n); ++k) give(rowAt(k));
    std::memcpy(rowAt(0), rowAt(int(n)), stride);
    y += n;
    return true;
  };
  if ((channels == 3 || channels == 4) && w >= 4 * kFourLag && how != PngRows::single) {
    while (wide && y + 8 <= h)
      if (!undo(8)) return Whole::declined;
    while (y + 4 <= h)
      if (!undo(4)) return Whole::declined;
  }
#endif
  // The rest one at a time, into two places in turn.
  uint8_t *prev = rowAt(0), *row = rowAt(1);
  for (; y < h; ++y, std::swap(prev, row)) {
    const uint8_t* in = raw + size_t(y) * (stride + 1);
    if (!unfilter(in[0], in + 1, row, prev, stride, size_t(channels))) return Whole::declined;
    give(row);
  }
  return Whole::ok;
}

// The state of one decode, owned by the caller's frame so that nothing the
// jump skips has a destructor to run.
struct PngJob {
  ChunkReader reader;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep rgba = nullptr;  // one row as read, when it has transparency
  png_bytep rgb = nullptr;   // one row in RGB (the same laid on white)
};

void release(PngJob* job) {
  if (job->png) {
    png_free(job->png, job->rgba);
    png_free(job->png, job->rgb);
  }
  png_destroy_read_struct(&job->png, &job->info, nullptr);
}

// The next row of `width` pixels into job->rgb, laid on white when it has transparency.
void readRow(PngJob* job, bool alpha, png_uint_32 width) {
  png_read_row(job->png, alpha ? job->rgba : job->rgb, nullptr);
  if (alpha) onWhite(job->rgba, job->rgb, width);
}

// `whole`: a plain picture may be read by readWhole; `*declined` is set when it declined.
Decoded run(PngJob* job, FILE* in, int64_t fileBytes, Need need, Reducer* out, bool whole, bool* declined) {
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
  if (!job->png) return Decoded::failed;
  job->info = png_create_info_struct(job->png);
  if (!job->info || setjmp(png_jmpbuf(job->png))) {
    const bool tooMany = job->reader.tooMany;
    release(job);
    return tooMany ? Decoded::refused : Decoded::failed;
  }
  png_structp png = job->png;
  png_infop info = job->info;
  job->reader.in = in;
  job->reader.most = std::max(kLeastPngChunks, fileBytes / kBytesPerPngChunk);
  png_set_read_fn(png, &job->reader, readChunks);
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  // Every chunk but the picture's own is passed over as libpng meets it.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The rows as stored, before any expansion (libpng's row size may wrap on a 32-bit size).
  const int64_t stored = (int64_t(w) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
  if (refused(w, h) || int64_t(w) * h > pixelBound(fileBytes, kPngPixelsPerByte) ||
      (stored + int64_t(w)) * int64_t(h) > pngWorkBound(fileBytes)) {
    release(job);
    return Decoded::refused;
  }
  const int type = png_get_color_type(png, info);
  if (whole && png_get_bit_depth(png, info) == 8 && type != PNG_COLOR_TYPE_PALETTE &&
      png_get_valid(png, info, PNG_INFO_tRNS) == 0 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    const Whole done =
        readWhole(job->reader, fileBytes, png_get_channels(png, info), w, h, *out, factorFor(w, h, need));
    release(job);
    *declined = done == Whole::declined;
    return done == Whole::ok ? Decoded::ok : Decoded::failed;
  }
  // A picture without transparency is read as RGB: laid on white it is the same.
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palettes, small grey depths and transparency keys
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * (alpha ? 4 : 3)) {
    release(job);
    return Decoded::failed;
  }
  job->rgb = static_cast<png_bytep>(png_malloc(png, size_t(w) * 3));
  if (alpha) job->rgba = static_cast<png_bytep>(png_malloc(png, size_t(w) * 4));
  if (!out->begin(int(w), int(h), factorFor(w, h, need))) {
    release(job);
    return Decoded::failed;
  }
  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < h; ++y) {
      readRow(job, alpha, w);
      out->row(job->rgb);
    }
  } else {
    // Without interlace handling libpng hands each pass's rows as they are;
    // passes without pixels are skipped, as libpng skips them.
    for (int p = 0; p < 7; ++p) {
      const png_uint_32 cols = PNG_PASS_COLS(w, p), rows = PNG_PASS_ROWS(h, p);
      if (cols == 0 || rows == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        readRow(job, alpha, cols);
        out->pixels(int(PNG_PASS_START_ROW(p) + (r << PNG_PASS_ROW_SHIFT(p))), int(PNG_PASS_START_COL(p)),
                    1 << PNG_PASS_COL_SHIFT(p), int(cols), job->rgb);
      }
    }
  }
  png_read_end(png, nullptr);  // to the end chunk: a file cut short fails
  release(job);
  return Decoded::ok;
}

}  // namespace

void letGoOfPngRooms() noexcept { keptRooms().letGo(); }

void setPngRows(PngRows rows) noexcept { rowsUndone.store(rows, std::memory_order_relaxed); }

Decoded decodePng(FILE* in, int64_t carried, Need need, Reducer& out) {
  bool declined = false;
  PngJob job;
  const Decoded done = run(&job, in, carried, need, &out, true, &declined);
  if (!declined) return done;
  std::clearerr(in);
  if (std::fseek(in, 0, SEEK_SET) != 0) return Decoded::failed;
  PngJob again;
  return run(&again, in, carried, need, &out, false, &declined);
}

}  // namespace ImageSource::detail
