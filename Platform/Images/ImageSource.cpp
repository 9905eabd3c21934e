#include "Platform/Images/ImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "Platform/Files/Files.h"
#include "Platform/Images/Blocks.h"
#include "Platform/Images/ImageDecoders.h"

namespace ImageSource {

namespace detail {

bool Reducer::begin(int width, int height, int factor) noexcept {
  width_ = width;
  height_ = height;
  factor_ = std::clamp(factor, 1, kMaxFactor);
  rows_ = 0;
  taken_ = 0;
  outWidth_ = (width + factor_ - 1) / factor_;
  outHeight_ = (height + factor_ - 1) / factor_;
  cleared_ = 0;
  if (factor_ == 1) {
    // Not shrunk: pixels go straight into the picture.
    try {
      whole_ = Bitmap{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    } catch (const std::bad_alloc&) {
      whole_ = {};
      return false;
    }
    return true;
  }
  // Each row is cleared when first reached: what a picture before left is never read.
  const size_t need = size_t(outWidth_) * size_t(outHeight_) * 3;
  if (need > capacity_) {
    sums_.reset(new (std::nothrow) uint32_t[need]);
    capacity_ = sums_ ? need : 0;
    if (!sums_) return false;
  }
  const size_t samples = size_t(width_) * 3;
  if (samples > columnCapacity_) {
    column_.reset(new (std::nothrow) uint32_t[samples]);
    columnCapacity_ = column_ ? samples : 0;
    if (!column_) return false;
  }
  return true;
}

void Reducer::row(const uint8_t* rgb) noexcept {
  if (rows_ >= height_) return;
  const int y = rows_++;
  if (factor_ == 1) {
    uint8_t* const to = &whole_.rgb[size_t(y) * size_t(width_) * 3];
    if (to != rgb) std::memcpy(to, rgb, size_t(width_) * 3);
    taken_ += width_;
    return;
  }
  const size_t samples = size_t(width_) * 3;
  uint32_t* const column = column_.get();
  if (y % factor_ == 0)
    for (size_t i = 0; i < samples; ++i) column[i] = rgb[i];
  else
    for (size_t i = 0; i < samples; ++i) column[i] += rgb[i];
  taken_ += width_;
  if (y % factor_ != factor_ - 1 && y != height_ - 1) return;
  // The band's last row: its blocks' sums, into rows of sums cleared in
  // order as pixels() clears them.
  const int band = y / factor_;
  for (; cleared_ <= band; ++cleared_)
    std::fill_n(&sums_[size_t(cleared_) * size_t(outWidth_) * 3], size_t(outWidth_) * 3, 0u);
  uint32_t* s = &sums_[size_t(band) * size_t(outWidth_) * 3];
  const uint32_t* c = column;
  for (int x = 0; x < width_; s += 3) {
    const int end = std::min(width_, x + factor_);
    for (; x < end; ++x, c += 3) s[0] += c[0], s[1] += c[1], s[2] += c[2];
  }
}

uint8_t* Reducer::nextRow() noexcept {
  if (factor_ != 1 || rows_ >= height_ || whole_.rgb.empty()) return nullptr;
  return &whole_.rgb[size_t(rows_) * size_t(width_) * 3];
}

void Reducer::pixels(int y, int first, int step, int count, const uint8_t* rgb) noexcept {
  if (y < 0 || y >= height_ || first < 0 || step < 1 || count < 0) return;
  if (factor_ == 1) {
    uint8_t* line = &whole_.rgb[size_t(y) * size_t(width_) * 3];
    for (int i = 0, x = first; i < count && x < width_; ++i, x += step, rgb += 3, ++taken_)
      std::memcpy(line + size_t(x) * 3, rgb, 3);
    return;
  }
  // Rows of sums are cleared in order up to the one a pixel first reaches,
  // so none is touched before it is cleared, in whatever order pixels come.
  for (; cleared_ <= y / factor_; ++cleared_)
    std::fill_n(&sums_[size_t(cleared_) * size_t(outWidth_) * 3], size_t(outWidth_) * 3, 0u);
  uint32_t* line = &sums_[size_t(y / factor_) * size_t(outWidth_) * 3];
  for (int i = 0, x = first; i < count && x < width_; ++i, x += step, rgb += 3) {
    uint32_t* s = line + size_t(x / factor_) * 3;
    s[0] += rgb[0];
    s[1] += rgb[1];
    s[2] += rgb[2];
    ++taken_;
  }
}

std::optional<Bitmap> Reducer::finish() noexcept {
  if (factor_ == 1) {
    if (whole_.rgb.empty() || taken_ != int64_t(width_) * height_) return std::nullopt;
    return std::move(whole_);
  }
  if (!sums_ || taken_ != int64_t(width_) * height_ || cleared_ != outHeight_) return std::nullopt;
  Bitmap out;
  try {
    out.rgb.resize(size_t(outWidth_) * size_t(outHeight_) * 3);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  out.width = outWidth_;
  out.height = outHeight_;
  for (int y = 0; y < outHeight_; ++y) {
    const uint32_t rows = uint32_t(std::min(factor_, height_ - y * factor_));
    for (int x = 0; x < outWidth_; ++x) {
      const uint32_t n = rows * uint32_t(std::min(factor_, width_ - x * factor_));
      const size_t at = (size_t(y) * size_t(outWidth_) + size_t(x)) * 3;
      for (size_t c = 0; c < 3; ++c) out.rgb[at + c] = uint8_t((sums_[at + c] + n / 2) / n);
    }
  }
  return out;
}

void Reducer::trim() noexcept {
  width_ = height_ = 0;  // finish() has nothing until the next begin()
  cleared_ = -1;
  whole_ = {};
  if (capacity_ > (size_t(1) << 20) / sizeof(uint32_t)) sums_.reset(), capacity_ = 0;
  if (columnCapacity_ > (size_t(1) << 16) / sizeof(uint32_t)) column_.reset(), columnCapacity_ = 0;
}

bool refused(int64_t width, int64_t height) {
  return width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels;
}

int64_t pixelBound(int64_t fileBytes, int64_t pixelsPerByte) {
  if (fileBytes <= 0) return kLeastPixels;
  return fileBytes > kMaxPixels / pixelsPerByte ? kMaxPixels
                                                : std::clamp(fileBytes * pixelsPerByte, kLeastPixels, kMaxPixels);
}

namespace {
// Large enough that libjpeg's Huffman decoding keeps to its fast path, which
// wants a few kB ahead; smaller for the fuzz targets, whose inputs (at most
// 64 KiB) then cross chunks too.
#ifdef VANTORO_FUZZ_PICTURES
constexpr size_t kChunk = 16 << 10;
#else
constexpr size_t kChunk = 64 << 10;
#endif

// Each thread's buffer, 32 to a huge page: its sixteen ordinary pages would
// each fault in on a worker's first picture. Never destroyed: a thread may
// end as the program does.
Blocks& buffers() {
  static Blocks* const b = new Blocks(kChunk, kChunk / 2, 1);
  return *b;
}

struct KeptBuffer {
  uint8_t* at = nullptr;
  ~KeptBuffer() { letGo(); }
  void letGo() noexcept {
    if (at) buffers().give(at), at = nullptr;
  }
};
thread_local KeptBuffer keptBuffer;

}  // namespace

uint8_t* Input::buffer() {
  if (!keptBuffer.at) keptBuffer.at = static_cast<uint8_t*>(buffers().take());
  return keptBuffer.at;
}

void letGoOfBuffer() noexcept {
  keptBuffer.letGo();
  buffers().letGo();
}

size_t Input::room() { return kChunk; }

size_t Input::read(uint8_t* to, size_t most) {
  const bool first = at_ == 0 && to == buffer();
  held_ = 0;
  size_t got = 0;
  if (!bytes_) {
    ssize_t n;
    do n = ::read(fd_, to, most);
    while (n < 0 && errno == EINTR);
    if (n < 0) failed_ = true;
    got = n > 0 ? size_t(n) : 0;
  } else if (at_ < size_) {
    got = std::min(most, size_t(size_ - at_));
    std::memcpy(to, bytes_ + at_, got);
  }
  at_ += int64_t(got);
  if (first) held_ = got;
  return got;
}

bool Input::rewind() {
  held_ = 0;
  if (!bytes_ && at_ != 0 && ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  at_ = 0;
  return true;
}

int64_t carriedBytes(int64_t length, int64_t blocks) {
  if (blocks <= 0 || blocks > INT64_MAX / 512) return length;
  return std::min(length, blocks * 512);
}

int factorFor(int64_t width, int64_t height, Need need) {
  if (need.longSide <= 0 && need.shortSide <= 0) return 1;
  const int64_t longSide = std::max(width, height), shortSide = std::min(width, height);
  const int64_t wantLong = std::min<int64_t>(need.longSide, longSide);
  const int64_t wantShort = std::min<int64_t>(need.shortSide, shortSide);
  int64_t f =
      std::min(wantLong > 0 ? longSide / wantLong : longSide, wantShort > 0 ? shortSide / wantShort : shortSide);
  return int(std::clamp<int64_t>(f, 1, Reducer::kMaxFactor));
}

int exifOrientation(const uint8_t* data, size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* t = data + 6;  // the TIFF header; offsets count from here
  const size_t n = size - 6;
  bool little;
  if (t[0] == 'I' && t[1] == 'I')
    little = true;
  else if (t[0] == 'M' && t[1] == 'M')
    little = false;
  else
    return 1;
  auto u16 = [&](size_t at) { return little ? uint32_t(t[at] | t[at + 1] << 8) : uint32_t(t[at] << 8 | t[at + 1]); };
  auto u32 = [&](size_t at) {
    return little ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
                  : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
  };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return 1;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + i * 12;
    if (e > n || n - e < 12) return 1;
    if (u16(e) != 0x0112) continue;
    if (u16(e + 2) != 3 || u32(e + 4) != 1) return 1;  // one SHORT
    const uint32_t v = u16(e + 8);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

}  // namespace detail

namespace {

// Kept per thread: a scan decodes picture after picture on each worker.
detail::Reducer& reducer() {
  thread_local detail::Reducer out;
  return out;
}

// The picture `decode` gave `out`, made upright.
std::optional<Bitmap> finish(detail::Decoded done, int orientation, Failure* why) {
  using detail::Decoded;
  detail::Reducer& out = reducer();
  auto bitmap = done == Decoded::ok ? out.finish() : std::nullopt;
  out.trim();
  if (!bitmap) {
    if (why) *why = done == Decoded::refused ? Failure::refused : Failure::unreadable;
    return std::nullopt;
  }
  if (orientation != 1) return oriented(std::move(*bitmap), orientation);
  return bitmap;
}

std::optional<Bitmap> decodeJpeg(detail::Input& in, Need need, Failure* why) {
  int orientation = 1;
  const detail::Decoded done = detail::decodeJpeg(in, need, reducer(), orientation);
  return finish(done, orientation, why);
}

// Reads the picture of `format` (not JPEG) from `in`, whose bounds count
// `carried` bytes, and makes it upright.
std::optional<Bitmap> decodeStream(FILE* in, int64_t carried, Format format, Need need, Failure* why) {
  using detail::Decoded;
  detail::Reducer& out = reducer();
  int orientation = 1;
  Decoded done = Decoded::failed;
  switch (format) {
    case Format::jpeg:
      break;
    case Format::png:
      done = detail::decodePng(in, carried, need, out);
      break;
    case Format::tiff:
      done = detail::decodeTiff(in, carried, need, out, orientation);
      break;
    case Format::heif:
      done = detail::decodeHeif(in, carried, need, out);
      break;
  }
  return finish(done, orientation, why);
}

bool boxIs(std::span<const uint8_t> h, size_t at, const char* four) { return std::memcmp(&h[at], four, 4) == 0; }

}  // namespace

std::optional<Format> sniff(std::span<const uint8_t> head) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return Format::jpeg;
  if (head.size() >= 8 && std::memcmp(head.data(), kPng, 8) == 0) return Format::png;
  if (head.size() >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
    return Format::tiff;
  // An ISO media file whose major brand is one of HEIF's still-image brands.
  if (head.size() >= 12 && boxIs(head, 4, "ftyp")) {
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
      if (boxIs(head, 8, brand)) return Format::heif;
  }
  return std::nullopt;
}

std::optional<Bitmap> read(const std::string& path, Need need, Failure* why) {
  Failure unused;
  Failure& failure = why ? *why : unused;
  failure = Failure::unreadable;
  struct stat st;
  const int fd = Files::openRegular(path, st);
  if (fd < 0) return std::nullopt;
  // The first chunk tells the format, and a JPEG's readers go on from it.
  detail::Input input(fd, st.st_size, detail::carriedBytes(st.st_size, st.st_blocks));
  uint8_t* const head = detail::Input::buffer();
  const size_t got = head ? input.read(head, detail::Input::room()) : 0;
  const auto format = head ? sniff({head, got}) : std::nullopt;
  std::optional<Bitmap> out;
  if (!format) {
    failure = !head || input.failed() ? Failure::unreadable : Failure::notAPicture;
  } else if (*format == Format::jpeg) {
    out = decodeJpeg(input, need, &failure);
  } else if (::lseek(fd, 0, SEEK_SET) == 0) {
    // The other formats' libraries read through stdio.
    if (FILE* in = ::fdopen(fd, "rb")) {
      out = decodeStream(in, input.carried(), *format, need, &failure);
      std::fclose(in);
      return out;
    }
  }
  ::close(fd);
  return out;
}

std::optional<Bitmap> decode(std::span<const uint8_t> bytes, Format format, Need need, Failure* why) {
  if (why) *why = Failure::unreadable;
  if (bytes.empty()) return std::nullopt;
  if (format == Format::jpeg) {
    detail::Input input(bytes);
    return decodeJpeg(input, need, why);
  }
  FILE* in = ::fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (!in) return std::nullopt;
  auto out = decodeStream(in, int64_t(bytes.size()), format, need, why);
  std::fclose(in);
  return out;
}

namespace {

// Room for floats that only grows, and keeps nothing when it does: every
// value is written before it is read, so it is neither cleared nor copied.
// Grown by half again, so that a worker's pictures of a few sizes rarely
// find it short.
struct Room {
  std::unique_ptr<float[]> at;
  size_t size = 0;
  float* of(size_t n) {
    if (size < n) {
      size = std::max(n, size + size / 2);
      at.reset(new float[size]);
    }
    return at.get();
  }
};

// resample(), compiled for each kind of processor below.
inline __attribute__((always_inline)) Bitmap resampled(const Bitmap& in, int width, int height) {
  // The source pixels each target column (or row) covers, with the share of
  // each: taps of target t are weights[first[t] .. first[t + 1]), from source
  // pixel from[t] on.
  struct Taps {
    std::vector<int> from, first;
    std::vector<float> weights;
    void make(int source, int target) {
      from.resize(size_t(target));
      first.assign(1, 0);
      weights.clear();
      const double scale = double(source) / target;
      for (int t = 0; t < target; ++t) {
        const double a = t * scale, b = (t + 1) * scale;
        from[size_t(t)] = int(a);
        for (int s = int(a); s < source && s < b; ++s)
          weights.push_back(float((std::min(b, s + 1.0) - std::max(a, double(s))) / scale));
        first.push_back(int(weights.size()));
      }
    }
  };
  // Kept per thread, as prints are made one after another on each worker.
  thread_local Taps across, down;
  across.make(in.width, width), down.make(in.height, height);
  // Down the source rows once, each taken across into `row` and added to the
  // target rows it feeds. A target row's last source row is the first of the
  // next, so one row of sums serves them all: each is written out before the
  // next is begun.
  const size_t line = size_t(width) * 3;
  thread_local Room source, taken, sums;
  // Each source row as floats first, all at once: a pixel's value times its
  // weight is the same product as from the byte.
  float* const src = source.of(size_t(in.width) * 3 + 1);
  src[size_t(in.width) * 3] = 0;  // the last pixel's fourth
  float* const row = taken.of(line);
  float* const total = sums.of(line);
  // The taps as plain pointers: the thread's own vectors would be read again after every store.
  const float* const weights = across.weights.data();
  const int* const first = across.first.data();
  const int* const from = across.from.data();
  Bitmap out{width, height, std::vector<uint8_t>(line * size_t(height))};
  int t = 0;  // the target row being summed
  for (int y = 0; y < in.height && t < height; ++y) {
    const uint8_t* bytes = &in.rgb[size_t(y) * size_t(in.width) * 3];
    for (size_t i = 0; i < size_t(in.width) * 3; ++i) src[i] = float(bytes[i]);
    // A pixel's three channels side by side in one vector (the fourth is the
    // next pixel's, and goes nowhere), each summed as alone.
    using Floats4 = float __attribute__((vector_size(16)));
    for (int x = 0; x < width; ++x) {
      Floats4 sum = {0, 0, 0, 0};
      const float* w = weights + first[x];
      const int taps = first[x + 1] - first[x];
      const float* p = src + size_t(from[x]) * 3;
      for (int i = 0; i < taps; ++i, p += 3) {
        Floats4 v;
        std::memcpy(&v, p, sizeof v);
        sum += v * w[i];
      }
      row[size_t(x) * 3] = sum[0], row[size_t(x) * 3 + 1] = sum[1], row[size_t(x) * 3 + 2] = sum[2];
    }
    // Then down, each value summed in the order of its source rows.
    for (; t < height && down.from[size_t(t)] <= y; ++t) {
      const int k = down.first[size_t(t)] + (y - down.from[size_t(t)]);
      const float w = down.weights[size_t(k)];
      // The first tap is put, not added to zero: its products are never
      // negative, so they are the same sums.
      if (k == down.first[size_t(t)])
        for (size_t i = 0; i < line; ++i) total[i] = row[i] * w;
      else
        for (size_t i = 0; i < line; ++i) total[i] += row[i] * w;
      if (k + 1 < down.first[size_t(t) + 1]) break;  // it goes on in the next source row
      uint8_t* o = &out.rgb[size_t(t) * line];
      for (size_t i = 0; i < line; ++i) o[i] = uint8_t(std::clamp(total[i] + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

__attribute__((target("avx2"))) Bitmap resampleWide(const Bitmap& in, int width, int height) {
  return resampled(in, width, height);
}
Bitmap resampleNarrow(const Bitmap& in, int width, int height) { return resampled(in, width, height); }

}  // namespace

void letGo() noexcept {
  detail::letGoOfLookups();
  detail::letGoOfBuffer();
  detail::letGoOfPngRooms();
}

bool wideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

Bitmap resample(const Bitmap& in, int width, int height) {
  return wideVectors() ? resampleWide(in, width, height) : resampleNarrow(in, width, height);
}

Bitmap oriented(Bitmap in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const int w = in.width, h = in.height;
  const bool turned = orientation >= 5;
  Bitmap out{turned ? h : w, turned ? w : h, std::vector<uint8_t>(in.rgb.size())};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;  // mirrored
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;  // upside down
        case 4:
          sy = h - 1 - y;
          break;  // mirrored upside down
        case 5:
          sx = y, sy = x;
          break;  // transposed
        case 6:
          sx = y, sy = h - 1 - x;
          break;  // turn right to view
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;  // transversed
        case 8:
          sx = w - 1 - y, sy = x;
          break;  // turn left to view
      }
      std::memcpy(&out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3],
                  &in.rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3], 3);
    }
  }
  return out;
}

std::optional<Bitmap> thumbnail(const std::string& path, int maxSide, Failure* why) {
  auto full = read(path, {maxSide, 0}, why);
  if (!full || std::max(full->width, full->height) <= maxSide) return full;
  const double scale = double(maxSide) / std::max(full->width, full->height);
  return resample(*full, std::max(1, int(full->width * scale + 0.5)), std::max(1, int(full->height * scale + 0.5)));
}

}  // namespace ImageSource
