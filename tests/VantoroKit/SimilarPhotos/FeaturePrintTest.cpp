// The feature print on small real photographs (three green plants: halves of
// "Blinds", "GreenMeadow" and "RainDrops" from Debian's mate-backgrounds,
// GPL-2+, 320 x 400): copies cropped by up to a tenth, in the middle or on
// one side, straightened by a few degrees and cropped to the picture, made
// grayscale or sepia, put inside a border or stamped with a notice across
// the centre stay well inside the similar-photos threshold, while the other
// photos (also against a grayscale copy) and overlapping crops of one photo
// stay well outside it.
#include "VantoroKit/SimilarPhotos/FeaturePrint.h"
#include "VantoroKit/SimilarPhotos/Kth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/Platform/HandedBack.h"
#include "tests/Platform/ImageWriters.h"
#include "tests/TestEnv.h"

using ImageSource::Bitmap;

namespace {

const std::vector<std::string> kPhotos = {"dune-grass", "meadow", "drops"};

Bitmap photo(const std::string& name) {
  auto b = ImageSource::read(VANTORO_FIXTURES "/SimilarPhotos/" + name + ".jpg", {});
  return b ? *b : Bitmap{};
}

// The part of `in` from (x, y), w x h pixels.
Bitmap cropped(const Bitmap& in, int x, int y, int w, int h) {
  Bitmap out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (int r = 0; r < h; ++r)
    std::copy_n(&in.rgb[(size_t(y + r) * size_t(in.width) + size_t(x)) * 3], size_t(w) * 3,
                &out.rgb[size_t(r) * size_t(w) * 3]);
  return out;
}

// The middle `share` of each side.
Bitmap centre(const Bitmap& in, double share) {
  const int w = int(in.width * share), h = int(in.height * share);
  return cropped(in, (in.width - w) / 2, (in.height - h) / 2, w, h);
}

// `in` turned by `degrees` about its centre, cropped to the largest rectangle
// of its shape that the turned picture fills, as a photo editor straightens.
Bitmap straightened(const Bitmap& in, double degrees) {
  const double a = std::abs(degrees) * M_PI / 180, c = std::cos(degrees * M_PI / 180),
               s = std::sin(degrees * M_PI / 180);
  const double k = std::min(in.width / (in.width * std::cos(a) + in.height * std::sin(a)),
                            in.height / (in.width * std::sin(a) + in.height * std::cos(a)));
  const int w = int(in.width * k), h = int(in.height * k);
  Bitmap out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = x + 0.5 - w / 2.0, v = y + 0.5 - h / 2.0;
      const double sx = std::clamp(in.width / 2.0 + c * u + s * v - 0.5, 0.0, in.width - 1.001);
      const double sy = std::clamp(in.height / 2.0 - s * u + c * v - 0.5, 0.0, in.height - 1.001);
      const int x0 = int(sx), y0 = int(sy);
      const double fx = sx - x0, fy = sy - y0;
      for (size_t ch = 0; ch < 3; ++ch) {
        auto at = [&](int xx, int yy) { return double(in.rgb[(size_t(yy) * size_t(in.width) + size_t(xx)) * 3 + ch]); };
        const double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                             fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
        out.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + ch] = uint8_t(std::lround(value));
      }
    }
  return out;
}

// `in` in shades of grey (Rec. 709 weights, not the print's own), or toned
// brown as a sepia filter does.
Bitmap gray(const Bitmap& in) {
  Bitmap out = in;
  for (size_t i = 0; i < out.rgb.size(); i += 3) {
    const auto y = uint8_t(std::lround(0.2126 * in.rgb[i] + 0.7152 * in.rgb[i + 1] + 0.0722 * in.rgb[i + 2]));
    out.rgb[i] = out.rgb[i + 1] = out.rgb[i + 2] = y;
  }
  return out;
}
Bitmap sepia(const Bitmap& in) {
  Bitmap out = in;
  for (size_t i = 0; i < out.rgb.size(); i += 3) {
    const double r = in.rgb[i], g = in.rgb[i + 1], b = in.rgb[i + 2];
    out.rgb[i] = uint8_t(std::min(255.0, 0.393 * r + 0.769 * g + 0.189 * b));
    out.rgb[i + 1] = uint8_t(std::min(255.0, 0.349 * r + 0.686 * g + 0.168 * b));
    out.rgb[i + 2] = uint8_t(std::min(255.0, 0.272 * r + 0.534 * g + 0.131 * b));
  }
  return out;
}

// `in` inside a border of one colour: `across` pixels left and right, `down`
// above and below.
Bitmap bordered(const Bitmap& in, int across, int down, uint8_t colour) {
  const int w = in.width + 2 * across, h = in.height + 2 * down;
  Bitmap out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3, colour)};
  for (int y = 0; y < in.height; ++y)
    std::copy_n(&in.rgb[size_t(y) * size_t(in.width) * 3], size_t(in.width) * 3,
                &out.rgb[(size_t(y + down) * size_t(w) + size_t(across)) * 3]);
  return out;
}

// A notice across the middle, white at 45 % over the photo: a line of
// letter-like strokes an eighth of the height tall and three quarters of the
// width long, as a photographer's name is stamped on.
Bitmap noticed(const Bitmap& in) {
  Bitmap out = in;
  const int tall = in.height / 8, y0 = (in.height - tall) / 2, x0 = in.width / 8, x1 = in.width - in.width / 8;
  const int letter = tall * 6 / 10, stroke = std::max(2, tall / 8);
  uint32_t seed = 7;
  for (int x = x0; x + letter <= x1; x += letter + stroke) {
    seed = seed * 1103515245u + 12345u;
    for (int y = y0; y < y0 + tall; ++y)
      for (int u = 0; u < letter; ++u) {
        // A stem, a bowl or a bar, as the seed picks, each at stroke width.
        const int dy = y - y0, kind = int(seed >> 16) % 3;
        const bool stem = u < stroke || (kind == 1 && u >= letter - stroke);
        const bool bar = dy < stroke || (kind != 0 && std::abs(dy - tall / 2) < stroke / 2 + 1) || dy >= tall - stroke;
        if (!stem && !bar) continue;
        uint8_t* p = &out.rgb[(size_t(y) * size_t(in.width) + size_t(x + u)) * 3];
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(0.55 * p[c] + 0.45 * 255));
      }
  }
  return out;
}

// `in` dimmed: every level at `share` of its own.
Bitmap dimmed(const Bitmap& in, double share) {
  Bitmap out = in;
  for (auto& v : out.rgb) v = uint8_t(std::lround(v * share));
  return out;
}

// `in` with 15 % more contrast about mid-grey, as a photo editor's contrast
// slider gives it (the slope tan(pi (1 + 0.15) / 4) = 1.26): the darkest
// tenth of the levels turns black, on a dark photo most of it.
Bitmap contrasted(const Bitmap& in) {
  Bitmap out = in;
  const double slope = std::tan(M_PI * 1.15 / 4);
  for (auto& v : out.rgb) v = uint8_t(std::clamp(std::lround(255 * (slope * (v / 255.0 - 0.5) + 0.5)), 0L, 255L));
  return out;
}

// `in` made dull: its levels squeezed between 35 % and 62 % of full.
Bitmap dulled(const Bitmap& in) {
  Bitmap out = in;
  for (auto& v : out.rgb) v = uint8_t(std::lround(89 + v * (158 - 89) / 255.0));
  return out;
}

// The print of `picture` as a JPEG file, as a scan would make it.
std::optional<FeaturePrint> printed(const testenv::TempDir& dir, const Bitmap& picture) {
  const std::string path = dir / "copy.jpg";
  if (!imagewriters::writeJpeg(path, picture, 90)) return std::nullopt;
  return FeaturePrint::of(path);
}

}  // namespace

TEST(FeaturePrint, CropsAndTurnsOfRealPhotosStayClose) {
  testenv::TempDir dir;
  struct Copy {
    const char* what;
    Bitmap (*make)(const Bitmap&);
  };
  const std::vector<Copy> copies = {
      {"8 % of each side's length off, centred", [](const Bitmap& b) { return centre(b, 0.92); }},
      {"10 % off, centred", [](const Bitmap& b) { return centre(b, 0.9); }},
      {"10 % off the left",
       [](const Bitmap& b) { return cropped(b, b.width / 10, 0, b.width - b.width / 10, b.height); }},
      {"10 % off the right", [](const Bitmap& b) { return cropped(b, 0, 0, b.width - b.width / 10, b.height); }},
      {"10 % off the top",
       [](const Bitmap& b) { return cropped(b, 0, b.height / 10, b.width, b.height - b.height / 10); }},
      {"5 % off the bottom", [](const Bitmap& b) { return cropped(b, 0, 0, b.width, b.height - b.height / 20); }},
      {"turned 3 degrees and cropped", [](const Bitmap& b) { return straightened(b, 3); }},
      {"turned -2 degrees and cropped", [](const Bitmap& b) { return straightened(b, -2); }},
      {"grayscale", gray},
      {"sepia", sepia},
      {"letterboxed, 5 % of the height in black above and below",
       [](const Bitmap& b) { return bordered(b, 0, b.height / 20, 0); }},
      {"pillarboxed, 10 % of the width in black left and right",
       [](const Bitmap& b) { return bordered(b, b.width / 10, 0, 0); }},
      {"in a white frame", [](const Bitmap& b) { return bordered(b, b.width / 25, b.width / 25, 255); }},
      {"in a white mat with a thin dark line",
       [](const Bitmap& b) { return bordered(bordered(b, 3, 3, 48), b.width / 25, b.width / 25, 255); }},
      {"in a white mat inside a thin dark line",
       [](const Bitmap& b) { return bordered(bordered(b, b.width / 25, b.width / 25, 255), 3, 3, 48); }},
      {"in a white mat inside a wider dark line",
       [](const Bitmap& b) { return bordered(bordered(b, b.width / 25, b.width / 25, 255), 6, 6, 30); }},
      {"a notice across the centre", noticed},
      {"grayscale and letterboxed", [](const Bitmap& b) { return bordered(gray(b), 0, b.height / 20, 0); }},
  };
  for (const std::string& name : kPhotos) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    const auto base = printed(dir, original);
    ASSERT_TRUE(base) << name;
    for (const Copy& c : copies) {
      const auto copy = printed(dir, c.make(original));
      ASSERT_TRUE(copy) << name << ": " << c.what;
      const auto d = FeaturePrint::distance(*base, *copy);
      ASSERT_TRUE(d) << name << ": " << c.what;
      EXPECT_LT(*d, 0.3f) << name << ": " << c.what;
      EXPECT_EQ(d, FeaturePrint::distance(*copy, *base)) << name << ": " << c.what;
    }
    EXPECT_EQ(FeaturePrint::distance(*base, *base), 0.0f) << name;
  }
}

// Strips a few cells high or wide, where the alignment search has only a
// row or two of coarse cells and copies of another grid size shift by whole
// cells: a crop still finds its place, and another photo's strip does not.
TEST(FeaturePrint, CropsOfNarrowStripsStayClose) {
  testenv::TempDir dir;
  struct Strip {
    const char* what;
    Bitmap (*cut)(const Bitmap&);
  };
  const std::vector<Strip> strips = {
      {"a band across, 5:1", [](const Bitmap& b) { return cropped(b, 0, b.height / 3, b.width, b.width / 5); }},
      {"a band down, 1:6", [](const Bitmap& b) { return cropped(b, b.width / 3, 0, b.height / 6, b.height); }},
  };
  for (const Strip& s : strips) {
    std::vector<FeaturePrint> prints;
    for (const std::string& name : kPhotos) {
      const Bitmap strip = s.cut(photo(name));
      const auto whole = printed(dir, strip);
      ASSERT_TRUE(whole) << name << ": " << s.what;
      for (const Bitmap& copy :
           {centre(strip, 0.92), cropped(strip, strip.width / 20, 0, strip.width - strip.width / 20, strip.height)}) {
        const auto d = FeaturePrint::distance(*whole, *printed(dir, copy));
        ASSERT_TRUE(d) << name << ": " << s.what;
        EXPECT_LT(*d, 0.3f) << name << ": " << s.what << ", " << copy.width << " x " << copy.height;
      }
      prints.push_back(*whole);
    }
    for (size_t i = 0; i < prints.size(); ++i)
      for (size_t j = i + 1; j < prints.size(); ++j)
        EXPECT_GE(*FeaturePrint::distance(prints[i], prints[j]), 0.4f)
            << kPhotos[i] << " and " << kPhotos[j] << ": " << s.what;
  }
}

TEST(FeaturePrint, OtherPhotosAndOverlappingCropsStayApart) {
  testenv::TempDir dir;
  std::vector<FeaturePrint> prints, grays;
  for (const std::string& name : kPhotos) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    // The left and the right 60 %: a fifth of the photo in common, the same
    // palette and light. Crops of 192 x 400 pixels hold less to tell them
    // apart than photos do (the grass's measure about 0.6): the bar is the
    // threshold's with room.
    const int w = original.width * 6 / 10;
    const auto left = printed(dir, cropped(original, 0, 0, w, original.height));
    const auto right = printed(dir, cropped(original, original.width - w, 0, w, original.height));
    ASSERT_TRUE(left && right) << name;
    EXPECT_GE(*FeaturePrint::distance(*left, *right), 0.5f) << name;
    prints.push_back(*printed(dir, original));
    grays.push_back(*printed(dir, gray(original)));
  }
  for (size_t i = 0; i < prints.size(); ++i)
    for (size_t j = i + 1; j < prints.size(); ++j)
      EXPECT_GE(*FeaturePrint::distance(prints[i], prints[j]), 0.6f) << kPhotos[i] << " and " << kPhotos[j];
  // Without colour to tell them apart, detail and tone still do.
  for (size_t i = 0; i < prints.size(); ++i)
    for (size_t j = 0; j < prints.size(); ++j)
      if (i != j) {
        EXPECT_GE(*FeaturePrint::distance(grays[i], prints[j]), 0.6f) << kPhotos[i] << " in gray and " << kPhotos[j];
      }
}

// Two photos of one shape and layout, a band of dark over a band of light
// across the same height ("stage" and "brick-wall": the middle halves of two
// backgrounds of Debian's scratch, CC-BY-SA-3.0, 480 x 240): their larger
// shapes agree as a copy's would, their texture does not.
TEST(FeaturePrint, PhotosOfOneLayoutStayApart) {
  const auto stage = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/stage.jpg");
  const auto wall = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/brick-wall.jpg");
  ASSERT_TRUE(stage && wall);
  EXPECT_GE(*FeaturePrint::distance(*stage, *wall), 0.5f);
  // Grayscale, neither has colour to tell it apart: texture still does.
  testenv::TempDir dir;
  for (const char* name : {"stage", "brick-wall"}) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    const auto grayed = printed(dir, gray(original));
    ASSERT_TRUE(grayed) << name;
    const auto& other = std::string(name) == "stage" ? *wall : *stage;
    EXPECT_GE(*FeaturePrint::distance(*grayed, other), 0.5f) << name;
    EXPECT_LT(*FeaturePrint::distance(*grayed, std::string(name) == "stage" ? *stage : *wall), 0.3f) << name;
  }
}

// Sepia copies as a photo editor tones them (ImageMagick's -sepia-tone 80 %,
// a curve of the tone, saved as JPEG) of two muted photos ("storm" and
// "aqua": "Storm" and "Aqua" of Debian's mate-backgrounds, GPL-2+, shrunk to
// 400 pixels wide). Shrinking mixes tones whose tints differ, so a copy's
// chroma strays from its tone's as far as a muted photo's own colours do;
// but it keeps one hue.
TEST(FeaturePrint, SepiaCopiesOfMutedPhotosStayClose) {
  const std::vector<std::string> names = {"storm", "aqua"};
  std::vector<FeaturePrint> photos, toned;
  for (const std::string& name : names) {
    const auto p = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + name + ".jpg");
    const auto t = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + name + "-sepia.jpg");
    ASSERT_TRUE(p && t) << name;
    photos.push_back(*p), toned.push_back(*t);
  }
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = 0; j < names.size(); ++j) {
      if (i == j) {
        EXPECT_LT(*FeaturePrint::distance(photos[i], toned[j]), 0.3f) << names[i];
        continue;
      }
      EXPECT_GE(*FeaturePrint::distance(photos[i], photos[j]), 0.6f) << names[i] << " and " << names[j];
      EXPECT_GE(*FeaturePrint::distance(photos[i], toned[j]), 0.6f) << names[i] << " and " << names[j] << " in sepia";
      EXPECT_GE(*FeaturePrint::distance(toned[i], toned[j]), 0.6f)
          << names[i] << " and " << names[j] << ", both in sepia";
    }
}

// A distance asked only up to a bound tells every pair apart from that
// bound as the whole distance does, and is the whole distance below it.
TEST(FeaturePrint, ADistanceUpToABoundDecidesAsTheWholeOne) {
  testenv::TempDir dir;
  std::vector<FeaturePrint> prints;
  for (const char* name : {"stage", "brick-wall"}) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    for (const Bitmap& b :
         {original, gray(original), cropped(original, 20, 10, original.width - 40, original.height - 20)}) {
      const auto p = printed(dir, b);
      ASSERT_TRUE(p) << name;
      prints.push_back(*p);
    }
  }
  int below = 0, above = 0;
  for (const FeaturePrint& a : prints)
    for (const FeaturePrint& b : prints)
      for (float enough : {0.1f, 0.3f, 0.4f, 0.6f}) {
        const float whole = *FeaturePrint::distance(a, b), bounded = *FeaturePrint::distance(a, b, enough);
        if (whole < enough) {
          EXPECT_EQ(bounded, whole) << enough;
          ++below;
        } else {
          EXPECT_GE(bounded, enough) << whole;
          EXPECT_LE(bounded, whole) << enough;
          ++above;
        }
      }
  // Both sides of the bound were seen.
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

TEST(FeaturePrint, PicturesOfAnyShapeHaveDistances) {
  // A grey ramp with a bright square, in shapes down to a single pixel.
  auto picture = [](int w, int h) {
    Bitmap b{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool square = x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2;
        std::fill_n(&b.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3], 3, uint8_t(square ? 250 : x * 200 / w));
      }
    return b;
  };
  const std::vector<std::pair<int, int>> shapes = {{1, 1},   {1, 300},   {300, 1},  {2, 3},
                                                   {40, 40}, {1200, 90}, {90, 1200}};
  std::vector<FeaturePrint> prints;
  for (const auto& [w, h] : shapes) prints.push_back(FeaturePrint::of(picture(w, h)));
  for (size_t i = 0; i < prints.size(); ++i)
    for (size_t j = 0; j < prints.size(); ++j) {
      const auto d = FeaturePrint::distance(prints[i], prints[j]);
      ASSERT_TRUE(d) << i << " and " << j;
      EXPECT_TRUE(*d >= 0 && *d <= 1) << i << " and " << j << ": " << *d;
      EXPECT_EQ(d, FeaturePrint::distance(prints[j], prints[i])) << i << " and " << j;
      if (i == j) {
        EXPECT_EQ(*d, 0.0f) << i;
      }
    }
  // A print of another shape than ours has none.
  FeaturePrint broken = prints[4];
  broken.values.pop_back();
  EXPECT_FALSE(FeaturePrint::distance(broken, prints[4]));
  EXPECT_FALSE(FeaturePrint::distance(FeaturePrint{}, FeaturePrint{}));
}

// Print memory is handed back at a scan's end only once no print holds it:
// prints held past letGo() (more of them than one share of that memory, and
// more than it keeps at all) keep their values, and prints made after it,
// while others are still held, are whole too.
TEST(FeaturePrint, PrintsHeldPastTheirScansEndStayWhole) {
  const Bitmap a = photo("meadow"), b = photo("drops");
  ASSERT_FALSE(a.rgb.empty() || b.rgb.empty());
  const FeaturePrint pa = FeaturePrint::of(a), pb = FeaturePrint::of(b);
  const auto expected = FeaturePrint::distance(pa, pb);
  ASSERT_TRUE(expected);
  std::vector<FeaturePrint> held;
  for (int i = 0; i < 150; ++i) held.push_back(FeaturePrint::of(i % 2 ? b : a));
  FeaturePrint::letGo();
  for (size_t i = 0; i + 1 < held.size(); i += 37)
    EXPECT_EQ(FeaturePrint::distance(held[i], held[i + 1]), expected) << i;
  held.resize(20);
  FeaturePrint::letGo();
  std::vector<FeaturePrint> more;
  for (int i = 0; i < 40; ++i) more.push_back(FeaturePrint::of(i % 2 ? a : b));
  held.clear();
  FeaturePrint::letGo();
  for (size_t i = 0; i + 1 < more.size(); i += 7)
    EXPECT_EQ(FeaturePrint::distance(more[i], more[i + 1]), expected) << i;
  more.clear();
  FeaturePrint::letGo();
  EXPECT_EQ(FeaturePrint::distance(FeaturePrint::of(a), FeaturePrint::of(b)), expected);
}

// A scan's end hands back the working planes and decoding tables its thread
// kept, and each chunk of print and plane memory that nothing holds (a
// worker keeps its own until it ends), and keeps only those that something
// does, with their values. Checked in a fresh process, where no earlier
// print left planes behind: a page that msync() finds unmapped was handed
// back.
TEST(FeaturePrint, ScanEndHandsBackEveryChunkNothingHolds) {
  testenv::inFreshProcess([](const testenv::Check& check) {
    // The planes and decoding tables a print from a file leaves this
    // thread (a photo large enough to be read at an eighth) go with the
    // scan's end, and with them their chunk.
    testenv::TempDir dir;
    check(imagewriters::writeJpeg(dir / "large.jpg", imagewriters::scene(1024, 768, 3), 90), "the photo is written");
    check(FeaturePrint::of(dir / "large.jpg").has_value(), "a print is made");
    void* const beside = FeaturePrint::take(96 * 96 * 4);
    FeaturePrint::give(beside, 96 * 96 * 4);
    FeaturePrint::letGo();
    check(!testenv::pageMapped(beside), "the chunk of this thread's planes and tables is handed back");
    // A plane of 96 x 96 floats, one of a picture four times as long as
    // wide, and four planes' size, which is a print's class.
    for (const size_t bytes : {size_t(96 * 96 * 4), size_t(96 * 24 * 4 + 4), size_t(4 * 96 * 96 * 4)}) {
      // More than two chunks' worth, and past the most kept (ordinary allocations).
      std::vector<float*> blocks;
      for (int i = 0; i < 600; ++i) {
        blocks.push_back(static_cast<float*>(FeaturePrint::take(bytes)));
        blocks.back()[0] = float(i);
      }
      float* const kept = blocks[0];
      for (size_t i = 1; i < blocks.size(); ++i) FeaturePrint::give(blocks[i], bytes);
      check(testenv::pageMapped(blocks[1]), "a block given back is kept for the next before the scan ends");
      FeaturePrint::letGo();
      check(testenv::pageMapped(kept) && kept[0] == 0.0f, "a block held past the scan stays, with its values");
      check(!testenv::pageMapped(blocks[60]), "a chunk nothing holds is handed back");
      FeaturePrint::give(kept, bytes);
      check(!testenv::pageMapped(kept), "the last chunk goes with its last block");
    }
  });
}

// Two crops of photographed horizons, each 360 x 240 (see the fixtures'
// README): a field under a pale sky with trees along the horizon, and a
// plain of red dust under the same pale sky. The horizon lies at one height
// in both and fills the same regions; what lies along and under it differs.
TEST(FeaturePrint, DifferentHorizonsUnderOneSkyStayApart) {
  const auto field = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/field-horizon.jpg");
  const auto plain = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/plain-horizon.jpg");
  ASSERT_TRUE(field && plain);
  EXPECT_GE(*FeaturePrint::distance(*field, *plain), 0.5f);
  // Each still meets its own copies, grayscale too, where colour cannot tell.
  testenv::TempDir dir;
  for (const char* name : {"field-horizon", "plain-horizon"}) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    const bool isField = std::string(name) == "field-horizon";
    for (const Bitmap& copy : {centre(original, 0.92), gray(original)}) {
      const auto p = printed(dir, copy);
      ASSERT_TRUE(p) << name;
      EXPECT_LT(*FeaturePrint::distance(isField ? *field : *plain, *p), 0.3f) << name << ", " << copy.width;
      EXPECT_GE(*FeaturePrint::distance(isField ? *plain : *field, *p), 0.4f) << name << ", " << copy.width;
    }
  }
}

// Two tiles of one photographed plain of red dust (see the fixtures'
// README), 450 x 300, each its horizon at one height under one flat pale
// sky: the sky holds no texture, only the halo of the horizon's edge, and
// what tells them apart is the ground along and under the horizon (a bare
// flat against rocks). The same two with one watermark across the centre,
// which they share, stay apart too. Each still meets its own copies.
TEST(FeaturePrint, WideFlatHorizonsUnderOneSkyStayApart) {
  testenv::TempDir dir;
  for (const auto& [first, second] :
       {std::pair{"mars-plain", "mars-rocks"}, {"mars-flat-marked", "mars-hill-marked"}}) {
    const std::string a = VANTORO_FIXTURES "/SimilarPhotos/" + std::string(first) + ".jpg";
    const std::string b = VANTORO_FIXTURES "/SimilarPhotos/" + std::string(second) + ".jpg";
    const auto pa = FeaturePrint::of(a), pb = FeaturePrint::of(b);
    ASSERT_TRUE(pa && pb) << first;
    EXPECT_GE(*FeaturePrint::distance(*pa, *pb), 0.4f) << first << " and " << second;
    const Bitmap original = photo(first);
    ASSERT_GT(original.width, 0) << first;
    for (const Bitmap& copy : {centre(original, 0.92), gray(original), ImageSource::resample(original, 300, 200)}) {
      const auto p = printed(dir, copy);
      ASSERT_TRUE(p) << first;
      EXPECT_LT(*FeaturePrint::distance(*pa, *p), 0.3f) << first << ", " << copy.width;
      EXPECT_GE(*FeaturePrint::distance(*pb, *p), 0.4f) << second << ", " << copy.width;
    }
  }
}

// Two more pairs of such tiles under the watermark, of the plain and of a
// grey moonscape under bright hills, where, as the two lie, one is a little
// lighter than the other over part of it, as a copy under an overlay is:
// their finest texture differs, and they stay apart.
TEST(FeaturePrint, MarkedHorizonsOfOneLayoutStayApart) {
  for (const auto& [first, second] :
       {std::pair{"mars-far-marked", "mars-ridge-marked"}, {"moon-hills-marked", "moon-peak-marked"}}) {
    const auto pa = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + std::string(first) + ".jpg");
    const auto pb = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + std::string(second) + ".jpg");
    ASSERT_TRUE(pa && pb) << first;
    EXPECT_GE(*FeaturePrint::distance(*pa, *pb), 0.4f) << first << " and " << second;
  }
}

// One notice stamped across dim photos, where its strokes are most of what
// each shows: it is all they share, and they stay apart.
TEST(FeaturePrint, DimPhotosUnderOneNoticeStayApart) {
  testenv::TempDir dir;
  const std::vector<std::string> names = {"meadow", "drops",      "dune-grass",    "storm",        "aqua",
                                          "stage",  "brick-wall", "field-horizon", "plain-horizon"};
  std::vector<FeaturePrint> marked;
  for (const std::string& name : names) {
    const Bitmap original = photo(name);
    ASSERT_GT(original.width, 0) << name;
    const auto p = printed(dir, noticed(dimmed(original, 0.15)));
    ASSERT_TRUE(p) << name;
    marked.push_back(*p);
  }
  for (size_t i = 0; i < marked.size(); ++i)
    for (size_t j = i + 1; j < marked.size(); ++j)
      EXPECT_GE(*FeaturePrint::distance(marked[i], marked[j]), 0.4f) << names[i] << " and " << names[j];
}

// Night and dull photos (a bar and the sea by night, a coast seen from the
// air in a haze, see the fixtures' README) and their copies with a
// semi-transparent white notice across the centre, written as a photo editor
// stamps it: the notice is the brightest thing in each copy (in the sea's
// nearly all there is), and the copies are still found; the other photos,
// also dimmed, are not.
TEST(FeaturePrint, MarkedCopyOfANightPhotoIsFound) {
  testenv::TempDir dir;
  for (const std::string name : {"bar-night", "sea-night", "coast-dull"}) {
    const auto night = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + name + ".jpg");
    const auto marked = FeaturePrint::of(VANTORO_FIXTURES "/SimilarPhotos/" + name + "-marked.jpg");
    ASSERT_TRUE(night && marked) << name;
    EXPECT_LT(*FeaturePrint::distance(*night, *marked), 0.4f) << name;
    for (const std::string& other : kPhotos) {
      const auto p = printed(dir, dimmed(photo(other), 0.3));
      ASSERT_TRUE(p) << other;
      EXPECT_GE(*FeaturePrint::distance(*night, *p), 0.4f) << name << ", " << other;
      EXPECT_GE(*FeaturePrint::distance(*marked, *p), 0.4f) << name << ", " << other;
    }
  }
}

// Dull and dim photos and their copies under the notice, where it is the
// strongest thing in the copy and pulls the detail's best agreement off the
// copy's true place: the copies are found all the same, and stay apart from
// the other photos made dull or dim alike.
TEST(FeaturePrint, NoticedCopiesOfDullPhotosAreFound) {
  testenv::TempDir dir;
  const std::vector<std::string> names = {"storm", "aqua", "stage", "dune-grass", "drops", "field-horizon"};
  const auto half = [](const Bitmap& in) { return dimmed(in, 0.5); };
  const auto dim = [](const Bitmap& in) { return dimmed(in, 0.35); };
  const auto dimmer = [](const Bitmap& in) { return dimmed(in, 0.3); };
  // Each look, and the photos whose copies are found in it (the others are
  // nearly black there, or their copies past telling).
  const std::vector<std::tuple<std::string, Bitmap (*)(const Bitmap&), std::vector<std::string>>> looks = {
      {"dull", dulled, {"storm", "aqua", "stage", "dune-grass", "drops"}},
      {"half", half, {"storm", "aqua", "stage", "dune-grass", "drops"}},
      {"dim", dim, {"storm", "aqua", "dune-grass", "drops", "field-horizon"}},
      {"dimmer", dimmer, {"storm", "aqua", "dune-grass", "field-horizon"}}};
  for (const auto& [look, made, found] : looks) {
    std::vector<FeaturePrint> plain;
    for (const std::string& name : names) {
      ASSERT_GT(photo(name).width, 0) << name;
      const auto p = printed(dir, made(photo(name)));
      ASSERT_TRUE(p) << name;
      plain.push_back(*p);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (std::find(found.begin(), found.end(), names[i]) == found.end()) continue;
      const auto marked = printed(dir, noticed(made(photo(names[i]))));
      ASSERT_TRUE(marked) << names[i];
      EXPECT_LT(*FeaturePrint::distance(plain[i], *marked), 0.4f) << look << " " << names[i];
      for (size_t j = 0; j < names.size(); ++j) {
        if (j == i) continue;
        EXPECT_GE(*FeaturePrint::distance(plain[j], *marked), 0.4f) << look << " " << names[i] << ", " << names[j];
      }
    }
  }
}

// Dark photos (the bar by night, and the green plants dimmed) in a white
// frame or mat, of widths whose edge falls inside a pixel once the picture
// is shrunk for its print: the line where the white blends into the photo
// is then the brightest edge left, and goes with the frame; the copies stay
// as close as light photos' copies do.
TEST(FeaturePrint, FramedCopiesOfDarkPhotosStayClose) {
  testenv::TempDir dir;
  std::vector<std::pair<std::string, Bitmap>> darks = {{"bar-night", photo("bar-night")}};
  for (const std::string& name : kPhotos) darks.emplace_back(name + " dimmed", dimmed(photo(name), 0.3));
  for (const auto& [name, dark] : darks) {
    ASSERT_GT(dark.width, 0) << name;
    const auto base = printed(dir, dark);
    ASSERT_TRUE(base) << name;
    for (const int share : {18, 25, 32}) {
      const int side = dark.width / share;
      for (const Bitmap& copy :
           {bordered(dark, side, side, 255), bordered(bordered(dark, 3, 3, 48), side, side, 255)}) {
        const auto p = printed(dir, copy);
        ASSERT_TRUE(p) << name;
        EXPECT_LT(*FeaturePrint::distance(*base, *p), 0.3f) << name << ", " << copy.width << " x " << copy.height;
      }
    }
  }
}

// Dark photos (the bar by night, the plants and the storm dimmed to 30 %)
// and their copies with more contrast, which turns most of the bar and the
// storm black (about 90 % and 70 % of their pixels), a little of the plants:
// what is left (the lit faces and frames, the storm's lighter sky) is the
// photo's own, and the copies are found; the other photos, made alike, are
// not, nor are their copies.
TEST(FeaturePrint, ContrastCopiesOfDarkPhotosAreFound) {
  testenv::TempDir dir;
  std::vector<std::pair<std::string, Bitmap>> darks = {{"bar-night", photo("bar-night")}};
  for (const std::string name : {"storm", "drops", "dune-grass"}) darks.emplace_back(name, dimmed(photo(name), 0.3));
  std::vector<FeaturePrint> dark, copies;
  for (const auto& [name, picture] : darks) {
    ASSERT_GT(picture.width, 0) << name;
    const auto p = printed(dir, picture), c = printed(dir, contrasted(picture));
    ASSERT_TRUE(p && c) << name;
    dark.push_back(*p), copies.push_back(*c);
  }
  for (size_t i = 0; i < darks.size(); ++i) {
    EXPECT_LT(*FeaturePrint::distance(dark[i], copies[i]), 0.4f) << darks[i].first;
    for (size_t j = 0; j < darks.size(); ++j) {
      if (j == i) continue;
      EXPECT_GE(*FeaturePrint::distance(dark[j], copies[i]), 0.4f) << darks[i].first << ", " << darks[j].first;
      EXPECT_GE(*FeaturePrint::distance(copies[j], copies[i]), 0.4f) << darks[i].first << ", " << darks[j].first;
    }
  }
}

// The k-th smallest is std::nth_element's, for every k of values of one
// sign and of both, ties, zeros of both signs, values far apart and close
// together, and as many values as a print has cells.
TEST(Kth, IsNthElementsForEveryPlace) {
  std::mt19937 random(7);
  const auto uniform = [&](float from, float to) { return std::uniform_real_distribution<float>(from, to)(random); };
  struct Case {
    const char* what;
    int n;
    std::function<float(int)> value;
  };
  const Case cases[] = {
      {"one", 1, [](int) { return 0.25f; }},
      {"sizes of residuals", 768, [&](int) { return std::abs(uniform(-0.3f, 0.3f)); }},
      {"both signs", 400, [&](int) { return uniform(-2.0f, 2.0f); }},
      {"ties", 300, [&](int i) { return float(i % 7) * 0.125f - 0.25f; }},
      {"all alike", 50, [](int) { return 0.5f; }},
      {"zeros of both signs", 40, [](int i) { return i % 3 == 0   ? -0.0f
                                                     : i % 3 == 1 ? 0.0f
                                                                  : -1e-30f; }},
      {"apart by powers", 120, [](int i) { return std::ldexp(1.0f, i - 60) * (i % 2 ? -1.0f : 1.0f); }},
      {"close together", 200, [&](int) { return 1.0f + uniform(0.0f, 1e-6f); }},
      {"as many as a print has cells", Kth::kMost, [&](int) { return uniform(0.0f, 1.0f); }},
  };
  for (const Case& c : cases) {
    std::vector<float> values(size_t(c.n));
    for (int i = 0; i < c.n; ++i) values[size_t(i)] = c.value(i);
    const std::vector<float> before = values;
    for (int k = 0; k < c.n; ++k) {
      std::vector<float> sorted = values;
      std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
      ASSERT_EQ(Kth::smallest(values.data(), c.n, k), sorted[size_t(k)]) << c.what << ", k = " << k;
    }
    EXPECT_EQ(values, before) << c.what;
  }
}
