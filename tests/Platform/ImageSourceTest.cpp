// The image source and the feature print on pictures written with the same
// libraries: every copy of a picture prints near it and other pictures far,
// orientation tags are applied, thumbnails keep to their size, and what is
// not a whole picture of a sane size gives nothing, without a large
// allocation on the way.
#include "Platform/Images/ImageSource.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "Platform/Images/ImageDecoders.h"
#include "VantoroKit/SimilarPhotos/FeaturePrint.h"
#include "tests/Platform/HandedBack.h"
#include "tests/Platform/HostileImages.h"
#include "tests/Platform/ImageWriters.h"
#include "tests/TestEnv.h"

// The largest single request to the allocator, the bytes held at most and
// the allocations made, from every library of the program (they all reach
// the allocator through the dynamic linker, so these win).
namespace {
std::atomic<size_t> largestRequest{0};
std::atomic<int64_t> heldBytes{0}, mostHeld{0};
std::atomic<uint64_t> allocations{0};
void note(size_t n) {
  size_t seen = largestRequest.load(std::memory_order_relaxed);
  while (n > seen && !largestRequest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}
void*& held(void*& p) {
  if (!p) return p;
  allocations.fetch_add(1, std::memory_order_relaxed);
  const int64_t now =
      heldBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) + int64_t(malloc_usable_size(p));
  int64_t most = mostHeld.load(std::memory_order_relaxed);
  while (now > most && !mostHeld.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
  }
  return p;
}
void released(void* p) {
  if (p) heldBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}
// The most bytes held above those held when it was made, while it lives.
struct HeldAbove {
  int64_t base = heldBytes.load();
  HeldAbove() { mostHeld = base; }
  int64_t most() const { return mostHeld.load() - base; }
};
}  // namespace
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  note(n);
  void* p = __libc_malloc(n);
  return held(p);
}
void* calloc(size_t n, size_t size) {
  note(n * size);
  void* p = __libc_calloc(n, size);
  return held(p);
}
void* realloc(void* p, size_t n) {
  note(n);
  const int64_t before = p ? int64_t(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, n);
  if (q || n == 0) heldBytes.fetch_sub(before, std::memory_order_relaxed);
  return held(q);
}
void free(void* p) {
  released(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
  note(n);
  void* p = __libc_memalign(alignment, n);
  return held(p);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  *out = memalign(alignment, n);
  return *out || n == 0 ? 0 : ENOMEM;
}
void* valloc(size_t n) { return memalign(size_t(::sysconf(_SC_PAGESIZE)), n); }
void* pvalloc(size_t n) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  return memalign(page, (n + page - 1) / page * page);
}
}

using namespace imagewriters;
using ImageSource::Bitmap;

namespace {

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Bitmap crop(const Bitmap& in, double share) {
  const int w = int(in.width * share), h = int(in.height * share);
  const int x0 = (in.width - w) / 2, y0 = (in.height - h) / 2;
  Bitmap out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (int y = 0; y < h; ++y)
    std::copy_n(&in.rgb[(size_t(y0 + y) * size_t(in.width) + size_t(x0)) * 3], size_t(w) * 3,
                &out.rgb[size_t(y) * size_t(w) * 3]);
  return out;
}

// libjpeg's own decode of a file at 1/`denominator` scale, as the image
// source asks it for a baseline file (chroma replicated, inks to RGB alike).
Bitmap libjpegScaled(const std::string& bytes, unsigned denominator = 8) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&c, TRUE);
  c.scale_num = 1;
  c.scale_denom = denominator;
  c.do_fancy_upsampling = FALSE;
  const bool inks = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = inks ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&c);
  Bitmap out{int(c.output_width), int(c.output_height), {}};
  out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
  std::vector<uint8_t> line(size_t(out.width) * 4);
  while (c.output_scanline < c.output_height) {
    uint8_t* to = &out.rgb[size_t(c.output_scanline) * size_t(out.width) * 3];
    JSAMPROW row = inks ? line.data() : to;
    jpeg_read_scanlines(&c, &row, 1);
    if (inks) ImageSource::detail::cmykToRgb(line.data(), to, unsigned(out.width), c.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

Bitmap brighter(Bitmap in, double factor) {
  for (auto& v : in.rgb) v = uint8_t(std::min(255.0, v * factor));
  return in;
}

// The share of red pixels in row `y`.
double redShare(const Bitmap& b, int y) {
  int red = 0;
  for (int x = 0; x < b.width; ++x) {
    const uint8_t* p = &b.rgb[(size_t(y) * size_t(b.width) + size_t(x)) * 3];
    red += p[0] > 200 && p[1] < 60 && p[2] < 60;
  }
  return double(red) / b.width;
}

}  // namespace

TEST(ImageSource, EveryCopyPrintsNearItsBase) {
  testenv::TempDir dir;
  const Bitmap base = scene(640, 480, 1);
  ASSERT_TRUE(writeJpeg(dir / "base.jpg", base, 92));
  const auto print = FeaturePrint::of(dir / "base.jpg");
  ASSERT_TRUE(print);

  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> copies = {
      {"q40.jpg", [&](auto p) { return writeJpeg(p, base, 40); }},
      {"half.jpg", [&](auto p) { return writeJpeg(p, ImageSource::resample(base, 320, 240), 90); }},
      {"brighter.jpg", [&](auto p) { return writeJpeg(p, brighter(base, 1.15), 90); }},
      {"cropped.jpg", [&](auto p) { return writeJpeg(p, crop(base, 0.9), 90); }},
      {"turned.jpg", [&](auto p) { return writeJpeg(p, turnedLeft(base), 90, 6); }},
      {"cmyk.jpg", [&](auto p) { return writeJpeg(p, base, 90, 1, true); }},
      {"copy.png", [&](auto p) { return writePng(p, base); }},
      {"interlaced.png", [&](auto p) { return writePng(p, base, true); }},
      {"png-named.jpg", [&](auto p) { return writePng(p, base); }},
      {"strips.tif", [&](auto p) { return writeTiff(p, base); }},
      {"tiles.tif", [&](auto p) { return writeTiff(p, base, true); }},
      {"turned.tiff", [&](auto p) { return writeTiff(p, turnedLeft(base), false, 6); }},
      {"copy.heic", [&](auto p) { return writeHeic(p, base, 60); }},
  };
  for (const auto& [name, write] : copies) {
    if (!write(dir / name)) {
      ADD_FAILURE() << "could not write " << name;
      continue;
    }
    const auto copy = FeaturePrint::of(dir / name);
    ASSERT_TRUE(copy) << name;
    EXPECT_LT(*FeaturePrint::distance(*print, *copy), 0.4f) << name;
    EXPECT_GE(*FeaturePrint::distance(*print, *copy), 0.0f) << name;
  }
  // Other pictures are far, and a print is as far from another as that one from it.
  for (uint32_t seed : {2u, 3u, 4u}) {
    ASSERT_TRUE(writePng(dir / "other.png", scene(640, 480, seed)));
    const auto other = FeaturePrint::of(dir / "other.png");
    ASSERT_TRUE(other);
    EXPECT_GE(*FeaturePrint::distance(*print, *other), 0.4f) << seed;
    EXPECT_EQ(FeaturePrint::distance(*print, *other), FeaturePrint::distance(*other, *print));
  }
  // Grey pictures come back as RGB with equal channels.
  ASSERT_TRUE(writePng(dir / "grey.png", base, false, true));
  const auto grey = ImageSource::read(dir / "grey.png", {});
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->width, 640);
  EXPECT_EQ(grey->rgb[300], grey->rgb[301]);
  EXPECT_EQ(FeaturePrint::distance(*print, FeaturePrint{{1.0f}}), std::nullopt);
}

// Shrinking keeps the mean of each block (rounded; the last row and column
// of blocks partial), and a picture not shrunk comes back byte for byte,
// whether rows arrive in order or interlaced.
TEST(ImageSource, ShrunkPicturesAreTheMeansOfTheirBlocks) {
  testenv::TempDir dir;
  const Bitmap picture = scene(37, 23, 9);
  ASSERT_TRUE(writePng(dir / "plain.png", picture));
  ASSERT_TRUE(writePng(dir / "interlaced.png", picture, true));
  for (int factor : {1, 2, 3, 5}) {
    const int w = (37 + factor - 1) / factor, h = (23 + factor - 1) / factor;
    Bitmap expected{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          unsigned sum = 0, n = 0;
          for (int v = y * factor; v < std::min(23, (y + 1) * factor); ++v)
            for (int u = x * factor; u < std::min(37, (x + 1) * factor); ++u, ++n)
              sum += picture.rgb[(size_t(v) * 37 + size_t(u)) * 3 + size_t(c)];
          expected.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + n / 2) / n);
        }
    for (const char* name : {"plain.png", "interlaced.png"}) {
      // Twice, so that what the first read left behind is read over.
      for (int round = 0; round < 2; ++round) {
        const auto got = ImageSource::read(dir / name, {factor == 1 ? 0 : 37 / factor, 0});
        ASSERT_TRUE(got) << name << " by " << factor;
        EXPECT_EQ(got->width, w) << name << " by " << factor;
        EXPECT_EQ(got->height, h) << name << " by " << factor;
        EXPECT_EQ(got->rgb, expected.rgb) << name << " by " << factor;
      }
    }
  }
}

// Every kind of PNG comes back as RGB, what is transparent laid on white:

// Resampling gives each target pixel the mean of the source area it covers,
// partial pixels by their share, shrinking and growing by odd factors: a
// source row feeds one, two or many target rows, all open at once when the
// picture grows. The same call twice reads over what the first left behind.
TEST(ImageSource, ResampledPixelsAreTheMeansOfTheirAreas) {
  const Bitmap picture = scene(37, 23, 4);
  const struct {
    int width, height;
  } sizes[] = {{37, 23}, {12, 7}, {5, 1}, {1, 9}, {1, 1}, {36, 22}, {74, 46}, {100, 200}, {19, 61}};
  for (const auto [w, h] : sizes) {
    // In doubles, so that only rounding on a half may differ.
    const auto share = [](int t, double scale, int s) {
      return std::max(0.0, std::min((t + 1) * scale, s + 1.0) - std::max(t * scale, double(s)));
    };
    const double sx = 37.0 / w, sy = 23.0 / h;
    for (int round = 0; round < 2; ++round) {
      const Bitmap got = ImageSource::resample(picture, w, h);
      ASSERT_EQ(got.width, w);
      ASSERT_EQ(got.height, h);
      ASSERT_EQ(got.rgb.size(), size_t(w) * size_t(h) * 3);
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int v = int(y * sy); v < 23 && v < (y + 1) * sy; ++v)
              for (int u = int(x * sx); u < 37 && u < (x + 1) * sx; ++u)
                sum += share(y, sy, v) * share(x, sx, u) * picture.rgb[(size_t(v) * 37 + size_t(u)) * 3 + size_t(c)];
            const int expected = int(std::lround(sum / (sx * sy)));
            worst = std::max(worst, std::abs(got.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] - expected));
          }
      EXPECT_LE(worst, 1) << w << "x" << h;
    }
  }
}
// pictures with an alpha channel or a transparency chunk and those without,
// which are read without one, in rows and interlaced.
TEST(ImageSource, PngsOfEveryKindAreRgbOnWhite) {
  struct Case {
    const char* name;
    int type, depth;
    std::vector<uint8_t> row;      // the three pixels as stored
    std::vector<uint8_t> palette;  // RGB entries
    std::vector<uint8_t> trns;     // alpha of palette entries, or one grey or RGB key (16-bit values)
    std::vector<uint8_t> rgb;      // the three pixels expected
  };
  auto onWhite = [](int c, int a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
  const std::vector<Case> cases = {
      {"rgb",
       PNG_COLOR_TYPE_RGB,
       8,
       {10, 20, 30, 200, 100, 50, 0, 255, 0},
       {},
       {},
       {10, 20, 30, 200, 100, 50, 0, 255, 0}},
      {"rgba",
       PNG_COLOR_TYPE_RGBA,
       8,
       {10, 20, 30, 255, 200, 100, 50, 0, 0, 200, 0, 128},
       {},
       {},
       {10, 20, 30, 255, 255, 255, 127, onWhite(200, 128), 127}},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}, {}, {}, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      {"grey-alpha",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       {100, 0, 100, 255, 100, 60},
       {},
       {},
       {255, 255, 255, 100, 100, 100, onWhite(100, 60), onWhite(100, 60), onWhite(100, 60)}},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 0}, {1, 2, 3, 250, 0, 0}, {}, {1, 2, 3, 250, 0, 0, 1, 2, 3}},
      {"palette-trns",
       PNG_COLOR_TYPE_PALETTE,
       8,
       {0, 1, 0},
       {1, 2, 3, 250, 0, 0},
       {0, 255},
       {255, 255, 255, 250, 0, 0, 255, 255, 255}},
      {"grey-key", PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}, {}, {0, 128}, {0, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"rgb-key",
       PNG_COLOR_TYPE_RGB,
       8,
       {10, 20, 30, 200, 100, 50, 0, 255, 0},
       {},
       {0, 200, 0, 100, 0, 50},
       {10, 20, 30, 255, 255, 255, 0, 255, 0}},
      {"rgb16",
       PNG_COLOR_TYPE_RGB,
       16,
       {0x12, 0x34, 0, 0, 0xff, 0xff, 0x80, 0x7f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {},
       {},
       {0x12, 0, 0xff, 0x80, 1, 3, 5, 7, 9}},
  };
  testenv::TempDir dir;
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      const std::string path = dir / (std::string(c.name) + (interlaced ? "-interlaced.png" : ".png"));
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, f);
      png_set_IHDR(png, info, 3, 1, c.depth, c.type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      std::vector<png_color> entries;
      for (size_t i = 0; i + 2 < c.palette.size(); i += 3)
        entries.push_back({c.palette[i], c.palette[i + 1], c.palette[i + 2]});
      if (!entries.empty()) png_set_PLTE(png, info, entries.data(), int(entries.size()));
      if (!c.trns.empty()) {
        if (c.type == PNG_COLOR_TYPE_PALETTE) {
          png_set_tRNS(png, info, c.trns.data(), int(c.trns.size()), nullptr);
        } else {
          png_color_16 key{};
          auto value = [&](size_t i) { return png_uint_16(c.trns[i] << 8 | c.trns[i + 1]); };
          if (c.type == PNG_COLOR_TYPE_GRAY)
            key.gray = value(0);
          else
            key.red = value(0), key.green = value(2), key.blue = value(4);
          png_set_tRNS(png, info, nullptr, 0, &key);
        }
      }
      png_write_info(png, info);
      std::vector<uint8_t> row = c.row;
      const int passes = interlaced ? png_set_interlace_handling(png) : 1;
      for (int p = 0; p < passes; ++p) png_write_row(png, row.data());
      png_write_end(png, info);
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      const auto got = ImageSource::read(path, {});
      ASSERT_TRUE(got) << path;
      EXPECT_EQ(got->rgb, c.rgb) << path;
    }
  }
}

// Plain 8-bit pictures are inflated whole and their filters undone by our
// own code: every filter (and libpng's choice among them, row by row), of
// every pixel size, odd widths, data in many chunks, chunks after the data,
// each read exactly as stored, with rows undone four at a time (in each
// kind of vector) or one at a time: heights that leave one to three rows
// over, widths just wide enough for four at a time and just too narrow. A data chunk whose CRC is wrong gives nothing,
// as libpng gives for it.
TEST(ImageSource, PlainPngsOfEveryFilterReadExactly) {
  using ImageSource::detail::PngRows;
  struct Kind {
    const char* name;
    int type, channels;
  };
  const Kind kinds[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                        {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                        {"rgb", PNG_COLOR_TYPE_RGB, 3},
                        {"rgba", PNG_COLOR_TYPE_RGBA, 4}};
  const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                                                 {"up", PNG_FILTER_UP},       {"avg", PNG_FILTER_AVG},
                                                 {"paeth", PNG_FILTER_PAETH}, {"any", PNG_ALL_FILTERS}};
  struct Shape {
    int width, height;
    bool chunked;
    const char* name;
  };
  const Shape shapes[] = {{37, 29, false, ""},
                          {64, 31, true, "-chunked"},
                          {16, 4, false, "-16x4"},
                          {15, 30, false, "-15x30"},
                          {17, 6, false, "-17x6"}};
  auto onWhite = [](int c, int a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
  testenv::TempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> written;
  for (const Kind& k : kinds) {
    for (const auto& [filterName, filter] : filters) {
      for (const Shape& shape : shapes) {
        const int w = shape.width, h = shape.height;
        const bool chunked = shape.chunked;
        // A scene with grain for photographs' sort of rows, its samples
        // spread over every value (so that each predictor is picked).
        const Bitmap base = scene(w, h, uint32_t(k.channels * 10 + filter));
        std::vector<uint8_t> stored(size_t(w) * size_t(h) * size_t(k.channels)), expected;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
          const uint8_t* rgb = &base.rgb[i * 3];
          const uint8_t alpha = uint8_t((i * 37) % 256), grey = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3);
          uint8_t* px = &stored[i * size_t(k.channels)];
          if (k.channels <= 2) px[0] = grey;
          if (k.channels >= 3) std::memcpy(px, rgb, 3);
          if (k.channels % 2 == 0) px[k.channels - 1] = alpha;
          for (int c = 0; c < 3; ++c) {
            const int v = k.channels <= 2 ? grey : rgb[c];
            expected.push_back(k.channels % 2 == 0 ? onWhite(v, alpha) : uint8_t(v));
          }
        }
        const std::string path = dir / (std::string(k.name) + "-" + filterName + shape.name + ".png");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, k.type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
        if (chunked) png_set_compression_buffer_size(png, 100);  // a data chunk for every 100 bytes
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) png_write_row(png, &stored[size_t(y) * size_t(w) * size_t(k.channels)]);
        if (chunked) {
          png_text text{};
          text.compression = PNG_TEXT_COMPRESSION_NONE;
          text.key = const_cast<char*>("Comment");
          text.text = const_cast<char*>("after the data");
          png_set_text(png, info, &text, 1);
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        ASSERT_EQ(std::fclose(f), 0);
        for (PngRows rows : {PngRows::sse2, PngRows::single, PngRows::widest}) {
          ImageSource::detail::setPngRows(rows);
          const auto got = ImageSource::read(path, {});
          ASSERT_TRUE(got) << path;
          EXPECT_EQ(got->rgb, expected) << path << " rows undone " << int(rows);
        }
        written.emplace_back(path, std::move(expected));
      }
    }
  }
  // Read at once by several threads, each in an order of its own: the
  // memory kept between pictures serves one picture at a time.
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (size_t t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < written.size(); ++i) {
          const auto& [path, expected] = written[(i * (6 * t + 1) + t) % written.size()];
          const auto got = ImageSource::read(path, {});
          if (!got || got->rgb != expected) wrong += 1;
        }
    });
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  // An empty data chunk before the first, read on a thread that has read no picture before.
  const std::string plain = testenv::readFile(dir / "rgb-paeth.png");
  const size_t first = plain.find("IDAT");
  ASSERT_NE(first, std::string::npos);
  const char kEmptyData[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', '\x35', '\xaf', '\x06', '\x1e'};  // its CRC last
  testenv::writeFile(dir / "empty-first.png",
                     plain.substr(0, first - 4) + std::string(kEmptyData, sizeof kEmptyData) + plain.substr(first - 4));
  std::optional<Bitmap> emptyFirst;
  std::thread([&] { emptyFirst = ImageSource::read(dir / "empty-first.png", {}); }).join();
  const auto plainRead = ImageSource::read(dir / "rgb-paeth.png", {});
  ASSERT_TRUE(emptyFirst && plainRead);
  EXPECT_EQ(emptyFirst->rgb, plainRead->rgb);
  // A byte inside the first data chunk, changed.
  std::string bytes = testenv::readFile(dir / "rgb-paeth-chunked.png");
  const size_t data = bytes.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  bytes[data + 30] = char(bytes[data + 30] ^ 0x10);
  testenv::writeFile(dir / "damaged.png", bytes);
  ImageSource::Failure why{};
  EXPECT_FALSE(ImageSource::read(dir / "damaged.png", {}, &why));
  EXPECT_EQ(why, ImageSource::Failure::unreadable);
}

// A HEIC whose thumbnail (made of another picture, so that it shows which
// was read) is at least as large as the decode needs is read from the
// thumbnail; the primary image is read when the thumbnail is too small for
// the need, when the full size is asked for, and when the file has none.
TEST(ImageSource, HeicIsReadFromALargeEnoughThumbnail) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";
  testenv::TempDir dir;
  const Bitmap primary = scene(640, 480, 1), other = scene(640, 480, 2);
  ASSERT_TRUE(writeHeic(dir / "thumb160.heic", primary, 60, 160, &other));
  ASSERT_TRUE(writeHeic(dir / "thumb64.heic", primary, 60, 64, &other));
  ASSERT_TRUE(writeHeic(dir / "none.heic", primary, 60));
  // The encoder rounds the thumbnail's sides to even ones: 320 x 218, not
  // the 320 x 219.6 of the primary's shape.
  const Bitmap odd = scene(800, 549, 3), oddOther = scene(800, 549, 4);
  ASSERT_TRUE(writeHeic(dir / "even.heic", odd, 60, 320, &oddOther));
  struct Case {
    const char* file;
    ImageSource::Need need;
    int width, height;  // of the decode
    bool thumbnail;     // whether it shows the thumbnail's picture
  };
  const std::vector<Case> cases = {
      {"thumb160.heic", {96, 0}, 160, 120, true},   {"thumb160.heic", {0, 96}, 160, 120, true},
      {"thumb160.heic", {200, 0}, 214, 160, false}, {"thumb160.heic", {}, 640, 480, false},
      {"thumb64.heic", {96, 0}, 107, 80, false},    {"none.heic", {96, 0}, 107, 80, false},
      {"even.heic", {96, 0}, 107, 73, true},        {"even.heic", {400, 0}, 400, 275, false},
  };
  for (const Case& c : cases) {
    const bool isOdd = std::string(c.file) == "even.heic";
    const int sw = 160, sh = isOdd ? 109 : 120;
    const Bitmap small = ImageSource::resample(isOdd ? odd : primary, sw, sh);
    const Bitmap smallOther = ImageSource::resample(isOdd ? oddOther : other, sw, sh);
    const auto got = ImageSource::read(dir / c.file, c.need);
    ASSERT_TRUE(got) << c.file << " " << c.need.longSide << " " << c.need.shortSide;
    EXPECT_EQ(got->width, c.width) << c.file << " " << c.need.longSide << " " << c.need.shortSide;
    EXPECT_EQ(got->height, c.height) << c.file << " " << c.need.longSide << " " << c.need.shortSide;
    // The mean difference from each picture, at the thumbnail's size.
    const Bitmap seen = ImageSource::resample(*got, sw, sh);
    double fromPrimary = 0, fromOther = 0;
    for (size_t i = 0; i < seen.rgb.size(); ++i) {
      fromPrimary += std::abs(seen.rgb[i] - small.rgb[i]);
      fromOther += std::abs(seen.rgb[i] - smallOther.rgb[i]);
    }
    EXPECT_EQ(fromOther < fromPrimary, c.thumbnail) << c.file << " " << c.need.longSide << " " << c.need.shortSide;
  }
}

// The picture of a HEIC file as libheif's own HEVC decoder gives it, RGB,
// or nothing when libheif has no decoder of that name.
std::optional<Bitmap> libheifsOwn(const std::string& path) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  options->decoder_id = "libde265";
  std::optional<Bitmap> out;
  if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options).code ==
          heif_error_Ok) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    Bitmap b{heif_image_get_width(image, heif_channel_interleaved),
             heif_image_get_height(image, heif_channel_interleaved),
             {}};
    for (int y = 0; y < b.height; ++y)
      b.rgb.insert(b.rgb.end(), plane + size_t(y) * size_t(stride),
                   plane + size_t(y) * size_t(stride) + size_t(b.width) * 3);
    out = std::move(b);
  }
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_decoding_options_free(options);
  heif_context_free(ctx);
  return out;
}

// HEVC pictures are decoded by a decoder each thread keeps: a picture reads
// exactly as libheif's own decoder gives it, on a fresh thread and on one
// that decoded a picture of another size and a cut one just before.
TEST(ImageSource, HeicReadsAlikeOnAThreadThatDecodedOthers) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";
  testenv::TempDir dir;
  ASSERT_TRUE(writeHeic(dir / "a.heic", scene(640, 480, 1), 60));
  ASSERT_TRUE(writeHeic(dir / "b.heic", scene(320, 200, 2), 90));
  const std::string whole = bytesOf(dir / "a.heic");
  testenv::writeFile(dir / "cut.heic", whole.substr(0, whole.size() * 3 / 4));
  // Its coded picture (at the file's end) with its last half zeroed: whatever it decodes to, nothing of it stays.
  std::string damaged = whole;
  std::fill(damaged.end() - std::ptrdiff_t(whole.size() / 4), damaged.end(), '\0');
  testenv::writeFile(dir / "damaged.heic", damaged);
  auto readOn = [&](std::vector<std::string> names) {
    std::vector<std::optional<Bitmap>> got;
    std::thread([&] {
      for (const auto& name : names) got.push_back(ImageSource::read(dir / name, {}));
    }).join();
    return got;
  };
  const auto fresh = readOn({"a.heic"});
  const auto after = readOn({"b.heic", "cut.heic", "a.heic", "damaged.heic", "b.heic"});
  ASSERT_TRUE(fresh[0] && after[0] && after[2] && after[4]);
  EXPECT_FALSE(after[1]) << "cut short";
  EXPECT_EQ(after[2]->rgb, fresh[0]->rgb);
  EXPECT_EQ(after[4]->rgb, after[0]->rgb);
  EXPECT_EQ(after[0]->width, 320);
  const auto own = libheifsOwn(dir / "a.heic");
  if (!own) GTEST_SKIP() << "libheif has no decoder named libde265 to compare with";
  EXPECT_EQ(fresh[0]->width, own->width);
  EXPECT_EQ(fresh[0]->height, own->height);
  EXPECT_TRUE(fresh[0]->rgb == own->rgb) << "differs from libheif's own decode";
}

// A HEIC file as writeHeic() writes it (one picture, its coded data the
// only extent of its item and the file's last bytes) with that data made by
// `change` from the data there; the item's and the data box's lengths
// follow. Empty when the file is laid out otherwise.
std::string withPictureData(std::string heic, const std::function<std::string(const std::string&)>& change) {
  auto get = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && at + i < heic.size(); ++i) v = v << 8 | uint8_t(heic[at + i]);
    return v;
  };
  auto put = [&](size_t at, size_t n, uint64_t v) {
    for (size_t i = n; i-- > 0; v >>= 8) heic[at + i] = char(v & 0xff);
  };
  // The top boxes, and the boxes in "meta" (a full box): where each begins, by type.
  std::map<std::string, size_t> top, meta;
  for (size_t at = 0; at + 8 <= heic.size() && get(at, 4) >= 8; at += get(at, 4)) top[heic.substr(at + 4, 4)] = at;
  if (!top.count("meta") || !top.count("mdat")) return {};
  const size_t metaEnd = top["meta"] + get(top["meta"], 4);
  for (size_t at = top["meta"] + 12; at + 8 <= metaEnd && get(at, 4) >= 8; at += get(at, 4))
    meta[heic.substr(at + 4, 4)] = at;
  if (!meta.count("pitm") || !meta.count("iloc")) return {};
  const uint64_t primary = get(meta["pitm"] + 12, heic[meta["pitm"] + 8] == 0 ? 2 : 4);
  size_t at = meta["iloc"] + 8;
  const int version = heic[at];
  const size_t offsetSize = get(at + 4, 1) >> 4, lengthSize = get(at + 4, 1) & 15, baseSize = get(at + 5, 1) >> 4;
  const size_t indexSize = version == 1 || version == 2 ? get(at + 5, 1) & 15 : 0, idSize = version < 2 ? 2 : 4;
  const uint64_t items = get(at + 6, idSize);
  at += 6 + idSize;
  for (uint64_t i = 0; i < items; ++i) {
    const uint64_t id = get(at, idSize);
    at += idSize + (version == 1 || version == 2 ? 2 : 0) + 2;
    const uint64_t base = get(at, baseSize), extents = get(at + baseSize, 2);
    at += baseSize + 2;
    if (id == primary && extents == 1) {
      const size_t start = size_t(base + get(at + indexSize, offsetSize));
      const size_t length = size_t(get(at + indexSize + offsetSize, lengthSize));
      if (start + length != heic.size() || top["mdat"] >= start) return {};
      const std::string data = change(heic.substr(start, length));
      put(at + indexSize + offsetSize, lengthSize, data.size());
      put(top["mdat"], 4, get(top["mdat"], 4) - length + data.size());
      return heic.substr(0, start) + data;
    }
    at += extents * (indexSize + offsetSize + lengthSize);
  }
  return {};
}

// A NAL unit as a HEIC item's data holds it: after its length in 4 bytes.
std::string lengthFirst(const std::string& unit) {
  const auto n = uint32_t(unit.size());
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + unit;
}

// A picture the decoder stops in leaves nothing of it on the thread: here a
// parameter set it refuses stops it before the picture's slice, which a
// decoder kept without a reset would decode with the next file and give as
// that file's picture. A file whose picture is cut to its first three bytes,
// unreadable on a fresh thread, is so after it; a whole one reads alike.
TEST(ImageSource, AHeicDecoderLeavesNothingOfOneFileForTheNext) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";
  testenv::TempDir dir;
  ASSERT_TRUE(writeHeic(dir / "a.heic", scene(192, 128, 1), 60));
  ASSERT_TRUE(writeHeic(dir / "c.heic", scene(192, 128, 3), 60));
  // A sequence parameter set (type 33) of all ones: eight sublayers, one past the most there are.
  const std::string stopped = withPictureData(bytesOf(dir / "c.heic"), [](const std::string& d) {
    return lengthFirst(std::string("\x42\x01\xff\xff\xff\xff", 6)) + d;
  });
  const std::string cut =
      withPictureData(bytesOf(dir / "a.heic"), [](const std::string& d) { return lengthFirst(d.substr(4, 3)); });
  ASSERT_FALSE(stopped.empty() || cut.empty()) << "the layout writeHeic gives";
  testenv::writeFile(dir / "stopped.heic", stopped);
  testenv::writeFile(dir / "cut.heic", cut);
  std::optional<Bitmap> fresh;
  std::thread([&] {
    EXPECT_FALSE(ImageSource::read(dir / "cut.heic", {}));
    fresh = ImageSource::read(dir / "a.heic", {});
  }).join();
  ASSERT_TRUE(fresh);
  std::thread([&] {
    EXPECT_FALSE(ImageSource::read(dir / "stopped.heic", {}));
    EXPECT_FALSE(ImageSource::read(dir / "cut.heic", {})) << "gave the picture of the file before";
    EXPECT_FALSE(ImageSource::read(dir / "stopped.heic", {}));
    const auto after = ImageSource::read(dir / "a.heic", {});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->rgb == fresh->rgb);
  }).join();
}

// A picture whose coded data is damaged at its end may leave part of the
// picture undecoded, and what lies there would be whatever the thread's
// decoder or memory last held: the same file must get the same verdict, and
// if readable the same pixels, on a fresh thread and on one that decoded
// another picture of its size just before.
TEST(ImageSource, ADamagedHeicReadsAlikeWhateverItsThreadDecodedBefore) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";
  testenv::TempDir dir;
  ASSERT_TRUE(writeHeic(dir / "a.heic", scene(640, 480, 1), 60));
  ASSERT_TRUE(writeHeic(dir / "other.heic", scene(640, 480, 3), 60));
  const std::string whole = bytesOf(dir / "a.heic");
  auto zeroedEnd = [&](size_t part) {
    std::string d = whole;
    std::fill(d.end() - std::ptrdiff_t(whole.size() / part), d.end(), '\0');
    return d;
  };
  auto scrambledEnd = [&](size_t part) {
    std::string d = whole;
    for (size_t i = d.size() - whole.size() / part; i < d.size(); ++i) d[i] = char(d[i] ^ (i * 37 + 11));
    return d;
  };
  auto cut = [&](size_t part) {
    return withPictureData(whole,
                           [&](const std::string& d) { return lengthFirst(d.substr(4, (d.size() - 4) / part)); });
  };
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"last quarter zeroed", zeroedEnd(4)},
      {"last eighth zeroed", zeroedEnd(8)},
      {"last 64th zeroed", zeroedEnd(64)},
      {"last quarter scrambled", scrambledEnd(4)},
      {"last 64th scrambled", scrambledEnd(64)},
      {"cut to its half", cut(2)},
      {"cut to its quarter", cut(4)},
  };
  for (const auto& [name, bytes] : damaged) {
    ASSERT_FALSE(bytes.empty()) << name << ": the layout writeHeic gives";
    testenv::writeFile(dir / "damaged.heic", bytes);
    std::optional<Bitmap> fresh, after;
    std::thread([&] { fresh = ImageSource::read(dir / "damaged.heic", {}); }).join();
    std::thread([&] {
      ASSERT_TRUE(ImageSource::read(dir / "other.heic", {}));
      after = ImageSource::read(dir / "damaged.heic", {});
    }).join();
    EXPECT_EQ(fresh.has_value(), after.has_value()) << name;
    if (fresh && after) {
      EXPECT_TRUE(fresh->rgb == after->rgb) << name << ": pixels of the picture before";
    }
  }
}

// Stored turned with orientation 6, the picture comes back upright: landscape, red on top.
TEST(ImageSource, OrientedThumbnailIsUpright) {
  testenv::TempDir dir;
  const Bitmap upright = scene(640, 480, 5, true);
  const Bitmap stored = turnedLeft(upright);
  ASSERT_TRUE(writeJpeg(dir / "six.jpg", stored, 90, 6));
  ASSERT_TRUE(writeTiff(dir / "six.tif", stored, false, 6));
  ASSERT_TRUE(writeJpeg(dir / "plain.jpg", stored, 90));
  for (const char* name : {"six.jpg", "six.tif"}) {
    const auto thumb = ImageSource::thumbnail(dir / name, 320);
    ASSERT_TRUE(thumb) << name;
    EXPECT_EQ(thumb->width, 320) << name;
    EXPECT_EQ(thumb->height, 240) << name;
    EXPECT_GT(redShare(*thumb, 2), 0.95) << name;
    EXPECT_LT(redShare(*thumb, 237), 0.05) << name;
  }
  // Without the tag it stays as stored: red down the right side (turned left).
  const auto plain = ImageSource::thumbnail(dir / "plain.jpg", 320);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 240);
  EXPECT_EQ(plain->height, 320);
  EXPECT_LT(redShare(*plain, 2), 0.2);
}

TEST(ImageSource, ThumbnailsKeepToTheirSize) {
  testenv::TempDir dir;
  struct Case {
    int width, height, thumbWidth, thumbHeight;
  };
  for (const Case& c :
       std::vector<Case>{{640, 480, 320, 240}, {200, 100, 200, 100}, {1000, 3000, 107, 320}, {2600, 900, 320, 111}}) {
    const std::string path = dir / (std::to_string(c.width) + ".jpg");
    ASSERT_TRUE(writeJpeg(path, scene(c.width, c.height, 7), 85));
    const auto thumb = ImageSource::thumbnail(path, 320);
    ASSERT_TRUE(thumb) << c.width;
    EXPECT_EQ(thumb->width, c.thumbWidth) << c.width;
    EXPECT_EQ(thumb->height, c.thumbHeight) << c.width;
    // Shrunk by the decoder no further than the need allows.
    const auto small = ImageSource::read(path, {320, 0});
    ASSERT_TRUE(small);
    EXPECT_GE(std::max(small->width, small->height), std::min(320, std::max(c.width, c.height)));
  }
}

// Headers claiming 100,000 x 100,000 pixels, or a side of 2,000,000, are
// refused before anything of that size is allocated; so are truncated files, links and special files.
TEST(ImageSource, NothingFromWhatIsNoWholePicture) {
  testenv::TempDir dir;
  // A PNG of only a header: IHDR of 100,000 x 100,000 RGB, then an empty IDAT and IEND.
  auto chunk = [](std::string type, std::string data) {
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    uint32_t crc = ~0u;
    for (unsigned char ch : type + data) {
      crc ^= ch;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return be32(uint32_t(data.size())) + type + data + be32(~crc);
  };
  const std::string ihdr = std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00", 13);
  testenv::writeFile(dir / "huge.png",
                     "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", "") + chunk("IEND", ""));
  // One of 2,000,000 x 200, a side past libpng's own default limit.
  const std::string wide = std::string("\x00\x1e\x84\x80\x00\x00\x00\xc8\x08\x02\x00\x00\x00", 13);
  testenv::writeFile(dir / "wide.png",
                     "\x89PNG\r\n\x1a\n" + chunk("IHDR", wide) + chunk("IDAT", "") + chunk("IEND", ""));
  // A JPEG whose frame header says 60,000 x 60,000.
  ASSERT_TRUE(writeJpeg(dir / "small.jpg", scene(64, 64, 8), 80));
  std::string jpeg = bytesOf(dir / "small.jpg");
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\xea\x60\xea\x60");
  testenv::writeFile(dir / "huge.jpg", jpeg);
  // A TIFF of 100,000 x 100,000 with one short strip.
  {
    TIFF* t = TIFFOpen((dir / "huge.tif").c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 100000u);
    char strip[16] = {};
    TIFFWriteRawStrip(t, 0, strip, sizeof strip);
    TIFFClose(t);
  }
  for (const char* name : {"huge.png", "wide.png", "huge.jpg", "huge.tif"}) {
    largestRequest = 0;
    ImageSource::Failure why = ImageSource::Failure::unreadable;
    EXPECT_FALSE(ImageSource::read(dir / name, {0, 32}, &why)) << name;
    EXPECT_EQ(why, ImageSource::Failure::refused) << name;
    EXPECT_FALSE(FeaturePrint::of(dir / name)) << name;
    EXPECT_LT(largestRequest.load(), size_t(16) << 20) << name;
  }

  // Each format cut short, also just before its end.
  const Bitmap pic = scene(320, 240, 9);
  ASSERT_TRUE(writeJpeg(dir / "whole.jpg", pic, 90));
  ASSERT_TRUE(writePng(dir / "whole.png", pic));
  ASSERT_TRUE(writePng(dir / "whole-interlaced.png", pic, true));
  ASSERT_TRUE(writeTiff(dir / "whole.tif", pic));
  const bool heic = writeHeic(dir / "whole.heic", pic, 60);
  for (const char* name : {"whole.jpg", "whole.png", "whole-interlaced.png", "whole.tif", "whole.heic"}) {
    if (std::string(name) == "whole.heic" && !heic) continue;
    const std::string bytes = bytesOf(dir / name);
    ASSERT_TRUE(ImageSource::read(dir / name, {})) << name;
    for (size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, bytes.size() - 2}) {
      testenv::writeFile(dir / "cut", bytes.substr(0, keep));
      ImageSource::Failure why = ImageSource::Failure::refused;
      EXPECT_FALSE(ImageSource::read(dir / "cut", {}, &why)) << name << " cut to " << keep;
      EXPECT_EQ(why, ImageSource::Failure::unreadable) << name << " cut to " << keep;
    }
  }

  // Only regular files are read: not through a link, not a pipe (which would block), not a folder.
  std::filesystem::create_symlink(dir / "whole.jpg", dir / "link.jpg");
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.jpg");
  testenv::writeFile(dir / "text.jpg", std::string(30'000, 'x'));
  testenv::writeFile(dir / "empty.png", "");
  using ImageSource::Failure;
  const std::pair<const char*, Failure> others[] = {
      {"link.jpg", Failure::unreadable},    {"pipe.jpg", Failure::unreadable},  {"folder.jpg", Failure::unreadable},
      {"missing.jpg", Failure::unreadable}, {"text.jpg", Failure::notAPicture}, {"empty.png", Failure::notAPicture}};
  for (const auto& [name, reason] : others) {
    Failure why = Failure::refused;
    EXPECT_FALSE(ImageSource::read(dir / name, {}, &why)) << name;
    EXPECT_EQ(why, reason) << name;
    EXPECT_FALSE(ImageSource::thumbnail(dir / name, 320)) << name;
  }
}

// A JPEG is read in pieces: markers it skips (two of 64 kB ahead of the
// frame) and entropy-coded data of many pieces decode as a small file does,
// whole and scaled, from the file or from memory, and the file cut short
// anywhere past the first piece gives nothing.
TEST(ImageSource, JpegsLongerThanOneReadDecodeWhole) {
  testenv::TempDir dir;
  Bitmap grainy = scene(1024, 768, 5);
  uint32_t noise = 1;
  for (uint8_t& v : grainy.rgb) {
    noise = noise * 1103515245u + 12345u;
    v = uint8_t(std::clamp(int(v) + int(noise >> 28) - 8, 0, 255));
  }
  ASSERT_TRUE(writeJpeg(dir / "plain.jpg", grainy, 95));
  const std::string plain = bytesOf(dir / "plain.jpg");
  std::string padding = "\xff\xe2\xff\xff" + std::string(65533, 'p');
  const std::string padded = plain.substr(0, 2) + padding + padding + plain.substr(2);
  testenv::writeFile(dir / "padded.jpg", padded);
  ASSERT_GT(plain.size(), size_t(200'000)) << "the data itself spans several reads";
  for (ImageSource::Need need : {ImageSource::Need{}, ImageSource::Need{96, 0}}) {
    const auto a = ImageSource::read(dir / "plain.jpg", need), b = ImageSource::read(dir / "padded.jpg", need);
    ASSERT_TRUE(a && b) << need.longSide;
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->rgb, b->rgb) << need.longSide;
    const auto inMemory = ImageSource::decode({reinterpret_cast<const uint8_t*>(padded.data()), padded.size()},
                                              ImageSource::Format::jpeg, need);
    ASSERT_TRUE(inMemory) << need.longSide;
    EXPECT_EQ(inMemory->rgb, a->rgb) << need.longSide;
  }
  for (size_t keep : {size_t(70'000), size_t(140'000), padded.size() / 2, padded.size() - 2}) {
    testenv::writeFile(dir / "cut.jpg", padded.substr(0, keep));
    ImageSource::Failure why = ImageSource::Failure::refused;
    EXPECT_FALSE(ImageSource::read(dir / "cut.jpg", {96, 0}, &why)) << keep;
    EXPECT_EQ(why, ImageSource::Failure::unreadable) << keep;
  }
}

// A JPEG that libjpeg reads at a scale the need keeps as it is comes back
// as libjpeg gives it, inks and all, read after read: its rows are decoded
// straight into the picture.
TEST(ImageSource, JpegKeptAtItsScaleIsLibjpegs) {
  testenv::TempDir dir;
  const Bitmap picture = scene(333, 251, 31);
  ASSERT_TRUE(writeJpeg(dir / "ycc.jpg", picture, 90));
  ASSERT_TRUE(writeJpeg(dir / "inks.jpg", picture, 90, 1, true));
  for (const char* name : {"ycc.jpg", "inks.jpg"}) {
    const std::string bytes = bytesOf(dir / name);
    for (unsigned denominator : {1u, 2u, 4u}) {
      const Bitmap theirs = libjpegScaled(bytes, denominator);
      const ImageSource::Need need{int(333 / denominator), 0};
      for (int round = 0; round < 2; ++round) {
        const auto ours = ImageSource::read(dir / name, need);
        ASSERT_TRUE(ours) << name << " at 1/" << denominator;
        ASSERT_EQ(ours->width, theirs.width) << name << " at 1/" << denominator;
        ASSERT_EQ(ours->height, theirs.height) << name << " at 1/" << denominator;
        EXPECT_EQ(ours->rgb, theirs.rgb) << name << " at 1/" << denominator;
      }
      testenv::writeFile(dir / "cut.jpg", bytes.substr(0, bytes.size() * 2 / 3));
      EXPECT_FALSE(ImageSource::read(dir / "cut.jpg", need)) << name << " at 1/" << denominator;
    }
  }
}

// A scan's end hands back the read buffer of its own thread at once and a
// worker's as the worker ends: the chunk they share goes with the last.
// Checked in a fresh process, where no other thread holds a buffer: a page
// that msync() finds unmapped was handed back.
TEST(ImageSource, ScanEndHandsBackTheReadBuffers) {
  testenv::inFreshProcess([](const testenv::Check& check) {
    testenv::TempDir dir;
    check(writeJpeg(dir / "large.jpg", scene(1024, 768, 3), 90), "the photo is written");
    const auto first = ImageSource::read(dir / "large.jpg", {96, 0});
    check(first.has_value(), "the photo is read");
    uint8_t* const own = ImageSource::detail::Input::buffer();
    std::promise<uint8_t*> read;
    std::promise<void> scanEnded;
    std::thread worker([&] {
      check(ImageSource::read(dir / "large.jpg", {96, 0}).has_value(), "a worker reads it too");
      read.set_value(ImageSource::detail::Input::buffer());
      scanEnded.get_future().wait();
    });
    uint8_t* const theirs = read.get_future().get();
    check(own && theirs && own != theirs, "each thread has its own buffer");
    ImageSource::letGo();
    check(testenv::pageMapped(theirs), "a worker's buffer stays while the worker runs");
    scanEnded.set_value();
    worker.join();
    check(!testenv::pageMapped(own) && !testenv::pageMapped(theirs),
          "the chunk of both buffers goes as the worker ends");
    const auto again = ImageSource::read(dir / "large.jpg", {96, 0});
    check(again && first && again->rgb == first->rgb, "a read after the scan's end takes a buffer again");
  });
}

// HEIF files of a few kilobytes that declare costly decodes: a one-tile grid
// declared 16,000 x 16,000 in its "ispe" and one declared 26,482 x 25,188 in
// its grid data only, and grids of 40 x 40 and 50 x 50 tiles that all name one
// coded 64 x 64 picture. Each is refused before decoding, without a large
// allocation; the grid they were made from still decodes.
TEST(ImageSource, HeifDeclaringCostlyDecodesIsRefused) {
  const std::string heif = VANTORO_FIXTURES "/Platform/heif/";
  ASSERT_TRUE(ImageSource::read(heif + "grid.heic", {})) << "the one-tile grid";
  for (const char* name : {"huge-grid.heic", "huge-grid-data.heic", "tiles-1600.heic", "tiles-2500.heic"}) {
    largestRequest = 0;
    ImageSource::Failure why = ImageSource::Failure::unreadable;
    EXPECT_FALSE(ImageSource::read(heif + name, {0, 32}, &why)) << name;
    EXPECT_EQ(why, ImageSource::Failure::refused) << name;
    EXPECT_FALSE(FeaturePrint::of(heif + name)) << name;
    EXPECT_LT(largestRequest.load(), size_t(16) << 20) << name;
  }
}

using hostile::sequenceParameters;

// The decoder works on the picture the sequence parameter set codes, not the
// size "ispe" states: a one-tile grid whose tile's configuration codes
// 8192 x 8192 (once 16 s and 400 MB for a 16 kB file that said 64 x 64) is
// refused, also when its parameters carry a sub-layer; one that codes the
// tile's own size is not. A file of HEIF's general brand holding an AV1
// picture, whose coded size nothing here reads (21 s and 450 MB when its
// 8192 x 8192 said 64 x 64), is unreadable.
TEST(ImageSource, HeifCodingMoreThanItStatesIsRefused) {
  testenv::TempDir dir;
  const std::string grid = bytesOf(VANTORO_FIXTURES "/Platform/heif/grid.heic");
  // The sequence parameter set among the configuration's NAL units.
  size_t at = grid.find("hvcC");
  ASSERT_NE(at, std::string::npos);
  const auto u8 = [&](size_t i) { return size_t(uint8_t(grid[i])); };
  size_t sps = 0, length = 0;
  at += 4 + 23;
  for (size_t arrays = u8(at - 1); arrays > 0 && !sps; --arrays) {
    const bool isSps = (u8(at) & 0x3f) == 33;
    size_t count = u8(at + 1) << 8 | u8(at + 2);
    for (at += 3; count > 0; --count, at += 2 + length) {
      length = u8(at) << 8 | u8(at + 1);
      if (isSps) {
        sps = at + 2;
        break;
      }
    }
  }
  ASSERT_GT(sps, 0u);
  const struct {
    uint32_t side;
    int subLayers;
    bool refused;
  } cases[] = {{8192, 0, true}, {8192, 1, true}, {64, 1, false}};
  for (const auto& c : cases) {
    std::string file = grid;
    file.replace(sps, length, sequenceParameters(length, c.side, c.side, c.subLayers));
    testenv::writeFile(dir / "coded.heic", file);
    largestRequest = 0;
    ImageSource::Failure why = ImageSource::Failure::unreadable;
    (void)ImageSource::read(dir / "coded.heic", {0, 32}, &why);
    EXPECT_EQ(why == ImageSource::Failure::refused, c.refused) << c.side << " with " << c.subLayers << " sub-layers";
    EXPECT_LT(largestRequest.load(), size_t(16) << 20);
  }

  if (!writeHeic(dir / "av1.heic", scene(64, 48, 7), 50, 0, nullptr, heif_compression_AV1))
    GTEST_SKIP() << "libheif has no AV1 encoder here";
  std::string av1 = bytesOf(dir / "av1.heic");
  ASSERT_EQ(av1.substr(4, 8), "ftypavif");
  av1.replace(8, 4, "mif1");
  testenv::writeFile(dir / "av1.heic", av1);
  ImageSource::Failure why = ImageSource::Failure::refused;
  EXPECT_FALSE(ImageSource::read(dir / "av1.heic", {0, 32}, &why));
  EXPECT_EQ(why, ImageSource::Failure::unreadable);
}

// Files that declare more work than their size carries: pictures of flat
// colour (a few kilobytes for tens of megapixels), progressive JPEGs of
// hundreds of scans or of scans passing over the picture again and again,
// and a HEIF grid whose 1,600 references each name a large picture. Each is
// refused before its decode, without a large allocation; files of the same
// kinds within their bounds (any file up to 16 megapixels) still decode.
TEST(ImageSource, FilesDeclaringMoreWorkThanTheirSizeAreRefused) {
  testenv::TempDir dir;
  const struct {
    const char* name;
    std::function<bool(const std::string&)> write;
    bool decodes;
    bool fromItsDc = false;  // read at 1/8 from its DC scans: no allocation of its coefficients
    ImageSource::Need need{0, 32};
  } cases[] = {
      {"flat.jpg", [](const std::string& p) { return writeFlatJpeg(p, 6000, 4000, false); }, false},
      {"flat-progressive.jpg", [](const std::string& p) { return writeFlatJpeg(p, 4800, 4000, true); }, false},
      {"scans-316.jpg", [](const std::string& p) { return writeFlatJpeg(p, 512, 512, true, manyScans(4)); }, false},
      // 64 scans, each over 4 megapixels: more than 16 passes over the largest picture allowed.
      {"scans-64.jpg", [](const std::string& p) { return writeFlatJpeg(p, 2048, 2048, true, manyScans(0)); }, false},
      {"flat.png", [](const std::string& p) { return writeFlatPng(p, 5000, 4000, false, false); }, false},
      {"flat-rgba16-interlaced.png", [](const std::string& p) { return writeFlatPng(p, 4500, 4000, true, true); },
       false},
      {"flat.tif", [](const std::string& p) { return writeFlatTiff(p, 5000, 4000); }, false},
      // Within the pixel bound, in one strip that libtiff would decode again
      // for every band of rows: more RGBA than a band of a small file holds.
      {"one-strip.tif", [](const std::string& p) { return writeFlatTiff(p, 3000, 3000, 3000); }, false},
      // 64 x 64 pixels in a tile of 4096 x 4096, decoded whole.
      {"large-tile.tif", [](const std::string& p) { return writeOneTileTiff(p, 64, 4096); }, false},
      {"small-tile.tif", [](const std::string& p) { return writeOneTileTiff(p, 64, 256); }, true},
      // Within the least bound, however flat.
      {"within.jpg", [](const std::string& p) { return writeFlatJpeg(p, 3000, 3000, false); }, true},
      {"within-progressive.jpg", [](const std::string& p) { return writeFlatJpeg(p, 2048, 2048, true); }, true},
      // Eleven DC scans over 16 megapixels, arithmetic coded in a few hundred
      // bytes, decode each block anew: as many passes over the picture as
      // allowed in grey, three times as many in colour.
      {"dc-refinements-grey.jpg",
       [](const std::string& p) { return writeFlatJpeg(p, 4000, 4000, true, dcRefinements(1), false, true); }, true,
       true},
      {"dc-refinements-colour.jpg",
       [](const std::string& p) { return writeFlatJpeg(p, 4000, 4000, true, dcRefinements(3), true, true); }, false},
      // Progressive with full chroma at 12 megapixels: 74 MB of coefficients,
      // more than any small file may ask, which a file as compressible as
      // the most compressible photo carries (about 270 bytes of them a byte)
      // and a file of large tiles does not, when libjpeg keeps them (a read
      // at full size); read at 1/8, from the DC scans, both cost their size.
      {"tiles-progressive.jpg", [](const std::string& p) { return writeTiledJpeg(p, 3500, 3500, 32); }, true, true},
      {"tiles-progressive-arithmetic.jpg", [](const std::string& p) { return writeTiledJpeg(p, 3500, 3500, 32, true); },
       true, true},
      {"large-tiles-progressive.jpg",
       [](const std::string& p) { return writeTiledJpeg(p, 3500, 3500, 256); },
       false,
       false,
       {}},
      {"large-tiles-progressive-eighth.jpg", [](const std::string& p) { return writeTiledJpeg(p, 3500, 3500, 256); },
       true, true},
      {"within.png", [](const std::string& p) { return writeFlatPng(p, 2000, 2000, false, true); }, true},
      // Padded to 830 kB, inside the bound of pixels a byte: 52 megapixels
      // of RGB (once 1.6 s for a print and a thumbnail), but not 25; of
      // 16-bit RGBA, 8 megapixels, as any file may hold, but not 16.
      {"padded.png", [](const std::string& p) { return writeFlatPng(p, 7200, 7200, false, false, 830'000); }, false},
      {"padded-within.png", [](const std::string& p) { return writeFlatPng(p, 5000, 5000, false, false, 830'000); },
       true},
      {"rgba16-interlaced.png", [](const std::string& p) { return writeFlatPng(p, 4000, 4000, true, true); }, false},
      {"rgba16-interlaced-within.png", [](const std::string& p) { return writeFlatPng(p, 4000, 2000, true, true); },
       true},
      {"within.tif", [](const std::string& p) { return writeFlatTiff(p, 3000, 3000); }, true},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    ASSERT_TRUE(c.write(path)) << c.name;
    ASSERT_LT(std::filesystem::file_size(path), 1u << 20) << c.name;
    largestRequest = 0;
    ImageSource::Failure why = ImageSource::Failure::unreadable;
    const auto decoded = ImageSource::read(path, c.need, &why);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    if (c.fromItsDc) {
      EXPECT_LT(largestRequest.load(), size_t(4) << 20) << c.name;
    }
    if (!c.decodes) {
      EXPECT_EQ(why, ImageSource::Failure::refused) << c.name;
      EXPECT_LT(largestRequest.load(), size_t(16) << 20) << c.name;
    }
  }

  // The 40 x 40 grid of one 64 x 64 tile, padded so that its size allows
  // its 1,600 references, each reference now naming a picture of 512 x 240.
  std::string grid = bytesOf(VANTORO_FIXTURES "/Platform/heif/tiles-1600.heic");
  const std::string tileSize("ispe\0\0\0\0\0\0\0\x40\0\0\0\x40", 16);
  const size_t at = grid.find(tileSize);
  ASSERT_NE(at, std::string::npos);
  grid.replace(at + 8, 8, std::string("\0\0\x02\0\0\0\0\xf0", 8));
  const size_t pad = 1600 * 256 - grid.size();
  grid +=
      std::string{char(pad >> 24), char(pad >> 16), char(pad >> 8), char(pad)} + "free" + std::string(pad - 8, '\0');
  testenv::writeFile(dir / "references.heic", grid);
  largestRequest = 0;
  ImageSource::Failure why = ImageSource::Failure::unreadable;
  EXPECT_FALSE(ImageSource::read(dir / "references.heic", {0, 32}, &why));
  EXPECT_EQ(why, ImageSource::Failure::refused);
  EXPECT_LT(largestRequest.load(), size_t(16) << 20);
}

namespace {

// What a file of the table below should give.
enum class Gives { picture, refused, unreadable };

struct Shape {
  const char* name;
  std::function<bool(const std::string&)> write;  // false: no encoder here for it
  Gives gives;
  int64_t mostHeld = 16 << 20;            // bytes held above those before, at most
  uint64_t mostAllocations = UINT64_MAX;  // allocations made, at most
  int width = 0;                          // of the picture given, when said
};

// Reads each shape's file as Similar Photos does and checks what it gives
// and what the read held; `skipped` gets the names of shapes with no encoder here.
void readShapes(const std::vector<Shape>& shapes, const std::string& dir, std::vector<std::string>& skipped) {
  for (const Shape& c : shapes) {
    const std::string path = dir + "/" + c.name;
    if (!c.write(path)) {
      skipped.push_back(c.name);
      continue;
    }
    ImageSource::Failure why = ImageSource::Failure::notAPicture;
    allocations = 0;
    const HeldAbove held;
    const auto picture = ImageSource::read(path, {0, 32}, &why);
    const int64_t most = held.most();
    const uint64_t made = allocations.load();
    ImageSource::letGo();
    switch (c.gives) {
      case Gives::picture:
        EXPECT_TRUE(picture) << c.name << " gave nothing: " << int(why);
        if (picture && c.width) {
          EXPECT_EQ(picture->width, c.width) << c.name;
        }
        break;
      case Gives::refused:
        EXPECT_FALSE(picture) << c.name;
        EXPECT_EQ(why, ImageSource::Failure::refused) << c.name;
        break;
      case Gives::unreadable:
        EXPECT_FALSE(picture) << c.name;
        EXPECT_EQ(why, ImageSource::Failure::unreadable) << c.name;
        break;
    }
    EXPECT_LT(most, c.mostHeld) << c.name;
    EXPECT_LE(made, c.mostAllocations) << c.name;
  }
}

// A JPEG-compressed TIFF as a scanner writes it: YCbCr, strips of 16 rows.
bool writeJpegTiff(const std::string& path, const Bitmap& b) {
  TIFF* t = openTiff(path, b.width, b.height, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = true;
  for (int y = 0; y < b.height; ++y)
    ok &= TIFFWriteScanline(t, const_cast<uint8_t*>(&b.rgb[size_t(y) * size_t(b.width) * 3]), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

// A JPEG of `b` whose EXIF block, saying `orientation`, comes after an
// application block of another kind.
bool writeJpegExifAfterOthers(const std::string& path, const Bitmap& b, int orientation) {
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
  const auto e = exif(orientation);
  std::vector<uint8_t> row(size_t(b.width) * 3);
  return jpegFile(
      path, b.width, b.height, 3, JCS_RGB, [](jpeg_compress_struct&) {},
      [&](jpeg_compress_struct& c) {
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.data()), unsigned(xmp.size()));
        jpeg_write_marker(&c, JPEG_APP0 + 1, e.data(), unsigned(e.size()));
      },
      [&](int y) {
        std::copy_n(&b.rgb[size_t(y) * size_t(b.width) * 3], size_t(b.width) * 3, row.begin());
        return row.data();
      });
}

}  // namespace

// Files whose chunks, tags, boxes or markers declare far more than they
// carry, as a hostile file would, each beside one of the same kind within
// its bounds. Every count is kept to its cap (PNG chunks; TIFF tags, their
// data and strips; HEIF properties, items and references) and refuses once
// past it; what no reader needs (text inflating to megabytes, application
// markers) is passed over and never held; the size a decoder is given comes
// from whatever parameters reach it. Each was once read at a cost of
// seconds or hundreds of megabytes for a file under a megabyte.
TEST(ImageSource, HostileShapesCostNoMoreThanTheirSize) {
  testenv::TempDir dir;
  const std::string heif = VANTORO_FIXTURES "/Platform/heif/";
  // The 64 x 64 tile of the one-tile grid, and the same coding 8192 x 8192.
  const hostile::Coded tile = hostile::codedOf(hostile::bytesOf(heif + "grid.heic"), "hvcC");
  ASSERT_FALSE(tile.configuration.empty());
  ASSERT_FALSE(tile.data.empty());
  const hostile::Coded large{hostile::codingSize(tile.configuration, 8192, 8192, false), tile.data};
  const auto heifFile = [](const std::string& bytes) {
    return [bytes](const std::string& p) { return !bytes.empty() && hostile::save(p, bytes); };
  };
  const auto jpegStrips = [](int width, int rows, int scans, bool shared) {
    return [=](const std::string& p) {
      return hostile::writeJpegOfScans(p + ".jpg", width, rows, scans) &&
             hostile::writeTiffOfJpegStrips(p, hostile::bytesOf(p + ".jpg"), width, rows, 8, shared);
    };
  };
  const std::vector<Shape> shapes = {
      // Four text chunks, each inflating to 7.9 MB (once 6 s and 936 MB for 120 of them).
      {"text-ztxt.png", [](const std::string& p) { return hostile::writePngWithText(p, 64, 64, "zTXt", 4, 7'900'000); },
       Gives::picture, 4 << 20},
      {"text-itxt.png", [](const std::string& p) { return hostile::writePngWithText(p, 64, 64, "iTXt", 4, 7'900'000); },
       Gives::picture, 4 << 20},
      {"chunks.png", [](const std::string& p) { return hostile::writePngWithChunks(p, 1'100); }, Gives::refused},
      {"chunks-within.png", [](const std::string& p) { return hostile::writePngWithChunks(p, 900); }, Gives::picture},
      // 200 tags each naming the same 100 kB as their data; 1,500 tags of their own values.
      {"tags.tif", [](const std::string& p) { return hostile::writeTiffWithTags(p, 200, 100'000); }, Gives::refused},
      {"many-tags.tif", [](const std::string& p) { return hostile::writeTiffWithTags(p, 1'500, 4); }, Gives::refused},
      {"tags-within.tif", [](const std::string& p) { return hostile::writeTiffWithTags(p, 50, 4); }, Gives::picture},
      // Eight strips sharing one JPEG of 98 scans; eight of their own whose
      // scans pass over 4 megapixels 98 times; eight of 10 scans.
      {"jpeg-strips-shared.tif", jpegStrips(512, 64, 98, true), Gives::refused},
      {"jpeg-strips-scans.tif", jpegStrips(2048, 256, 98, false), Gives::refused},
      {"jpeg-strips-within.tif", jpegStrips(512, 64, 10, false), Gives::picture},
      {"jpeg.tif", [](const std::string& p) { return writeJpegTiff(p, scene(320, 240, 4)); }, Gives::picture},
      // 16 x 20,000 pixels, a row to a strip: 16 pixels a strip. 300 x
      // 16,000, a row to a strip, is read a band of strips at a call, not a
      // call (and a buffer) for each strip.
      {"tall.tif", [](const std::string& p) { return writeFlatTiff(p, 16, 20'000, 1); }, Gives::refused},
      {"rows.tif", [](const std::string& p) { return writeFlatTiff(p, 300, 16'000, 1); }, Gives::picture, 16 << 20,
       2'000},
      // 128 application blocks of 64 kB before a small picture (a file of 8 MB).
      {"markers.jpg", [](const std::string& p) { return hostile::writeJpegWithMarkers(p, 128); }, Gives::picture,
       2 << 20},
      {"exif-after-others.jpg",
       [](const std::string& p) { return writeJpegExifAfterOthers(p, turnedLeft(scene(64, 48, 2)), 6); },
       Gives::picture, 16 << 20, UINT64_MAX, 64},
      // A grid's "dimg" whose size says 8, its 1,600 references read on by libheif.
      {"lying-references.heic", heifFile(hostile::withLyingReferences(hostile::bytesOf(heif + "tiles-1600.heic"))),
       Gives::unreadable},
      // A picture coded 8192 x 8192 said to be 64 x 64: its configuration
      // after 2,048 other properties; a configuration of 70 kB; its
      // parameter sets in its data, after a configuration coding 64 x 64.
      {"filler-properties.heic", heifFile(hostile::heifAfterFillerProperties(large, 2048)), Gives::refused},
      {"filler-properties-within.heic", heifFile(hostile::heifAfterFillerProperties(tile, 100)), Gives::picture},
      {"large-configuration.heic", heifFile(hostile::heifWithLargeConfiguration(large, 70'000)), Gives::refused},
      {"coding-in-data.heic", heifFile(hostile::heifCodingSizeInData(tile, 8192, 8192)), Gives::refused},
      {"coding-in-data-within.heic", heifFile(hostile::heifCodingSizeInData(tile)), Gives::picture},
      // A picture that is no IDR picture: it follows 8 pictures, each made
      // up at its size, 3968 x 3968 (once 280 MB for 4 kB); one of 256 x 256.
      {"inter-picture.heic", heifFile(hostile::bytesOf(heif + "inter-picture.heic")), Gives::refused},
      {"inter-picture-small.heic", heifFile(hostile::bytesOf(heif + "inter-picture-small.heic")), Gives::picture},
      // An AV1 picture of HEIF's general brand after 2,048 items that are not there.
      {"filler-items.heic",
       [&](const std::string& p) {
         if (!writeHeic(p + ".avif", scene(64, 48, 7), 50, 0, nullptr, heif_compression_AV1)) return false;
         return hostile::save(
             p, hostile::av1AfterFillerItems(hostile::codedOf(hostile::bytesOf(p + ".avif"), "av1C"), 2048));
       },
       Gives::refused},
  };
  std::vector<std::string> skipped;
  readShapes(shapes, dir.path(), skipped);
  for (const std::string& name : skipped) std::printf("%s: no encoder for it here\n", name.c_str());
}

// A file's bounds count what it holds: a picture at the start of a file
// that is otherwise a hole of a gigabyte declares no more than its own
// bytes allow (each was once read as a gigabyte's file may be).
TEST(ImageSource, SparseFilesDeclareOnlyWhatTheyHold) {
  testenv::TempDir dir;
  const auto holed = [](std::function<bool(const std::string&)> write) {
    return [write](const std::string& p) {
      if (!write(p) || ::truncate(p.c_str(), off_t(1) << 30) != 0) return false;
      struct stat st;
      return ::stat(p.c_str(), &st) == 0 && st.st_blocks * 512 < st.st_size;
    };
  };
  const std::string tiles = VANTORO_FIXTURES "/Platform/heif/tiles-1600.heic";
  const std::vector<Shape> shapes = {
      {"flat.jpg", holed([](const std::string& p) { return writeFlatJpeg(p, 6000, 4000, false); }), Gives::refused},
      {"flat.png", holed([](const std::string& p) { return writeFlatPng(p, 5000, 4000, false, false); }),
       Gives::refused},
      {"flat.tif", holed([](const std::string& p) { return writeFlatTiff(p, 5000, 4000); }), Gives::refused},
      {"tiles-1600.heic", holed([&](const std::string& p) { return hostile::save(p, hostile::bytesOf(tiles)); }),
       Gives::refused},
      {"photo.jpg", holed([](const std::string& p) { return writeJpeg(p, scene(320, 240, 3), 90); }), Gives::picture},
  };
  std::vector<std::string> skipped;
  readShapes(shapes, dir.path(), skipped);
  if (!skipped.empty()) GTEST_SKIP() << "the temporary folder's file system keeps no holes";
}

// A sequential JPEG asked for softly at 1/4, its components all of full
// size, is read by our own reader from each block's lowest frequencies:
// libjpeg's 1/4 but for a few levels (greys, colour, inks, restarts, a scan
// of each component, sparse and dense blocks), cut short unreadable; its
// print is that of libjpeg's read. Subsampled chroma, progressive and
// arithmetic files, and a read not asked to be soft, are libjpeg's exactly.
TEST(ImageSource, SoftJpegAtAQuarterIsNearLibjpegs) {
  testenv::TempDir dir;
  const struct {
    const char* name;
    J_COLOR_SPACE space;
    int h, v, restart;
    JpegScans scans;
    bool ours;
    int quality = 90;
    bool arithmetic = false;
  } cases[] = {
      {"grey", JCS_GRAYSCALE, 1, 1, 0, JpegScans::sequential, true},
      {"full-chroma", JCS_YCbCr, 1, 1, 0, JpegScans::sequential, true},
      {"full-chroma-restarts", JCS_YCbCr, 1, 1, 3, JpegScans::sequential, true},
      {"rgb", JCS_RGB, 1, 1, 0, JpegScans::sequential, true},
      {"ycck-restart-each-mcu", JCS_YCCK, 1, 1, 1, JpegScans::sequential, true},
      {"scan-each-component", JCS_YCbCr, 1, 1, 5, JpegScans::sequentialApart, true},
      {"sparse", JCS_YCbCr, 1, 1, 0, JpegScans::sequential, true, 20},
      {"dense", JCS_YCbCr, 1, 1, 0, JpegScans::sequentialOwnTables, true, 100},
      {"quarter-chroma", JCS_YCbCr, 2, 2, 0, JpegScans::sequential, false},
      {"half-across", JCS_YCbCr, 2, 1, 0, JpegScans::sequential, false},
      {"progressive", JCS_YCbCr, 1, 1, 0, JpegScans::progressive, false},
      {"arithmetic", JCS_YCbCr, 1, 1, 0, JpegScans::sequential, false, 90, true},
  };
  uint32_t seed = 60;
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".jpg");
    ASSERT_TRUE(writeProgressiveJpeg(path, scene(333, 251, ++seed), c.space, c.h, c.v, c.restart, c.quality,
                                     c.arithmetic, 0x10, c.scans))
        << c.name;
    const std::string bytes = bytesOf(path);
    const Bitmap theirs = libjpegScaled(bytes, 4);
    const ImageSource::Need soft{333 / 4, 0, true}, exact{333 / 4, 0};
    const auto ours = ImageSource::read(path, soft), plain = ImageSource::read(path, exact);
    ASSERT_TRUE(ours && plain) << c.name;
    ASSERT_EQ(ours->width, theirs.width) << c.name;
    ASSERT_EQ(ours->height, theirs.height) << c.name;
    EXPECT_EQ(plain->rgb, theirs.rgb) << c.name;
    if (!c.ours) {
      EXPECT_EQ(ours->rgb, theirs.rgb) << c.name;
      continue;
    }
    double total = 0;
    for (size_t i = 0; i < ours->rgb.size(); ++i) total += std::abs(int(ours->rgb[i]) - int(theirs.rgb[i]));
    const double mean = total / double(ours->rgb.size());
    EXPECT_GT(mean, 0) << c.name << ": read by libjpeg, not softly";
    EXPECT_LT(mean, 2) << c.name;
    for (size_t keep : {bytes.size() / 3, bytes.size() - 2}) {
      testenv::writeFile(dir / "cut.jpg", bytes.substr(0, keep));
      ImageSource::Failure why = ImageSource::Failure::refused;
      EXPECT_FALSE(ImageSource::read(dir / "cut.jpg", soft, &why)) << c.name << " cut to " << keep;
      EXPECT_EQ(why, ImageSource::Failure::unreadable) << c.name << " cut to " << keep;
    }
  }

  // A photo the print reads at 1/4 prints as libjpeg's read of it does.
  const Bitmap photo = scene(600, 450, 70);
  const std::string path = dir / "photo.jpg";
  ASSERT_TRUE(writeProgressiveJpeg(path, photo, JCS_YCbCr, 1, 1, 0, 92, false, 0x10, JpegScans::sequential));
  const auto softly = FeaturePrint::of(path);
  const auto exactly = ImageSource::read(path, {96, 0});
  ASSERT_TRUE(softly && exactly);
  EXPECT_LT(*FeaturePrint::distance(*softly, FeaturePrint::of(*exactly)), 0.05f);
}

// A JPEG read at 1/8 scale by our own reader gives libjpeg's own 1/8
// pixels. A progressive one, from its DC scans alone: exactly where each
// block makes its pixel, also with quarter chroma when its blocks are flat,
// and within a few levels where libjpeg makes chroma of several pixels from
// a block's AC coefficients too. A sequential one exactly, its AC codes
// passed over but for the values libjpeg's 2x2 chroma takes: sparse and
// dense blocks, tables made for the file, a scan of each component, and
// sampling left to libjpeg. Odd sizes leave partial MCUs; restarts reset
// the DC's prediction. Cut short anywhere, the file is unreadable; a
// progressive copy of a photo prints beside its baseline original.
TEST(ImageSource, JpegAtAnEighthIsReadFromItsDc) {
  testenv::TempDir dir;
  // Flat tiles of 16 x 16 pixels: every block of every component is flat.
  const auto tiled = [](const Bitmap& small, int width, int height) {
    Bitmap out{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        std::memcpy(&out.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3],
                    &small.rgb[(size_t(y / 16) * size_t(small.width) + size_t(x / 16)) * 3], 3);
    return out;
  };
  const struct {
    const char* name;
    J_COLOR_SPACE space;
    int h, v, restart, width, height;
    bool flat;
    double meanDifference;  // at most, per channel
    bool arithmetic = false;
    int conditioning = 0x10;
    JpegScans scans = JpegScans::progressive;
    int quality = 90;
  } cases[] = {
      {"grey", JCS_GRAYSCALE, 1, 1, 0, 203, 77, false, 0},
      {"full-chroma", JCS_YCbCr, 1, 1, 0, 333, 251, false, 0},
      {"half-across", JCS_YCbCr, 2, 1, 0, 333, 251, false, 0},
      {"quarter-chroma-flat", JCS_YCbCr, 2, 2, 0, 333, 251, true, 0},
      {"quarter-chroma-flat-restarts", JCS_YCbCr, 2, 2, 7, 400, 300, true, 0},
      {"quarter-chroma", JCS_YCbCr, 2, 2, 0, 333, 251, false, 8},
      {"restart-each-mcu", JCS_YCbCr, 1, 1, 1, 160, 120, false, 0},
      {"rgb", JCS_RGB, 1, 1, 0, 240, 160, false, 0},
      {"cmyk", JCS_CMYK, 1, 1, 0, 240, 160, false, 0},
      {"ycck", JCS_YCCK, 1, 1, 3, 240, 160, false, 0},
      // Arithmetic coding: its statistics follow each block's context, and start again at restarts.
      {"arithmetic-grey", JCS_GRAYSCALE, 1, 1, 0, 203, 77, false, 0, true},
      {"arithmetic-full-chroma-conditioned", JCS_YCbCr, 1, 1, 0, 333, 251, false, 0, true, 0x52},
      {"arithmetic-quarter-chroma-flat-restarts", JCS_YCbCr, 2, 2, 5, 400, 300, true, 0, true, 0x00},
      {"arithmetic-ycck-restart-each-mcu", JCS_YCCK, 1, 1, 1, 240, 160, false, 0, true, 0xf3},
      // Sequential: the DC of each block, and libjpeg's 2x2 inverse DCT of quarter chroma.
      {"sequential-grey", JCS_GRAYSCALE, 1, 1, 0, 203, 77, false, 0, false, 0x10, JpegScans::sequential},
      {"sequential-full-chroma", JCS_YCbCr, 1, 1, 0, 333, 251, false, 0, false, 0x10, JpegScans::sequential},
      {"sequential-half-across", JCS_YCbCr, 2, 1, 0, 333, 251, false, 0, false, 0x10, JpegScans::sequential},
      {"sequential-quarter-chroma", JCS_YCbCr, 2, 2, 0, 333, 251, false, 0, false, 0x10, JpegScans::sequential},
      {"sequential-quarter-chroma-restarts", JCS_YCbCr, 2, 2, 7, 400, 300, false, 0, false, 0x10,
       JpegScans::sequential},
      {"sequential-ycck-restart-each-mcu", JCS_YCCK, 2, 2, 1, 240, 160, false, 0, false, 0x10, JpegScans::sequential},
      {"sequential-scan-each-component", JCS_YCbCr, 2, 2, 5, 333, 251, false, 0, false, 0x10,
       JpegScans::sequentialApart},
      // Without restarts, luma's rows of blocks one short of its MCUs' (43 of 44).
      {"sequential-scan-each-component-unpadded", JCS_YCbCr, 2, 2, 0, 340, 251, false, 0, false, 0x10,
       JpegScans::sequentialApart},
      // Chroma of a sixteenth: a 4x4 inverse DCT, left to libjpeg.
      {"sequential-sixteenth-chroma", JCS_YCbCr, 4, 4, 0, 333, 251, false, 0, false, 0x10, JpegScans::sequentialApart},
      // Mostly ends of blocks; dense blocks of long codes and wide values, in tables made for the file.
      {"sequential-sparse", JCS_YCbCr, 2, 2, 0, 333, 251, false, 0, false, 0x10, JpegScans::sequential, 20},
      {"sequential-dense", JCS_YCbCr, 2, 2, 3, 333, 251, false, 0, false, 0x10, JpegScans::sequentialOwnTables, 100},
  };
  uint32_t seed = 20;
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".jpg");
    const Bitmap picture = c.flat ? tiled(scene(c.width / 16 + 1, c.height / 16 + 1, ++seed), c.width, c.height)
                                  : scene(c.width, c.height, ++seed);
    ASSERT_TRUE(writeProgressiveJpeg(path, picture, c.space, c.h, c.v, c.restart, c.quality, c.arithmetic,
                                     c.conditioning, c.scans))
        << c.name;
    const std::string bytes = bytesOf(path);
    const Bitmap theirs = libjpegScaled(bytes);
    // Asked for an eighth of the long side: read at 1/8 and kept as it is.
    const ImageSource::Need eighth{std::max(c.width, c.height) / 8, 0};
    const auto ours = ImageSource::read(path, eighth);
    ASSERT_TRUE(ours) << c.name;
    ASSERT_EQ(ours->width, theirs.width) << c.name;
    ASSERT_EQ(ours->height, theirs.height) << c.name;
    double total = 0;
    for (size_t i = 0; i < ours->rgb.size(); ++i) total += std::abs(int(ours->rgb[i]) - int(theirs.rgb[i]));
    if (c.meanDifference == 0)
      EXPECT_EQ(ours->rgb, theirs.rgb) << c.name;
    else
      EXPECT_LT(total / double(ours->rgb.size()), c.meanDifference) << c.name;
    for (size_t keep : {size_t(3), bytes.size() / 3, bytes.size() * 9 / 10, bytes.size() - 2}) {
      testenv::writeFile(dir / "cut.jpg", bytes.substr(0, keep));
      ImageSource::Failure why = ImageSource::Failure::refused;
      EXPECT_FALSE(ImageSource::read(dir / "cut.jpg", eighth, &why)) << c.name << " cut to " << keep;
      EXPECT_EQ(why, ImageSource::Failure::unreadable) << c.name << " cut to " << keep;
    }
  }

  // Large enough that the print reads both at 1/8.
  const Bitmap photo = scene(1600, 1200, 40);
  ASSERT_TRUE(writeJpeg(dir / "baseline.jpg", photo, 92));
  ASSERT_TRUE(writeProgressiveJpeg(dir / "progressive.jpg", photo, JCS_YCbCr, 2, 2, 0, 85));
  const auto baseline = FeaturePrint::of(dir / "baseline.jpg"), progressive = FeaturePrint::of(dir / "progressive.jpg");
  ASSERT_TRUE(baseline && progressive);
  EXPECT_LT(*FeaturePrint::distance(*baseline, *progressive), 0.1f);
}
