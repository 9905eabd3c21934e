#include "VantoroKit/SimilarPhotos/FeaturePrint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <tuple>

#include "Platform/Images/Blocks.h"
#include "VantoroKit/SimilarPhotos/Kth.h"

namespace {

constexpr int kGrid = 32;                   // cells on the picture's long side
constexpr int kCell = 3;                    // working pixels on a cell's side
constexpr int kDecodeLong = kGrid * kCell;  // the decode's long side, at least
constexpr int kSmooth = 3;                  // box radius (applied twice) that calms noise and sub-pixel shifts
constexpr int kSurround = 12;               // box radius of the local mean taken away
constexpr int kEnergy = 9;                  // box radius of the local energy that detail is divided by
constexpr float kFloor = 0.005f;            // the least local energy's root (luma 0 to 1): flat is flat
constexpr int kChromaSmooth = 4;            // box radius of the chroma's smoothing
constexpr double kMargin = 2;               // border cells left out (their surround is cut off)

// The picture zoomed by exp(zeta) and turned by theta degrees about its centre.
constexpr std::array<double, 5> kZetas = {-0.1, -0.05, 0, 0.05, 0.1};
constexpr std::array<double, 3> kTurns = {-2.5, 0, 2.5};
constexpr int kViews = int(kZetas.size() * kTurns.size());
constexpr int kBaseView = int(kZetas.size() / 2 * kTurns.size() + kTurns.size() / 2);

constexpr int kCandidates = 3;       // best views of the coarse search looked at closely
constexpr double kRefineFrom = 0.6;  // the least agreement in whole cells that is refined
constexpr int kRefineRounds = 3;
// Regions: bands of a seventh of the height (a caption, a corner mark or a
// notice across the centre lies in one), each in three.
constexpr int kRegionRows = 7, kRegionCols = 3, kRegions = kRegionRows * kRegionCols;
constexpr int kDropped = 4;  // of 21 regions, the share that agrees least, left out
// A region counts when its energy is at least this share of the mean
// region's: each region that holds anything counts alike, so the few that a
// shared horizon or a shared mark fill cannot outweigh the rest.
constexpr double kRegionLeast = 0.1;
// Weights of the three parts, which bring copies (crops of a tenth, turns of
// three degrees included) below 0.3 and other photos above 0.6.
constexpr double kDetailWeight = 2.16, kToneWeight = 0.9, kColourWeight = 0.9;
// Colour counts in full only when both sides have colour: the chroma's root
// mean square (luma 0 to 1) is at least kOwnColour on the weaker side, and
// at least kColourShare of the stronger's. A grayscale copy has none; a copy
// drained of most of its colour has little.
constexpr double kOwnColourFrom = 0.003, kOwnColour = 0.008;
constexpr double kColourShareFrom = 0.1, kColourShare = 0.3;
constexpr int kTextureSmooth = 1;    // box radius of the texture's smoothing (once)
constexpr int kTextureSurround = 4;  // box radius of its local mean and of its local energy
constexpr double kTextureFrom = 0.25, kTextureWeight = 2.0;
// Nor when the weaker side's colour off its main hue, or against it
// (offHue()), is below kOffHue: a sepia copy's lies under 1.5 levels of 255,
// mostly under 1. The few photos of mostly one hue that lie as low (a dusk,
// a storm) are then told apart by detail, tone and texture, as grayscale
// photos are.
constexpr double kOffHueFrom = 1.0 / 255, kOffHue = 1.8 / 255;
// Detail and texture are levelled twice: first by the energy within kNear
// pixels, capped at kNearMost, so that the strong edges of a mark or a
// caption weigh no more than the photo's own faint ones beside them (on a
// dark photo they would otherwise drown them for a sixth of its width), then
// by the energy of that over the usual radius, where below kNearFloor is flat.
constexpr int kNear = 4;
constexpr float kNearMost = 2, kNearFloor = 0.1f;
// An overlay on one side (a mark, a caption) is where that side's tone
// strays from the other's one way, once fitted to it by a line: past
// kOverlayLeast (luma 0 to 1), kOverlayTypical times the typical cell's
// stray and the kOverlayMost share of cells that stray most, with
// kOverlayOneWay times as many cells straying that way as the other.
constexpr double kOverlayLeast = 0.04, kOverlayTypical = 4, kOverlayMost = 0.3, kOverlayOneWay = 4;
// Detail is left out this many cells around an overlay's cells: its
// smoothing and the surround taken away carry the strokes' edges that far
// (texture, at its finer scale, only to the next cell).
constexpr int kOverlayReach = 2;
// As two prints lie, the tone outside an overlay is a copy's own where the
// line fitted to it has a slope within kEvenSlope of 1 and the typical cell
// strays from it by at most kEvenStray (luma 0 to 1).
constexpr double kEvenSlope = 0.05, kEvenStray = 0.002;
// A region with under this share of the mean region's texture, both sides
// together, holds none (a clear sky).
constexpr double kTextureLeast = 0.05;
constexpr int kHueBins = 32;  // bands of tone for offHue()
// A copy whose shadows were clipped to black (more contrast, levels pulled
// in) has nothing left there to compare: its black cells (tone under
// kClippedTone, luma 0 to 1), with kClipReach cells around them where its
// edge to black and the photo's soft shadows part, are left out, counted as
// cells in common. Only on positive evidence of clipping: at least
// kClippedLeast of the cells black on one side, and kLitLeast lit; the
// other side's darkest there (its tone over them lies below its tone over
// the lit cells in kClipOrder of the pairs of the two) and in its shadows
// (kShadowShare of them under kShadowTone); its tone over the lit cells on
// a line with the clipped side's (correlation at least kLitAgree), of a
// slope a change of contrast gives (kClipSlopeLeast to kClipSlopeMost).
// Two photos of one layout, one black below a lit sky, part on the last
// two: a copy's black lies in the photo's shadows, and its lit tones keep
// their spread.
constexpr double kClippedTone = 0.02, kClippedLeast = 0.2, kLitLeast = 1.0 / 12;
constexpr double kClipOrder = 0.9, kShadowShare = 0.9, kShadowTone = 0.15;
constexpr double kLitAgree = 0.75, kClipSlopeLeast = 0.45, kClipSlopeMost = 1.6;
constexpr int kClipReach = 1;
constexpr double kClippedMore = 0.05;  // share of the cells a copy's clipping blackens at least, beyond its photo's
constexpr int kClipRegionsLeast = 3;   // of 21, holding detail once the clipped cells are left out

// Where the print's parts lie in its values. A view is its cells, row by row,
// then for each row the first and the end of the columns that fall inside the
// picture (whole numbers).
struct Layout {
  int gw, gh, cw, ch, w, h;
  size_t cells, coarseCells;
  double margin;  // cells
  size_t fineView() const { return cells + 2 * size_t(gh); }
  size_t coarseView() const { return coarseCells + 2 * size_t(ch); }
  size_t fine(int v) const { return size_t(v) * fineView(); }
  size_t coarse(int v) const { return size_t(kViews) * fineView() + size_t(v) * coarseView(); }
  size_t plane() const { return size_t(kViews) * (fineView() + coarseView()); }  // detail, w x h
  size_t tone() const { return plane() + size_t(w) * size_t(h); }                // tone, cb, cr: gw x gh each
  size_t texture() const { return tone() + 3 * cells; }                          // fine detail, w x h
  size_t offHue() const { return texture() + size_t(w) * size_t(h); }            // one value
  size_t busy() const { return offHue() + 1; }                                   // texture's energy: gw x gh
  size_t size() const { return busy() + cells; }
  Layout(int gridWidth, int gridHeight)
      : gw(gridWidth),
        gh(gridHeight),
        cw(std::max(1, gridWidth / 2)),
        ch(std::max(1, gridHeight / 2)),
        w(gridWidth * kCell),
        h(gridHeight * kCell),
        cells(size_t(gridWidth) * size_t(gridHeight)),
        coarseCells(size_t(cw) * size_t(ch)),
        margin(std::clamp((std::min(gridWidth, gridHeight) - 4) / 4.0, 0.0, kMargin)) {}
  // Whether a point (pixels; the picture spans [0, w] x [0, h]) lies inside, clear of the border.
  bool inside(float x, float y) const {
    const float m = float(margin * kCell);
    return x >= m && y >= m && x <= float(w) - m && y <= float(h) - m;
  }
};

constexpr int kBorderShare = 8;               // a border added around a photo takes at most this share of a side (1/8)
constexpr int kBorderFlat = 12;               // how far a border's pixel may stray from its line's colour (0 to 255)
constexpr int kBorderBands = 4;               // bands of one colour a border may have
constexpr int kBorderStep = 2 * kBorderFlat;  // the least change of colour from one band to the next

// The picture inside a border added around it (a letterbox, a pillarbox, a
// frame, a mat with a line): on each side, the lines from the edge inwards
// that are flat, in bands of one colour. A photo whose own edge is flat (a clear
// sky, a studio wall) loses those lines too, its copies alike.
// Nothing when there is none.
std::optional<ImageSource::Bitmap> withoutBorder(const ImageSource::Bitmap& p) {
  auto at = [&](int x, int y, int c) { return int(p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3 + size_t(c)]); };
  // Whether the n pixels from (x, y) in steps of (dx, dy) are flat and, when
  // `colour` is given, of that colour; their mean goes to `mean`.
  auto flat = [&](int x, int y, int dx, int dy, int n, const int* colour, int* mean) {
    long sum[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += at(x + k * dx, y + k * dy, c);
    for (int c = 0; c < 3; ++c) {
      mean[c] = int(sum[c] / n);
      if (colour && std::abs(mean[c] - colour[c]) > kBorderFlat) return false;
    }
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c)
        if (std::abs(at(x + k * dx, y + k * dy, c) - mean[c]) > kBorderFlat) return false;
    return true;
  };
  // Whether the n pixels from (x, y) blend `colour` with the line beyond,
  // (sx, sy) further in: each lies between the two, and the line as a whole
  // strays from `colour` (else it is the band's own ragged edge, or a photo's).
  auto blend = [&](int x, int y, int sx, int sy, int dx, int dy, int n, const int* colour) {
    long off[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) {
        const int v = at(x + k * dx, y + k * dy, c), beyond = at(x + sx + k * dx, y + sy + k * dy, c);
        if (v < std::min(colour[c], beyond) - kBorderFlat || v > std::max(colour[c], beyond) + kBorderFlat)
          return false;
        off[c] += v - colour[c];
      }
    return std::max({std::abs(off[0]), std::abs(off[1]), std::abs(off[2])}) > long(kBorderFlat) * n;
  };
  // Lines that are border from the edge line (x, y) inwards in steps of (sx,
  // sy): bands of flat lines, each of one colour, the next band's first line
  // a step away from the last line before it (a mat and a thin line around
  // it, and the line of their blend that shrinking leaves; a sky that
  // darkens line by line is no step).
  auto depth = [&](int x, int y, int sx, int sy, int dx, int dy, int n, int most) {
    int band[3], last[3], mean[3], lines = 0;
    if (n <= 0 || !flat(x, y, dx, dy, n, nullptr, band)) return 0;
    std::copy_n(band, 3, last);
    for (int bands = 1;; ++bands) {
      while (lines < most && flat(x + lines * sx, y + lines * sy, dx, dy, n, band, mean)) {
        ++lines;
        std::copy_n(mean, 3, last);
      }
      if (bands == kBorderBands || lines >= most) return lines;
      if (!flat(x + lines * sx, y + lines * sy, dx, dy, n, nullptr, band)) {
        if (lines + 1 >= most || !blend(x + lines * sx, y + lines * sy, sx, sy, dx, dy, n, last)) return lines;
        // The line where shrinking blends the band into what lies beyond
        // goes with the band (on a dark photo a white frame's blend is the
        // brightest edge left), and what follows it may be a band too.
        ++lines;
        if (bands + 1 == kBorderBands || lines >= most ||
            !flat(x + lines * sx, y + lines * sy, dx, dy, n, nullptr, band))
          return lines;
      }
      int step = 0;
      for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(band[c] - last[c]));
      if (step <= kBorderStep) return lines;
    }
  };
  const int tallest = p.height / kBorderShare, widest = p.width / kBorderShare;
  // Above and below first looked at away from the corners, where the sides'
  // bands cross them in another colour (a dark line around a white mat);
  // then again over just the span the sides leave, so that only what runs
  // all round is cut (a photo with flat sky between trees keeps its sky).
  int top = 0, bottom = 0, left = widest, right = widest;
  for (int round = 0; round < 2; ++round) {
    top = depth(left, 0, 0, 1, 1, 0, p.width - left - right, tallest);
    bottom = depth(left, p.height - 1, 0, -1, 1, 0, p.width - left - right, tallest);
    left = depth(0, top, 1, 0, 0, 1, p.height - top - bottom, widest);
    right = depth(p.width - 1, top, -1, 0, 0, 1, p.height - top - bottom, widest);
  }
  const int rows = p.height - top - bottom, cols = p.width - left - right;
  if (top + bottom + left + right == 0) return std::nullopt;
  ImageSource::Bitmap out{cols, rows, std::vector<uint8_t>(size_t(cols) * size_t(rows) * 3)};
  for (int y = 0; y < rows; ++y)
    std::copy_n(&p.rgb[(size_t(y + top) * size_t(p.width) + size_t(left)) * 3], size_t(cols) * 3,
                &out.rgb[size_t(y) * size_t(cols) * 3]);
  return out;
}

// Per picture (or per side of a pair), per band of tone: the chroma's
// spread about its mean, which is how much colour it has beyond what its
// tone explains (none in a grayscale copy). Within a band the chroma is explained by a line in the tone, so that a
// tint that grows with the tone (a sepia toning) is explained too.
template <int Bins>
struct OwnColour {
  std::array<double, Bins> n{}, t{}, tt{}, cb{}, cr{}, tcb{}, tcr{}, squares{};
  void add(double tone, double b, double r) {
    const size_t k = size_t(std::clamp(int(tone * Bins), 0, Bins - 1));
    n[k] += 1, t[k] += tone, tt[k] += tone * tone, cb[k] += b, cr[k] += r;
    tcb[k] += tone * b, tcr[k] += tone * r, squares[k] += b * b + r * r;
  }
  // add(tone, b, 0): r's sums stay zero, and b * b + 0 is b * b.
  void add(double tone, double b) {
    const size_t k = size_t(std::clamp(int(tone * Bins), 0, Bins - 1));
    n[k] += 1, t[k] += tone, tt[k] += tone * tone, cb[k] += b;
    tcb[k] += tone * b, squares[k] += b * b;
  }
  // The root mean square over `total` cells or pixels.
  double residual(double total) const {
    double sum = 0;
    for (size_t k = 0; k < n.size(); ++k) {
      if (n[k] <= 0) continue;
      sum += squares[k] - (cb[k] * cb[k] + cr[k] * cr[k]) / n[k];
      const double spread = tt[k] - t[k] * t[k] / n[k];
      if (spread > 1e-9) {
        const double b = tcb[k] - t[k] * cb[k] / n[k], r = tcr[k] - t[k] * cr[k] / n[k];
        sum -= (b * b + r * r) / spread;
      }
    }
    return std::sqrt(std::max(0.0, sum) / total);
  }
};

// The chroma off a picture's mean hue that its tone does not explain, root
// mean square over every other pixel of every other row (luma 0 to 1; the
// pixels are means of many of the photo's, and a quarter of them measure
// the same within a few hundredths of a level). A toned picture (sepia, a
// tint over gray) keeps one hue, so shrinking, which mixes tones whose
// tints differ, leaves its chroma off the line of its tone yet still along
// that hue; a photo's own colours lie off it.
inline __attribute__((always_inline)) double offHue(const float* luma, const float* cb, const float* cr, int w, int h) {
  double mb = 0, mr = 0;
  for (int y = 0; y < h; y += 2)
    for (size_t i = size_t(y) * size_t(w), end = i + size_t(w); i < end; i += 2) mb += cb[i], mr += cr[i];
  const double length = std::hypot(mb, mr);
  const double ub = length > 0 ? mb / length : 1, ur = length > 0 ? mr / length : 0;
  OwnColour<kHueBins> off;
  double n = 0;
  for (int y = 0; y < h; y += 2)
    for (size_t i = size_t(y) * size_t(w), end = i + size_t(w); i < end; i += 2, ++n)
      off.add(luma[i], ub * cr[i] - ur * cb[i]);
  // And the chroma against that hue: a toned picture's tint lies on one
  // side of grey, where a photo's blue sky over brown earth lies on both.
  double against = 0;
  for (int y = 0; y < h; y += 2)
    for (size_t i = size_t(y) * size_t(w), end = i + size_t(w); i < end; i += 2) {
      const double along = ub * cb[i] + ur * cr[i];
      if (along < 0) against += along * along;
    }
  return std::hypot(off.residual(n), std::sqrt(against / std::max(1.0, n)));
}

// Working planes of one print, kept per thread so that a scan allocates them once.
// Planes only grow: pictures of other shapes come and go, and growing again
// after a shrink would clear what is then written anyway. A plane is sized
// as print values are, without zeroing (every value is written before it is
// read), and grows without keeping what it held.
using Plane = std::vector<float, FeaturePrint::Storage<float>>;
struct Scratch {
  Plane luma, cb, cr, smooth, fine, surround, energy, across;
  std::vector<double> sum, inverse;
};

static_assert(kGrid * kGrid <= Kth::kMost);

void atLeast(Plane& plane, size_t n) {
  if (plane.size() >= n) return;
  plane.clear();
  plane.resize(n);
}

// Four rows' values at each x side by side, from blocks of four read
// across and turned (a 4 x 4 turn undoes itself).
using Floats4 = float __attribute__((vector_size(16)));
inline __attribute__((always_inline)) void turned(Floats4& a, Floats4& b, Floats4& c, Floats4& d) {
  const Floats4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Floats4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5), b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5), d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The running mean of radius r along each of 4 x kGroups rows of w (`in` to
// `to`), four sums in one vector: each row's sum takes its values in order,
// in double, whatever the other rows hold. The rows are turned into columns
// of four first, and the means back. A sum waits on its last step, so the
// groups' steps go side by side. REQUIRES: w <= kDecodeLong.
template <int kGroups>
inline __attribute__((always_inline)) void alongRows(const float* in, float* to, int w, int r, const double* inverse) {
  using Doubles4 = double __attribute__((vector_size(32)));
  // Widened once here, though each value is added and later dropped.
  Doubles4 column[kGroups][kDecodeLong];
  const size_t stride = size_t(w);
  int i = 0;
  for (int g = 0; g < kGroups; ++g) {
    const float* rows = in + size_t(4 * g) * stride;
    for (i = 0; i + 4 <= w; i += 4) {
      Floats4 a, b, c, d;
      std::memcpy(&a, rows + size_t(i), sizeof a);
      std::memcpy(&b, rows + stride + size_t(i), sizeof b);
      std::memcpy(&c, rows + 2 * stride + size_t(i), sizeof c);
      std::memcpy(&d, rows + 3 * stride + size_t(i), sizeof d);
      turned(a, b, c, d);
      column[g][i] = __builtin_convertvector(a, Doubles4), column[g][i + 1] = __builtin_convertvector(b, Doubles4);
      column[g][i + 2] = __builtin_convertvector(c, Doubles4), column[g][i + 3] = __builtin_convertvector(d, Doubles4);
    }
    for (; i < w; ++i) {
      const Floats4 v = {rows[size_t(i)], rows[stride + size_t(i)], rows[2 * stride + size_t(i)],
                         rows[3 * stride + size_t(i)]};
      column[g][i] = __builtin_convertvector(v, Doubles4);
    }
  }
  Doubles4 sum[kGroups];
  // Vectors go by reference: by value their passing differs between the builds.
  auto add = [&](int at, bool drop) __attribute__((always_inline)) {
    for (int g = 0; g < kGroups; ++g) {
      if (drop)
        sum[g] -= column[g][at];
      else
        sum[g] += column[g][at];
    }
  };
  Floats4 mean[kGroups][kDecodeLong];
  auto put = [&](int at, double inv) __attribute__((always_inline)) {
    for (int g = 0; g < kGroups; ++g) mean[g][at] = __builtin_convertvector(sum[g] * inv, Floats4);
  };
  for (int g = 0; g < kGroups; ++g) sum[g] = Doubles4{0, 0, 0, 0};
  for (int x = 0; x <= std::min(r, w - 1); ++x) add(x, false);
  // The edges, where the box is cut and a side may add or drop nothing; in
  // between, every step adds one and drops one.
  const int inFrom = std::min(r, w), inTo = std::max(inFrom, w - r - 1);
  auto edge = [&](int x) __attribute__((always_inline)) {
    put(x, inverse[std::min(w - 1, x + r) - std::max(0, x - r) + 1]);
    if (x + r + 1 < w) add(x + r + 1, false);
    if (x - r >= 0) add(x - r, true);
  };
  for (int x = 0; x < inFrom; ++x) edge(x);
  const double inv = inverse[2 * r + 1];
  for (int x = inFrom; x < inTo; ++x) {
    put(x, inv);
    add(x + r + 1, false);
    add(x - r, true);
  }
  for (int x = inTo; x < w; ++x) edge(x);
  for (int g = 0; g < kGroups; ++g) {
    float* const rows = to + size_t(4 * g) * stride;
    for (i = 0; i + 4 <= w; i += 4) {
      Floats4 a = mean[g][i], b = mean[g][i + 1], c = mean[g][i + 2], d = mean[g][i + 3];
      turned(a, b, c, d);
      std::memcpy(rows + size_t(i), &a, sizeof a);
      std::memcpy(rows + stride + size_t(i), &b, sizeof b);
      std::memcpy(rows + 2 * stride + size_t(i), &c, sizeof c);
      std::memcpy(rows + 3 * stride + size_t(i), &d, sizeof d);
    }
    for (; i < w; ++i) {
      const Floats4 v = mean[g][i];
      rows[size_t(i)] = v[0], rows[stride + size_t(i)] = v[1], rows[2 * stride + size_t(i)] = v[2];
      rows[3 * stride + size_t(i)] = v[3];
    }
  }
}

// Mean over a box of radius r, clipped at the edges, separable, by running
// sums; `out` may be `in`.
inline __attribute__((always_inline)) void boxBlur(const Plane& in, Plane& out, int w, int h, int r, Scratch& s) {
  atLeast(s.across, size_t(w) * size_t(h));
  atLeast(out, size_t(w) * size_t(h));
  s.inverse.resize(size_t(2 * r + 2));
  for (int c = 1; c <= 2 * r + 1; ++c) s.inverse[size_t(c)] = 1.0 / c;
  const double* inverse = s.inverse.data();
  float* across = s.across.data();
  int y = 0;
  for (; y + 8 <= h; y += 8) alongRows<2>(&in[size_t(y) * size_t(w)], across + size_t(y) * size_t(w), w, r, inverse);
  for (; y + 4 <= h; y += 4) alongRows<1>(&in[size_t(y) * size_t(w)], across + size_t(y) * size_t(w), w, r, inverse);
  if (y < h) {
    // The last rows, made four with copies of the last.
    float rows[4 * kDecodeLong], means[4 * kDecodeLong];
    for (int k = 0; k < 4; ++k) std::copy_n(&in[size_t(std::min(y + k, h - 1)) * size_t(w)], w, rows + k * w);
    alongRows<1>(rows, means, w, r, inverse);
    std::copy_n(means, size_t(h - y) * size_t(w), across + size_t(y) * size_t(w));
  }
  // Down the columns, a row of sums at a time.
  s.sum.assign(size_t(w), 0);
  double* __restrict sum = s.sum.data();
  for (int y = 0; y <= std::min(r, h - 1); ++y)
    for (int x = 0; x < w; ++x) sum[x] += across[size_t(y) * size_t(w) + size_t(x)];
  // Where a row both adds and drops, one pass does the row's output and both
  // steps of each sum, in the same order as three passes would.
  for (int y = 0; y < h; ++y) {
    const double k = inverse[std::min(h - 1, y + r) - std::max(0, y - r) + 1];
    float* __restrict to = &out[size_t(y) * size_t(w)];
    const float* __restrict add = y + r + 1 < h ? across + size_t(y + r + 1) * size_t(w) : nullptr;
    const float* __restrict drop = y - r >= 0 ? across + size_t(y - r) * size_t(w) : nullptr;
    if (add && drop) {
      for (int x = 0; x < w; ++x) {
        to[x] = float(sum[x] * k);
        sum[x] = (sum[x] + double(add[x])) - double(drop[x]);
      }
      continue;
    }
    for (int x = 0; x < w; ++x) to[x] = float(sum[x] * k);
    if (add)
      for (int x = 0; x < w; ++x) sum[x] += add[x];
    if (drop)
      for (int x = 0; x < w; ++x) sum[x] -= drop[x];
  }
}

// `out` (w x h): `band` less its mean within radius `around`, divided by
// the root of that's local energy within radius `spread`, so that faint and
// strong structure count alike and flat stays flat.
inline __attribute__((always_inline)) void levelled(const Plane& band, int around, int spread, float* out, int w, int h,
                                                    Scratch& s) {
  const size_t n = size_t(w) * size_t(h);
  boxBlur(band, s.surround, w, h, around, s);
  atLeast(s.energy, n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = band[i] - s.surround[i];
    s.energy[i] = out[i] * out[i];
  }
  boxBlur(s.energy, s.energy, w, h, kNear, s);
  // min and max, not clamp: the same for these finite values, and in vectors.
  for (size_t i = 0; i < n; ++i)
    out[i] = std::max(-kNearMost, std::min(out[i] / std::sqrt(s.energy[i] + kFloor * kFloor), kNearMost));
  for (size_t i = 0; i < n; ++i) s.energy[i] = out[i] * out[i];
  boxBlur(s.energy, s.energy, w, h, spread, s);
  for (size_t i = 0; i < n; ++i) out[i] /= std::sqrt(s.energy[i] + kNearFloor * kNearFloor);
}

// Bilinear sample of plane p (w x h) at (x, y), counted in its samples, clamped to the plane.
inline __attribute__((always_inline)) float sample(const float* p, int w, int h, float x, float y) {
  x = std::clamp(x, 0.0f, float(w - 1));
  y = std::clamp(y, 0.0f, float(h - 1));
  const int x0 = std::min(int(x), std::max(0, w - 2)), y0 = std::min(int(y), std::max(0, h - 2));
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  const float* r0 = p + size_t(y0) * size_t(w);
  const float* r1 = p + size_t(y1) * size_t(w);
  return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]);
}

// sample() where (x, y) lies more than half a sample inside the plane's
// edges, as no clamp is needed there: the same value, for less work.
inline __attribute__((always_inline)) float sampleWithin(const float* p, int w, float x, float y) {
  const int x0 = int(x), y0 = int(y);
  const float fx = x - float(x0), fy = y - float(y0);
  const float* r0 = p + size_t(y0) * size_t(w);
  const float* r1 = p + size_t(y0 + 1) * size_t(w);
  return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

// Where a bilinear sample of a plane (w x h) at (x, y) reads, and with what
// weights, as sample() takes it: for planes of one size sampled at one place.
struct Tap {
  size_t r0, r1;
  int x0, x1;
  float fx, fy;
  float of(const float* p) const {
    return (1 - fy) * ((1 - fx) * p[r0 + size_t(x0)] + fx * p[r0 + size_t(x1)]) +
           fy * ((1 - fx) * p[r1 + size_t(x0)] + fx * p[r1 + size_t(x1)]);
  }
};
inline Tap tap(int w, int h, float x, float y) {
  x = std::clamp(x, 0.0f, float(w - 1));
  y = std::clamp(y, 0.0f, float(h - 1));
  const int x0 = std::min(int(x), std::max(0, w - 2)), y0 = std::min(int(y), std::max(0, h - 2));
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  return {size_t(y0) * size_t(w), size_t(y1) * size_t(w), x0, x1, x - float(x0), y - float(y0)};
}

// How the cells of one grid (gw x gh) land on another picture (w x h pixels):
// zoomed by z, turned by t degrees, and offset by (tx, ty) cells from where
// their centres meet.
struct Pose {
  double z = 1, t = 0, tx = 0, ty = 0;
};
// How the distance looks at two prints: at the pose found; as they lie, the
// overlay's cells found from a line fitted to the tone; or found from the
// tone's even line; or with one side's clipped shadows left out (see
// distance()).
enum class Look { found, lying, lyingEven, clipped };
struct Mapping {
  float x0, y0, dxi, dyi, dxj, dyj;  // the centre of cell (0, 0) in pixels; the steps along i and along j
  Mapping(const Pose& p, int gw, int gh, int w, int h) {
    const double c = std::cos(p.t * M_PI / 180) * kCell / p.z, s = std::sin(p.t * M_PI / 180) * kCell / p.z;
    const double u = 0.5 - gw / 2.0 + p.tx, v = 0.5 - gh / 2.0 + p.ty;
    x0 = float(w / 2.0 + c * u - s * v), y0 = float(h / 2.0 + s * u + c * v);
    dxi = float(c), dyi = float(s), dxj = float(-s), dyj = float(c);
  }
  float x(int i, int j) const { return x0 + float(i) * dxi + float(j) * dxj; }
  float y(int i, int j) const { return y0 + float(i) * dyi + float(j) * dyj; }
};

// One row of cells under a mapping, eight at a time: cells i = from, from +
// step, ... (below `to`) of row j, their points (Mapping::x(), y()), whether
// each lies inside layout L (Layout::inside()), and there the sample of L's
// plane p (sampleWithin()); each value as those take it one at a time. Gives
// how many; in[k] is -1 where the k-th lies inside, 0 elsewhere (its value
// then is no sample). REQUIRES: L's border is over half a pixel wide, and
// values and in hold kRowSamples.
// With Pixels, j and i count working pixels, each at its centre in cells
// ((x + 0.5) / kCell - 0.5), and values and in hold kPixelSamples.
constexpr int kRowSamples = kGrid + 8, kPixelSamples = kGrid * kCell + 8;
template <bool Pixels = false>
inline __attribute__((always_inline)) int rowSamples(const float* p, const Layout& L, const Mapping& map, int j,
                                                     int from, int to, int step, float* values, int* in) {
  using Floats8 = float __attribute__((vector_size(32)));
  using Ints8 = int __attribute__((vector_size(32)));
  const int n = to > from ? (to - from + step - 1) / step : 0;
  const float m = float(L.margin * kCell), right = float(L.w) - m, bottom = float(L.h) - m;
  const float cj = Pixels ? (float(j) + 0.5f) / kCell - 0.5f : float(j);
  const float alongJx = cj * map.dxj, alongJy = cj * map.dyj;
  const Ints8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < n; k += 8) {
    Floats8 fi = __builtin_convertvector(from + (k + lane) * step, Floats8);
    if (Pixels) fi = (fi + 0.5f) / kCell - 0.5f;
    const Floats8 px = map.x0 + fi * map.dxi + alongJx, py = map.y0 + fi * map.dyi + alongJy;
    const Ints8 inside = (px >= m) & (py >= m) & (px <= right) & (py <= bottom);
    const Floats8 x = px - 0.5f, y = py - 0.5f;
    // A point outside reads the plane's first pixels, not past its edge.
    const Ints8 x0 = __builtin_convertvector(x, Ints8) & inside, y0 = __builtin_convertvector(y, Ints8) & inside;
    const Floats8 fx = x - __builtin_convertvector(x0, Floats8), fy = y - __builtin_convertvector(y0, Floats8);
    const Ints8 at = y0 * L.w + x0;  // a plane holds far fewer than 2^31 values
    // Each lane's two neighbours in a row are one 8-byte load; lanes 0, 1, 4, 5
    // and 2, 3, 6, 7 side by side, so one in-lane shuffle parts left from right.
    using Pair = float __attribute__((vector_size(8)));
    auto pair = [](const float* q) __attribute__((always_inline)) {
      Pair v;
      std::memcpy(&v, q, sizeof v);
      return v;
    };
    auto two = [&](int l0, int l1, int row) __attribute__((always_inline)) {
      return Floats4(__builtin_shufflevector(pair(p + at[l0] + row), pair(p + at[l1] + row), 0, 1, 2, 3));
    };
    const Floats8 top0 = __builtin_shufflevector(two(0, 1, 0), two(4, 5, 0), 0, 1, 2, 3, 4, 5, 6, 7);
    const Floats8 top1 = __builtin_shufflevector(two(2, 3, 0), two(6, 7, 0), 0, 1, 2, 3, 4, 5, 6, 7);
    const Floats8 bottom0 = __builtin_shufflevector(two(0, 1, L.w), two(4, 5, L.w), 0, 1, 2, 3, 4, 5, 6, 7);
    const Floats8 bottom1 = __builtin_shufflevector(two(2, 3, L.w), two(6, 7, L.w), 0, 1, 2, 3, 4, 5, 6, 7);
    const Floats8 a = __builtin_shufflevector(top0, top1, 0, 2, 8, 10, 4, 6, 12, 14);
    const Floats8 b = __builtin_shufflevector(top0, top1, 1, 3, 9, 11, 5, 7, 13, 15);
    const Floats8 c = __builtin_shufflevector(bottom0, bottom1, 0, 2, 8, 10, 4, 6, 12, 14);
    const Floats8 d = __builtin_shufflevector(bottom0, bottom1, 1, 3, 9, 11, 5, 7, 13, 15);
    const Floats8 v = (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d);
    std::memcpy(values + k, &v, sizeof v);
    std::memcpy(in + k, &inside, sizeof inside);
  }
  return n;
}

// Memory of a print's size (the largest print: 32 x 32 cells) kept for the
// next print: a scan holds up to a few dozen prints at a time (made ahead,
// and kept for the window ahead), 12 to a chunk. Every chunk asks for a huge
// page: a chunk of ordinary pages costs its prints 512 faults where a huge
// one costs one, and a scan on eight workers fills six or seven. A print past
// the chunks is an allocation of its own, mapped and faulted afresh each time.
// Never destroyed: prints may be let go while the program ends.
Blocks& prints() {
  static const size_t size = Layout(kGrid, kGrid).size() * sizeof(float);
  static Blocks* const b = new Blocks(size, size / 2, Blocks::kMaxChunks);
  return *b;
}
// Each thread's eight working planes come from the blocks threads keep.
static_assert(size_t(kDecodeLong) * kDecodeLong * sizeof(float) == Blocks::kThreadBlock);
Blocks* blocksFor(size_t bytes) {
  if (prints().serves(bytes)) return &prints();
  if (Blocks::thread().serves(bytes)) return &Blocks::thread();
  return nullptr;
}

// Kept per thread, as prints are made one after another on each worker; a
// scan's own thread lets go of its planes at the scan's end.
thread_local Scratch scratch;

}  // namespace

void* FeaturePrint::take(size_t bytes) {
  Blocks* const b = blocksFor(bytes);
  if (!b) return ::operator new(bytes);
  if (void* block = b->take()) return block;
  throw std::bad_alloc();
}

void FeaturePrint::give(void* block, size_t bytes) noexcept {
  if (Blocks* const b = blocksFor(bytes))
    b->give(block);
  else
    ::operator delete(block);
}

void FeaturePrint::letGo() noexcept {
  scratch = Scratch{};
  ImageSource::letGo();
  prints().letGo();
  Blocks::thread().letGo();
}

std::optional<FeaturePrint> FeaturePrint::of(const std::string& path, ImageSource::Failure* why) {
  // The print smooths what it reads: a softer JPEG at 1/4 serves it as well.
  auto picture = ImageSource::read(path, {kDecodeLong, 0, true}, why);
  if (!picture) return std::nullopt;
  return of(*picture);
}

namespace {

// The print of a picture, as FeaturePrint::of() makes it; compiled for each
// kind of processor below, with the same operations in the same order.
inline __attribute__((always_inline)) FeaturePrint make(const ImageSource::Bitmap& framed) {
  const std::optional<ImageSource::Bitmap> inside = withoutBorder(framed);
  const ImageSource::Bitmap& picture = inside ? *inside : framed;
  const bool wide = picture.width >= picture.height;
  const double aspect = double(std::min(picture.width, picture.height)) / std::max(picture.width, picture.height);
  const int shortCells = std::max(1, int(std::lround(kGrid * aspect)));
  FeaturePrint print;
  print.gridWidth = wide ? kGrid : shortCells;
  print.gridHeight = wide ? shortCells : kGrid;
  const Layout L(print.gridWidth, print.gridHeight);
  print.values.resize(L.size());  // every value is written below
  float* out = print.values.data();

  // Luma and chroma on square cells of kCell pixels.
  const ImageSource::Bitmap work = ImageSource::resample(picture, L.w, L.h);
  const size_t n = size_t(L.w) * size_t(L.h);
  Scratch& s = scratch;
  auto& [luma, cb, cr, smooth, fine, surround, energy, across, sum, inverse] = s;
  atLeast(luma, n), atLeast(cb, n), atLeast(cr, n);
  for (size_t i = 0; i < n; ++i) {
    const float r = work.rgb[i * 3] / 255.0f, g = work.rgb[i * 3 + 1] / 255.0f, b = work.rgb[i * 3 + 2] / 255.0f;
    luma[i] = 0.299f * r + 0.587f * g + 0.114f * b;
    cb[i] = -0.168736f * r - 0.331264f * g + 0.5f * b;
    cr[i] = 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
  out[L.offHue()] = float(offHue(luma.data(), cb.data(), cr.data(), L.w, L.h));
  // Detail: smoothed luma less its surroundings' mean, divided by the local
  // energy of that, so that every textured part counts alike and a bright
  // edge (a horizon, an overlay) does not outweigh the rest.
  boxBlur(luma, smooth, L.w, L.h, kSmooth, s);
  boxBlur(smooth, smooth, L.w, L.h, kSmooth, s);
  const float* detail = out + L.plane();
  levelled(smooth, kSurround, kEnergy, out + L.plane(), L.w, L.h, s);
  // Texture: the same at the finest scale the working pixels hold, where
  // different photos of one palette and layout (two skylines under cloud)
  // part even when their larger shapes agree.
  boxBlur(luma, fine, L.w, L.h, kTextureSmooth, s);
  levelled(fine, kTextureSurround, kTextureSurround, out + L.texture(), L.w, L.h, s);
  // How much texture each cell holds: a clear sky none, though the detail
  // about a horizon below it reaches into it.
  {
    const float* x = out + L.texture();
    float* e = out + L.busy();
    std::fill_n(e, L.cells, 0.0f);
    for (int y = 0; y < L.h; ++y) {
      float* cells = e + size_t(y / kCell) * size_t(L.gw);
      const float* row = x + size_t(y) * size_t(L.w);
      for (int c = 0; c < L.gw; ++c)
        cells[c] += (row[3 * c] * row[3 * c] + row[3 * c + 1] * row[3 * c + 1] + row[3 * c + 2] * row[3 * c + 2]) /
                    (kCell * kCell);
    }
  }
  // Tone and chroma: the mean of each cell.
  boxBlur(cb, cb, L.w, L.h, kChromaSmooth, s);
  boxBlur(cr, cr, L.w, L.h, kChromaSmooth, s);
  float* tone = out + L.tone();
  std::fill_n(tone, 3 * L.cells, 0.0f);
  // Each cell adds its pixels row by row, left to right; the cells of a row side by side.
  for (int plane = 0; plane < 3; ++plane) {
    const float* from = plane == 0 ? smooth.data() : plane == 1 ? cb.data() : cr.data();
    for (int y = 0; y < L.h; ++y) {
      float* cells = tone + size_t(plane) * L.cells + size_t(y / kCell) * size_t(L.gw);
      const float* row = from + size_t(y) * size_t(L.w);
      for (int c = 0; c < L.gw; ++c) {
        static_assert(kCell == 3);
        cells[c] = ((cells[c] + row[3 * c] / (kCell * kCell)) + row[3 * c + 1] / (kCell * kCell)) +
                   row[3 * c + 2] / (kCell * kCell);
      }
    }
  }

  // The views: detail at each cell's centre of the picture zoomed and turned,
  // at full and at half the cells.
  const bool within = L.margin * kCell > 0.5;  // as in distance()
  for (int v = 0; v < kViews; ++v) {
    const Mapping map(Pose{std::exp(kZetas[size_t(v) / kTurns.size()]), kTurns[size_t(v) % kTurns.size()], 0, 0}, L.gw,
                      L.gh, L.w, L.h);
    float* d = out + L.fine(v);
    float* spans = d + L.cells;
    for (int j = 0; j < L.gh; ++j) {
      int first = L.gw, end = 0;
      float* row = d + size_t(j) * size_t(L.gw);
      if (within) {
        float values[kRowSamples];
        int in[kRowSamples];
        rowSamples(detail, L, map, j, 0, L.gw, 1, values, in);
        // Cells outside hold 0; the span runs from the first inside to past the last.
        for (int i = 0; i < L.gw; ++i) row[i] = in[i] ? values[i] : 0.0f;
        for (int i = 0; i < L.gw; ++i)
          if (in[i]) {
            first = i;
            break;
          }
        for (int i = L.gw; i > 0; --i)
          if (in[i - 1]) {
            end = i;
            break;
          }
      } else {
        for (int i = 0; i < L.gw; ++i) {
          row[i] = 0;
          const float px = map.x(i, j), py = map.y(i, j);
          if (!L.inside(px, py)) continue;
          row[i] = sample(detail, L.w, L.h, px - 0.5f, py - 0.5f);
          first = std::min(first, i), end = i + 1;
        }
      }
      spans[2 * j] = float(std::min(first, end)), spans[2 * j + 1] = float(end);
    }
    float* c = out + L.coarse(v);
    float* coarseSpans = c + L.coarseCells;
    for (int j = 0; j < L.ch; ++j) {
      const int j0 = std::min(2 * j, L.gh - 1), j1 = std::min(2 * j + 1, L.gh - 1);
      const int from = int(std::max(spans[2 * j0], spans[2 * j1]));
      const int to = int(std::min(spans[2 * j0 + 1], spans[2 * j1 + 1]));
      int first = L.cw, end = 0;
      for (int i = 0; i < L.cw; ++i) {
        const int i0 = std::min(2 * i, L.gw - 1), i1 = std::min(2 * i + 1, L.gw - 1);
        c[size_t(j) * size_t(L.cw) + size_t(i)] = 0;
        if (i0 < from || i1 >= to) continue;
        c[size_t(j) * size_t(L.cw) + size_t(i)] =
            (d[size_t(j0) * size_t(L.gw) + size_t(i0)] + d[size_t(j0) * size_t(L.gw) + size_t(i1)] +
             d[size_t(j1) * size_t(L.gw) + size_t(i0)] + d[size_t(j1) * size_t(L.gw) + size_t(i1)]) /
            4;
        first = std::min(first, i), end = i + 1;
      }
      coarseSpans[2 * j] = float(std::min(first, end)), coarseSpans[2 * j + 1] = float(end);
    }
  }
  return print;
}

// Wider vectors take the planes' running sums twice as many at a time (see
// ImageSource::wideVectors).
__attribute__((target("avx2"))) FeaturePrint makeWide(const ImageSource::Bitmap& picture) { return make(picture); }
FeaturePrint makeNarrow(const ImageSource::Bitmap& picture) { return make(picture); }

}  // namespace

FeaturePrint FeaturePrint::of(const ImageSource::Bitmap& picture) {
  return ImageSource::wideVectors() ? makeWide(picture) : makeNarrow(picture);
}

namespace {

using Floats = float __attribute__((vector_size(16)));
constexpr int kLanes = int(sizeof(Floats) / sizeof(float));

inline Floats load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Two vectors' worth, split again into halves where summed. Never passed
// by value: its passing differs between the builds.
using Floats2 = float __attribute__((vector_size(2 * sizeof(Floats))));

inline float total(Floats v) {
  float s = 0;
  for (int l = 0; l < kLanes; ++l) s += v[l];
  return s;
}

// A view's spans (see Layout) as whole numbers, taken once for the many
// alignments a distance tries.
struct Spans {
  int at[2 * kGrid];
  int from = 0, to = 0;  // the rows that hold any cell
  void of(const float* view, int w, int h) {
    const float* spans = view + size_t(w) * size_t(h);
    from = h, to = 0;
    for (int k = 0; k < h; ++k) {
      at[2 * k] = int(spans[2 * k]), at[2 * k + 1] = int(spans[2 * k + 1]);
      if (at[2 * k] < at[2 * k + 1]) from = std::min(from, k), to = k + 1;
    }
  }
};

// The correlation of view a (aw x ah) with view b (bw x bh) where a's cell
// (i, j) meets b's (i + sx, j + sy), over the cells inside both; -2 when they
// share nothing to correlate.
inline __attribute__((always_inline)) double correlation(const float* a, const Spans& as, int aw, int ah,
                                                         const float* b, const Spans& bs, int bw, int bh, int sx,
                                                         int sy) {
  const int* aSpans = as.at;
  const int* bSpans = bs.at;
  // Rows without cells on either side add nothing.
  const int y0 = std::max({0, -sy, as.from, bs.from - sy}), y1 = std::min({ah, bh - sy, as.to, bs.to - sy});
  Floats ab{}, aa{}, bb{};
  float tab = 0, taa = 0, tbb = 0;
  const float* ra = a + size_t(std::max(0, y0)) * size_t(aw);
  const float* rb = b + size_t(std::max(0, y0 + sy)) * size_t(bw) + sx;
  for (int y = y0; y < y1; ++y, ra += aw, rb += bw) {
    const int yb = y + sy;
    const int x0 = std::max(aSpans[2 * y], bSpans[2 * yb] - sx);
    const int x1 = std::min(aSpans[2 * y + 1], bSpans[2 * yb + 1] - sx);
    const float* pa = ra + x0;
    const float* pb = rb + x0;
    int n = x1 - x0;
    // Eight at a time where the processor has room, each lane still taking
    // its two products one after the other.
    for (; n >= 2 * kLanes; n -= 2 * kLanes, pa += 2 * kLanes, pb += 2 * kLanes) {
      Floats2 va, vb;
      std::memcpy(&va, pa, sizeof va);
      std::memcpy(&vb, pb, sizeof vb);
      const Floats2 pab = va * vb, paa = va * va, pbb = vb * vb;
      ab += __builtin_shufflevector(pab, pab, 0, 1, 2, 3), aa += __builtin_shufflevector(paa, paa, 0, 1, 2, 3),
          bb += __builtin_shufflevector(pbb, pbb, 0, 1, 2, 3);
      ab += __builtin_shufflevector(pab, pab, 4, 5, 6, 7), aa += __builtin_shufflevector(paa, paa, 4, 5, 6, 7),
          bb += __builtin_shufflevector(pbb, pbb, 4, 5, 6, 7);
    }
    if (n >= kLanes) {
      const Floats va = load(pa), vb = load(pb);
      ab += va * vb;
      aa += va * va;
      bb += vb * vb;
      n -= kLanes, pa += kLanes, pb += kLanes;
    }
    for (; n > 0; --n, ++pa, ++pb) tab += *pa * *pb, taa += *pa * *pa, tbb += *pb * *pb;
  }
  const double sab = total(ab) + tab, saa = total(aa) + taa, sbb = total(bb) + tbb;
  if (saa <= 1e-9 || sbb <= 1e-9) return -2;
  return sab / std::sqrt(saa * sbb);
}

// The vertex of the parabola through (-1, lo), (0, mid), (1, hi), within half a step.
double vertex(double lo, double mid, double hi) {
  const double curve = lo - 2 * mid + hi;
  if (curve >= 0) return 0;
  return std::clamp((lo - hi) / (2 * curve), -0.5, 0.5);
}

struct Sums {
  double ab = 0, aa = 0, bb = 0;
};

// Marks in each `out` of `marks` the cells (gw x gh) within its `reach`
// cells of a cell `seeds` marks, in one pass over them.
struct Marks {
  int reach;
  bool* out;
};
void markAround(const bool* seeds, int gw, int gh, std::initializer_list<Marks> marks) {
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i) {
      if (!seeds[size_t(j) * size_t(gw) + size_t(i)]) continue;
      for (const auto& [reach, out] : marks)
        for (int y = std::max(0, j - reach); y <= std::min(gh - 1, j + reach); ++y)
          for (int x = std::max(0, i - reach); x <= std::min(gw - 1, i + reach); ++x)
            out[size_t(y) * size_t(gw) + size_t(x)] = true;
    }
}

// The share of a print's cells that are black; asked for every pair, so
// counted four cells at a time.
double blackShare(const float* tone, size_t cells) {
  using Ints4 = int __attribute__((vector_size(16)));
  constexpr float kBlack = float(kClippedTone);
  Ints4 blacks = {};
  size_t c = 0;
  for (; c + 4 <= cells; c += 4) {
    Floats4 t;
    std::memcpy(&t, tone + c, sizeof t);
    blacks -= t < kBlack;  // -1 where true
  }
  int black = blacks[0] + blacks[1] + blacks[2] + blacks[3];
  for (; c < cells; ++c) black += tone[c] < kBlack;
  return double(black) / double(std::max<size_t>(1, cells));
}

// Marks in `clipped` the cells of `landed` (of `cells`) that one side's
// clipped shadows blacken, `ta` and `tb` the two sides' tone there; whether
// any.
bool clippedShadows(const float* ta, const float* tb, const bool* landed, size_t cells, bool* clipped) {
  size_t n = 0;
  for (size_t c = 0; c < cells; ++c) n += landed[c];
  bool any = false;
  for (const auto& [x, y] : {std::pair{tb, ta}, std::pair{ta, tb}}) {  // x: the side that may be clipped
    float dark[kGrid * kGrid], lit[kGrid * kGrid];
    size_t d = 0, l = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t c = 0; c < cells; ++c) {
      if (!landed[c]) continue;
      if (x[c] < kClippedTone) {
        dark[d++] = y[c];
        continue;
      }
      lit[l++] = y[c];
      sx += x[c], sy += y[c], sxx += double(x[c]) * x[c], syy += double(y[c]) * y[c], sxy += double(x[c]) * y[c];
    }
    if (double(d) < kClippedLeast * double(n) || double(l) < kLitLeast * double(n)) continue;
    const double vx = sxx - sx * sx / double(l), vy = syy - sy * sy / double(l), cxy = sxy - sx * sy / double(l);
    if (vx <= 1e-12 || vy <= 1e-12) continue;
    const double slope = cxy / vy;
    if (cxy / std::sqrt(vx * vy) < kLitAgree || slope < kClipSlopeLeast || slope > kClipSlopeMost) continue;
    const size_t shadow = std::min(d - 1, size_t(double(d) * kShadowShare));
    if (Kth::smallest(dark, int(d), int(shadow)) > kShadowTone) continue;
    std::sort(lit, lit + l);
    double below = 0;  // pairs of a black cell and a lit one where the other side is darker in the first
    for (size_t k = 0; k < d; ++k) below += double(lit + l - std::upper_bound(lit, lit + l, dark[k]));
    if (below < kClipOrder * double(d) * double(l)) continue;
    for (size_t c = 0; c < cells; ++c)
      if (landed[c] && x[c] < kClippedTone) clipped[c] = any = true;
  }
  return any;
}

// sqrt(2 - 2 rho) / 2: 0 when neither side has anything, half-way when only one has.
double apart(const Sums& s) {
  if (s.aa <= 1e-9 && s.bb <= 1e-9) return 0;
  if (s.aa <= 1e-9 || s.bb <= 1e-9) return std::sqrt(0.5);
  return std::sqrt(std::max(0.0, 2 - 2 * s.ab / std::sqrt(s.aa * s.bb))) / 2;
}

// The mean correlation of the regions where either side has a share of
// the mean energy, the ones that agree least left out: each region counts
// alike, however strong its detail.
Sums evenly(const std::array<Sums, kRegions>& regions) {
  double mean = 0;
  for (const Sums& s : regions) mean += s.aa + s.bb;
  mean /= kRegions;
  std::array<double, kRegions> rho;
  int used = 0;
  for (int r = 0; r < kRegions; ++r) {
    const Sums& s = regions[size_t(r)];
    if (s.aa + s.bb <= kRegionLeast * mean) continue;
    rho[size_t(used++)] = s.aa <= 1e-9 || s.bb <= 1e-9 ? 0 : s.ab / std::sqrt(s.aa * s.bb);
  }
  if (used == 0) return Sums{};
  std::sort(rho.begin(), rho.begin() + used, std::greater<>());
  const int kept = std::max(1, used - int(std::lround(double(used) * kDropped / kRegions)));
  double sum = 0;
  for (int k = 0; k < kept; ++k) sum += rho[size_t(k)];
  return Sums{sum / kept, 1, 1};
}

// Estimates of correlation() for one view of a (at most kAcross cells
// across and down) against views of b at three by three shifts: the same
// products summed in another order (whole rows of vectors, the spans as
// masks), so each lies at most kEstimateOff from correlation()'s. A view's
// cells outside its spans hold 0.
constexpr double kEstimateOff = 1e-3;  // float sums of at most 1024 products either way part by under 3e-4
constexpr double kNothing = 1e-6;      // a sum of squares below this may be under correlation()'s 1e-9
// Whether an estimate (rho, the lesser sum of squares) may part from
// correlation() by more than kEstimateOff: no number, or sums too small to tell.
inline bool doubtful(double rho, double least) { return !(rho >= -2) || (least > 0 && least < kNothing); }

template <int kAcross>
struct Estimates {
  using Floats8 = float __attribute__((vector_size(32)));
  using Ints8 = int __attribute__((vector_size(32)));
  static constexpr int kShifted = kAcross + 8;  // b's row as three shifts read it
  Spans as, bs;
  int aw, ah;
  alignas(32) float aCells[kAcross][kAcross], aIn[kAcross][kAcross];
  alignas(32) float bCells[kAcross][kShifted], bIn[kAcross][kShifted];
};

inline __attribute__((always_inline)) void spanMask(float* to, int n, int from, int end) {
  using Ints8 = int __attribute__((vector_size(32)));
  const Ints8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < n; k += 8) {
    const Ints8 in = (k + lane >= from) & (k + lane < end);
    std::memcpy(to + k, &in, sizeof in);
  }
}

// Takes view a (aw x ah cells).
template <int kAcross>
inline __attribute__((always_inline)) void estimatesOf(Estimates<kAcross>& e, const float* a, int aw, int ah) {
  e.aw = aw, e.ah = ah;
  e.as.of(a, aw, ah);
  for (int j = 0; j < ah; ++j) {
    std::fill_n(e.aCells[j], kAcross, 0.0f);
    std::copy_n(a + size_t(j) * size_t(aw), aw, e.aCells[j]);
    spanMask(e.aIn[j], kAcross, e.as.at[2 * j], e.as.at[2 * j + 1]);
  }
}

// Estimates a against view b (bw x bh cells), b's cell (i + sx, j + sy)
// meeting a's (i, j) for sx = cx - 1 to cx + 1 and sy = cy - 1 to cy + 1:
// `take` has each (sx, sy, rho, the lesser sum of squares) in that order,
// rho -2 where that sum is 0.
template <int kAcross, class Take>
inline __attribute__((always_inline)) void estimateAgainst(Estimates<kAcross>& e, const float* b, int bw, int bh,
                                                           int cx, int cy, Take take) {
  using Floats8 = typename Estimates<kAcross>::Floats8;
  using Ints8 = typename Estimates<kAcross>::Ints8;
  constexpr int kShifted = Estimates<kAcross>::kShifted, kVectors = kAcross / 8;
  // Vectors go by reference: by value their passing differs between the builds.
  auto load = [](Floats8 & v, const float* p) __attribute__((always_inline)) { std::memcpy(&v, p, sizeof v); };
  auto addMasked = [](Floats8 & to, const Floats8& v, const float* mask) __attribute__((always_inline)) {
    Ints8 m;
    std::memcpy(&m, mask, sizeof m);
    to += Floats8(Ints8(v) & m);
  };
  auto sum = [](const Floats8& v) __attribute__((always_inline)) {
    const Floats4 half = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    return double((half[0] + half[2]) + (half[1] + half[3]));
  };
  // b's cell k + cx - 1 at k; the rest of the row 0.
  const int kFrom = std::max(0, 1 - cx), kTo = std::min(kShifted, bw + 1 - cx);
  e.bs.of(b, bw, bh);
  for (int j = e.bs.from; j < e.bs.to; ++j) {
    std::fill_n(e.bCells[j], kShifted, 0.0f);
    if (kTo > kFrom) std::copy_n(b + size_t(j) * size_t(bw) + size_t(kFrom + cx - 1), kTo - kFrom, e.bCells[j] + kFrom);
    spanMask(e.bIn[j], kShifted, e.bs.at[2 * j] - cx + 1, e.bs.at[2 * j + 1] - cx + 1);
  }
  for (int dy = -1; dy <= 1; ++dy) {
    const int sy = cy + dy;
    // Rows without cells on either side add nothing.
    const int y0 = std::max({0, -sy, e.as.from, e.bs.from - sy});
    const int y1 = std::min({e.ah, bh - sy, e.as.to, e.bs.to - sy});
    Floats8 ab[3] = {}, aa[3] = {}, bb[3] = {};
    for (int y = y0; y < y1; ++y)
      for (int q = 0; q < kVectors; ++q) {
        Floats8 va;
        load(va, e.aCells[y] + 8 * q);
        const Floats8 vaa = va * va;
        for (int o = 0; o < 3; ++o) {
          Floats8 vb;
          load(vb, e.bCells[y + sy] + o + 8 * q);
          ab[o] += va * vb;
          addMasked(aa[o], vaa, e.bIn[y + sy] + o + 8 * q);
          addMasked(bb[o], vb * vb, e.aIn[y] + 8 * q);
        }
      }
    for (int o = 0; o < 3; ++o) {
      const double sab = sum(ab[o]), saa = sum(aa[o]), sbb = sum(bb[o]);
      take(cx + o - 1, sy, saa <= 0 || sbb <= 0 ? -2.0 : sab / std::sqrt(saa * sbb), std::min(saa, sbb));
    }
  }
}

}  // namespace

namespace {

// The distance of two prints, as FeaturePrint::distance() gives it; compiled
// for each kind of processor as make() is.
inline __attribute__((always_inline)) std::optional<float> measure(const FeaturePrint& first,
                                                                   const FeaturePrint& second, float enough) {
  auto whole = [](const FeaturePrint& p) {
    return p.gridWidth > 0 && p.gridHeight > 0 && p.gridWidth <= kGrid && p.gridHeight <= kGrid &&
           p.values.size() == Layout(p.gridWidth, p.gridHeight).size();
  };
  if (!whole(first) || !whole(second)) return std::nullopt;
  if (first == second) return 0.0f;
  // The same order of the two whichever way they come, so that the distance is symmetric.
  const bool swap = std::tie(second.gridWidth, second.gridHeight, second.values) <
                    std::tie(first.gridWidth, first.gridHeight, first.values);
  const FeaturePrint& a = swap ? second : first;
  const FeaturePrint& b = swap ? first : second;
  const Layout A(a.gridWidth, a.gridHeight), B(b.gridWidth, b.gridHeight);
  const float* av = a.values.data();
  const float* bv = b.values.data();

  // Coarse search: a as it is against every view of b, shifted a coarse
  // cell each way. Estimates part the views and shifts that are sure not to
  // be best from the few that may be, which correlation() then settles: the
  // best few views, each at its best shift, are those of correlation() alone.
  struct Candidate {
    double rho = -2;
    int view = kBaseView, sx = 0, sy = 0;
  };
  Candidate coarse[kViews];
  const int cx = (B.cw - A.cw) / 2, cy = (B.ch - A.ch) / 2;
  const float* aCoarseView = av + A.coarse(kBaseView);
  Spans aCoarse, bCoarse;
  aCoarse.of(aCoarseView, A.cw, A.ch);
  auto exact = [&](int v, int sx, int sy) __attribute__((always_inline)) {
    return correlation(aCoarseView, aCoarse, A.cw, A.ch, bv + B.coarse(v), bCoarse, B.cw, B.ch, sx, sy);
  };
  double estimate[kViews][9], most[kViews];
  bool unsure[kViews] = {};
  {
    Estimates<kGrid / 2> e;
    estimatesOf(e, aCoarseView, A.cw, A.ch);
    for (int v = 0; v < kViews; ++v) {
      most[v] = -2;
      estimateAgainst(e, bv + B.coarse(v), B.cw, B.ch, cx, cy, [&](int sx, int sy, double r, double least) {
        estimate[v][3 * (sy - cy + 1) + sx - cx + 1] = r;
        most[v] = std::max(most[v], r);
        if (doubtful(r, least)) unsure[v] = true;
      });
    }
  }
  double third = -2;  // the third best estimate of a view
  {
    double top[kViews];
    std::copy_n(most, kViews, top);
    std::nth_element(top, top + kCandidates - 1, top + kViews, std::greater<>());
    third = top[kCandidates - 1];
  }
  // A view's best shift by correlation(), where `all` or its estimate may be best.
  auto settle = [&](int v, bool all) {
    coarse[size_t(v)] = {-2, v, cx, cy};
    bCoarse.of(bv + B.coarse(v), B.cw, B.ch);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!all && estimate[v][3 * (dy + 1) + dx + 1] < most[v] - 2 * kEstimateOff) continue;
        const double r = exact(v, cx + dx, cy + dy);
        if (r > coarse[size_t(v)].rho) coarse[size_t(v)] = {r, v, cx + dx, cy + dy};
      }
  };
  bool settled = true;
  for (int v = 0; v < kViews; ++v) {
    if (!unsure[v] && most[v] < third - 2 * kEstimateOff) {
      coarse[size_t(v)] = {most[v], v, cx, cy};  // below the best few whatever correlation() gives
      continue;
    }
    settle(v, unsure[v]);
    for (int u = 0; u < v; ++u)
      if (coarse[size_t(u)].rho == coarse[size_t(v)].rho && coarse[size_t(v)].rho > -2) settled = false;
  }
  // Views that agree exactly: which comes first depends on every view's value.
  if (!settled)
    for (int v = 0; v < kViews; ++v) settle(v, true);
  std::partial_sort(coarse, coarse + kCandidates, coarse + kViews,
                    [](const Candidate& x, const Candidate& y) { return x.rho > y.rho; });

  // Whole cells around the best few.
  Spans aFine, bFine[kViews];
  aFine.of(av + A.fine(kBaseView), A.gw, A.gh);
  bool bFineTaken[kViews] = {};
  auto fine = [&](int v, int sx, int sy) __attribute__((always_inline)) {
    if (!bFineTaken[v]) bFine[v].of(bv + B.fine(v), B.gw, B.gh), bFineTaken[v] = true;
    return correlation(av + A.fine(kBaseView), aFine, A.gw, A.gh, bv + B.fine(v), bFine[v], B.gw, B.gh, sx, sy);
  };
  // Estimated first, as the coarse search is: correlation() takes only those
  // that may be best.
  Candidate best{-2, kBaseView, (B.gw - A.gw) / 2, (B.gh - A.gh) / 2};
  {
    double near[kCandidates][9], top = -2;
    bool unsure = false;
    Estimates<kGrid> e;
    estimatesOf(e, av + A.fine(kBaseView), A.gw, A.gh);
    for (int c = 0; c < kCandidates; ++c) {
      const Candidate& k = coarse[size_t(c)];
      if (k.rho <= -2) continue;
      estimateAgainst(e, bv + B.fine(k.view), B.gw, B.gh, 2 * k.sx, 2 * k.sy,
                      [&](int sx, int sy, double r, double least) {
                        near[c][3 * (sy - 2 * k.sy + 1) + sx - 2 * k.sx + 1] = r;
                        top = std::max(top, r);
                        if (doubtful(r, least)) unsure = true;
                      });
    }
    for (int c = 0; c < kCandidates; ++c) {
      if (coarse[size_t(c)].rho <= -2) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!unsure && near[c][3 * (dy + 1) + dx + 1] < top - 2 * kEstimateOff) continue;
          const int sx = 2 * coarse[size_t(c)].sx + dx, sy = 2 * coarse[size_t(c)].sy + dy;
          const double r = fine(coarse[size_t(c)].view, sx, sy);
          if (r > best.rho) best = {r, coarse[size_t(c)].view, sx, sy};
        }
    }
  }

  // Pairs that agree this little at their best whole-cell alignment are
  // different photos (copies agree at 0.85 or more): refining would move them
  // by a few hundredths. Others: first the vertex of a parabola along each of
  // the four (two shifts, zoom, turn), then a few steps that halve while the
  // detail agrees better on every other cell.
  const int zi = best.view / int(kTurns.size()), ti = best.view % int(kTurns.size());
  const bool refine = best.rho >= kRefineFrom;
  double fx = 0, fy = 0, fz = 0, ft = 0;
  if (refine) {
    fx = vertex(fine(best.view, best.sx - 1, best.sy), best.rho, fine(best.view, best.sx + 1, best.sy));
    fy = vertex(fine(best.view, best.sx, best.sy - 1), best.rho, fine(best.view, best.sx, best.sy + 1));
    if (zi > 0 && zi + 1 < int(kZetas.size()))
      fz = vertex(fine(best.view - int(kTurns.size()), best.sx, best.sy), best.rho,
                  fine(best.view + int(kTurns.size()), best.sx, best.sy));
    if (ti > 0 && ti + 1 < int(kTurns.size()))
      ft = vertex(fine(best.view - 1, best.sx, best.sy), best.rho, fine(best.view + 1, best.sx, best.sy));
  }
  Pose pose{std::exp(kZetas[size_t(zi)] + fz * (kZetas[1] - kZetas[0])),
            kTurns[size_t(ti)] + ft * (kTurns[1] - kTurns[0]), best.sx - (B.gw - A.gw) / 2.0 + fx,
            best.sy - (B.gh - A.gh) / 2.0 + fy};
  const float* ad = av + A.fine(kBaseView);
  const float* aSpans = ad + A.cells;
  const float* bd = bv + B.plane();
  // Points inside b, clear of its border, lie that far within b's planes of working pixels.
  const bool within = B.margin * kCell > 0.5;
  auto pixel = [&](const float* plane, float px, float py) __attribute__((always_inline)) {
    return within ? sampleWithin(plane, B.w, px - 0.5f, py - 0.5f) : sample(plane, B.w, B.h, px - 0.5f, py - 0.5f);
  };
  auto agreement = [&](const Pose& p) __attribute__((always_inline)) {
    const Mapping map(p, A.gw, A.gh, B.w, B.h);
    float ab = 0, aa = 0, bb = 0;
    for (int j = 0; j < A.gh; ++j) {
      const int from = int(aSpans[2 * j]) + (int(aSpans[2 * j]) + j) % 2, to = int(aSpans[2 * j + 1]);
      if (within) {
        float values[kRowSamples];
        int in[kRowSamples];
        const int n = rowSamples(bd, B, map, j, from, to, 2, values, in);
        const float* x = ad + size_t(j) * size_t(A.gw) + size_t(from);
        for (int k = 0; k < n; ++k)
          if (in[k]) ab += x[2 * k] * values[k], aa += x[2 * k] * x[2 * k], bb += values[k] * values[k];
        continue;
      }
      for (int i = from; i < to; i += 2) {
        const float px = map.x(i, j), py = map.y(i, j);
        if (!B.inside(px, py)) continue;
        const float x = ad[size_t(j) * size_t(A.gw) + size_t(i)], y = pixel(bd, px, py);
        ab += x * y, aa += x * x, bb += y * y;
      }
    }
    return aa > 1e-9f && bb > 1e-9f ? double(ab) / std::sqrt(double(aa) * bb) : -2.0;
  };
  double here = refine ? agreement(pose) : 0;
  double step[4] = {0.015, 0.75, 0.35, 0.35};  // zoom (log), turn (degrees), shifts (cells)
  for (int round = 0; refine && round < kRefineRounds; ++round) {
    for (int q = 0; q < 4; ++q)
      for (int sign : {-1, 1}) {
        Pose p = pose;
        if (q == 0) p.z *= std::exp(sign * step[0]);
        if (q == 1) p.t += sign * step[1];
        if (q == 2) p.tx += sign * step[2];
        if (q == 3) p.ty += sign * step[3];
        const double r = agreement(p);
        if (r > here) {
          here = r, pose = p;
          break;
        }
      }
    for (double& s : step) s /= 2;
  }

  // Clipping blackens at least kClippedLeast of a copy's cells, more than its photo had black.
  const double blackA = blackShare(av + A.tone(), A.cells), blackB = blackShare(bv + B.tone(), B.cells);
  const bool mayClip = std::max(blackA, blackB) >= kClippedLeast && std::abs(blackA - blackB) >= kClippedMore;
  // The region of a's cell (i, j): regionRow[j] + regionColumn[i], taken once.
  int regionRow[kGrid], regionColumn[kGrid];
  for (int k = 0; k < A.gh; ++k) regionRow[k] = (k * kRegionRows / A.gh) * kRegionCols;
  for (int k = 0; k < A.gw; ++k) regionColumn[k] = k * kRegionCols / A.gw;
  // The distance at a pose.
  auto at = [&](const Pose& pose, Look look) __attribute__((always_inline))->float {
    const bool overlayOnly = look == Look::lying || look == Look::lyingEven;
    // The parts at that pose, over a's cells that land inside b. Detail
    // first: it alone parts most pairs, and tone and colour only add.
    const Mapping map(pose, A.gw, A.gh, B.w, B.h);
    // Cells under an overlay on one side (a mark, a caption): where b's tone
    // strays far from a's, once b's tone is fitted to a's by a line, more
    // than most cells do; with their neighbours, whose detail the overlay's
    // edges outweigh. Different photos stray everywhere, so few stand out.
    bool uneven = false;
    bool overlaid[kGrid * kGrid] = {}, covered[kGrid * kGrid] = {}, reached[kGrid * kGrid] = {};  // texture's, detail's
    bool clipped[kGrid * kGrid] = {};
    {
      const float* at0 = av + A.tone();
      const float* bt0 = bv + B.tone();
      float tb[kGrid * kGrid], residual[kGrid * kGrid];
      bool landed[kGrid * kGrid] = {};
      double n = 0, sa = 0, sb = 0, saa = 0, sab = 0;
      for (int j = 0; j < A.gh; ++j)
        for (int i = int(aSpans[2 * j]); i < int(aSpans[2 * j + 1]); ++i) {
          const float px = map.x(i, j), py = map.y(i, j);
          if (!B.inside(px, py)) continue;
          const size_t cell = size_t(j) * size_t(A.gw) + size_t(i);
          tb[cell] = tap(B.gw, B.gh, px / kCell - 0.5f, py / kCell - 0.5f).of(bt0);
          landed[cell] = true;
          const double x = at0[cell];
          n += 1, sa += x, sb += tb[cell], saa += x * x, sab += x * tb[cell];
        }
      // Looked for first: without clipping this look has nothing to add.
      if (look == Look::clipped && (n <= 8 || !clippedShadows(at0, tb, landed, A.cells, clipped))) return 1.0f;
      if (n > 8) {
        float sizes[kGrid * kGrid] = {};  // n > 8 of them are written below
        int m = 0;
        // Each landed cell's stray from the line g x + o, and its size.
        auto stray = [&](double g, double o) __attribute__((always_inline)) {
          m = 0;
          for (size_t c = 0; c < A.cells; ++c)
            if (landed[c]) residual[c] = float(tb[c] - (g * at0[c] + o)), sizes[m++] = std::abs(residual[c]);
        };
        // As they lie, fitted again without the cells that stray most: a
        // bright overlay on a dark photo tilts the first line enough to hide
        // itself. Once from that line; once, where a copy's tone outside the
        // overlay is the photo's own, from the photo's tone shifted by the
        // median difference, in three rounds that keep the cells within
        // three times the median stray: the overlay's faint edges, which on a
        // dark photo tilt any line through them, then stand out too.
        double g = 1, o = 0;
        if (look == Look::lyingEven) {
          for (size_t c = 0; c < A.cells; ++c)
            if (landed[c]) sizes[m++] = float(tb[c] - at0[c]);
          o = Kth::smallest(sizes, m, m / 2);
        } else {
          const double spread = saa - sa * sa / n;
          g = spread > 1e-9 ? (sab - sa * sb / n) / spread : 0, o = (sb - g * sa) / n;
        }
        stray(g, o);
        const int rounds = look == Look::lyingEven ? 3 : look == Look::lying ? 1 : 0;
        for (int round = 0; round < rounds; ++round) {
          float cut = Kth::smallest(sizes, m, int(m * (1 - kOverlayMost)));
          if (look == Look::lyingEven) cut = std::min(cut, 3 * Kth::smallest(sizes, m, m / 2));
          double k = 0, ka = 0, kb = 0, kaa = 0, kab = 0;
          for (size_t c = 0; c < A.cells; ++c)
            if (landed[c] && std::abs(residual[c]) <= cut) {
              const double x = at0[c];
              k += 1, ka += x, kb += tb[c], kaa += x * x, kab += x * tb[c];
            }
          const double kept = kaa - ka * ka / std::max(1.0, k);
          if (k > 8 && kept > 1e-9) {
            g = (kab - ka * kb / k) / kept, o = (kb - g * ka) / k;
            stray(g, o);
          }
        }
        const double typical = Kth::smallest(sizes, m, m / 2);
        // A copy's tone outside its overlay is the photo's own: the even
        // line holds; two photos, one lighter over part of it, bend it.
        if (look == Look::lyingEven && (std::abs(g - 1) > kEvenSlope || typical > kEvenStray)) uneven = true;
        const double bound = std::max(
            {kOverlayLeast, kOverlayTypical * typical, double(Kth::smallest(sizes, m, int(m * (1 - kOverlayMost))))});
        // An overlay lightens (or darkens) what it covers: the cells that stray
        // stray one way, where different photos stray both ways.
        int up = 0, down = 0;
        for (size_t c = 0; c < A.cells; ++c)
          if (landed[c] && std::abs(residual[c]) > bound) (residual[c] > 0 ? up : down) += 1;
        const int sign = up >= kOverlayOneWay * down ? 1 : down >= kOverlayOneWay * up ? -1 : 0;
        for (size_t c = 0; c < A.cells; ++c)
          if (sign != 0 && landed[c] && residual[c] * sign > bound) overlaid[c] = true;
        markAround(overlaid, A.gw, A.gh, {{1, covered}, {kOverlayReach, reached}});
      }
    }
    if (overlayOnly && (uneven || std::none_of(overlaid, overlaid + A.cells, [](bool o) { return o; }))) return 1.0f;
    bool nearBlack[kGrid * kGrid] = {};  // the clipped cells and those around them
    if (look == Look::clipped) {         // some cells are, or it has ended above
      markAround(clipped, A.gw, A.gh, {{kClipReach, nearBlack}});
      for (size_t c = 0; c < A.cells; ++c)
        if (nearBlack[c]) reached[c] = covered[c] = overlaid[c] = true;
    }
    // Regions with next to no texture on either side (a clear sky): what
    // detail they show is the halo of an edge beside them (a horizon two photos
    // share) that the levelling amplifies, no evidence either way; left out of
    // detail (texture leaves them out by their energy anyway).
    bool flat[kRegions] = {};
    {
      const float* ea = av + A.busy();
      const float* eb = bv + B.busy();
      double e[kRegions] = {}, mean = 0;
      for (int j = 0; j < A.gh; ++j)
        for (int i = int(aSpans[2 * j]); i < int(aSpans[2 * j + 1]); ++i) {
          const float px = map.x(i, j), py = map.y(i, j);
          if (!B.inside(px, py)) continue;
          const size_t cell = size_t(j) * size_t(A.gw) + size_t(i);
          const double a = ea[cell], b = tap(B.gw, B.gh, px / kCell - 0.5f, py / kCell - 0.5f).of(eb);
          e[regionRow[j] + regionColumn[i]] += a + b, mean += a + b;
        }
      mean /= kRegions;
      for (int r = 0; r < kRegions; ++r) flat[r] = e[r] <= kTextureLeast * mean;
    }
    std::array<Sums, kRegions> detail{};
    double count = 0;
    for (int j = 0; j < A.gh; ++j) {
      const int from = int(aSpans[2 * j]), to = int(aSpans[2 * j + 1]);
      float values[kRowSamples];
      int in[kRowSamples];
      if (within) rowSamples(bd, B, map, j, from, to, 1, values, in);
      for (int i = from; i < to; ++i) {
        double db;
        if (within) {
          if (!in[i - from]) continue;
          db = values[i - from];
        } else {
          const float px = map.x(i, j), py = map.y(i, j);
          if (!B.inside(px, py)) continue;
          db = pixel(bd, px, py);
        }
        const size_t cell = size_t(j) * size_t(A.gw) + size_t(i);
        if (look == Look::clipped && nearBlack[cell]) {  // in common, though black on one side
          count += 1;
          continue;
        }
        if (reached[cell]) continue;
        const size_t region = size_t(regionRow[j] + regionColumn[i]);
        count += 1;  // a flat region is in common too, though it tells nothing
        if (flat[region]) continue;
        const double da = ad[cell];
        Sums& d = detail[region];
        d.ab += da * db, d.aa += da * da, d.bb += db * db;
      }
    }
    // Too little of the two in common to tell: not alike.
    if (count < double(std::max<size_t>(4, std::min(A.cells, B.cells) / 4))) return 1.0f;
    // Nor when what clipping leaves holds detail in next to no region.
    if (look == Look::clipped && std::count_if(detail.begin(), detail.end(),
                                               [](const Sums& d) { return d.aa > 0 && d.bb > 0; }) < kClipRegionsLeast)
      return 1.0f;
    // Detail, tone and texture: the mean agreement of the regions that hold
    // any, those that agree least left out (an overlay or a caption changes a
    // region or two); each region alike, so that what the two photos share in
    // a few regions (a horizon, a mark) is outvoted by what differs elsewhere.
    const double detailApart = apart(evenly(detail));
    if (kDetailWeight * detailApart >= double(enough)) return float(std::min(1.0, kDetailWeight * detailApart));

    const float* at = av + A.tone();
    const float* bt = bv + B.tone();
    std::array<Sums, kRegions> tone{};
    Sums colour;
    double toneA = 0, toneB = 0, toneCount = 0;
    // Tone is compared about its mean over the cells compared, which is
    // known only at the end: each region keeps the plain sums, and the sums
    // about the mean come from them.
    struct ToneSums {
      double a = 0, b = 0, ab = 0, aa = 0, bb = 0, n = 0;
    };
    std::array<ToneSums, kRegions> tones{};
    for (int j = 0; j < A.gh; ++j)
      for (int i = int(aSpans[2 * j]); i < int(aSpans[2 * j + 1]); ++i) {
        const float px = map.x(i, j), py = map.y(i, j);
        if (!B.inside(px, py)) continue;
        const size_t cell = size_t(j) * size_t(A.gw) + size_t(i);
        // As they lie with the even line, the overlay's faint edges are left
        // out of tone too, as they are of detail.
        if (look == Look::lyingEven ? reached[cell] : overlaid[cell]) continue;
        toneCount += 1;
        const Tap q = tap(B.gw, B.gh, px / kCell - 0.5f, py / kCell - 0.5f);
        const double ta = at[cell], tb = q.of(bt);
        const size_t region = size_t(regionRow[j] + regionColumn[i]);
        ToneSums& t = tones[region];
        t.a += ta, t.b += tb, t.ab += ta * tb, t.aa += ta * ta, t.bb += tb * tb, t.n += 1;
        const double cba = at[A.cells + cell], cra = at[2 * A.cells + cell];
        const double cbb = q.of(bt + B.cells), crb = q.of(bt + 2 * B.cells);
        colour.ab += cba * cbb + cra * crb, colour.aa += cba * cba + cra * cra, colour.bb += cbb * cbb + crb * crb;
      }
    for (const ToneSums& t : tones) toneA += t.a, toneB += t.b;
    toneA /= std::max(1.0, toneCount), toneB /= std::max(1.0, toneCount);
    for (int r = 0; r < kRegions; ++r) {
      const ToneSums& t = tones[size_t(r)];
      if (t.n <= 0) continue;
      tone[size_t(r)] = {t.ab - toneB * t.a - toneA * t.b + t.n * toneA * toneB,
                         std::max(0.0, t.aa - 2 * toneA * t.a + t.n * toneA * toneA),
                         std::max(0.0, t.bb - 2 * toneB * t.b + t.n * toneB * toneB)};
    }
    const double toneApart = apart(evenly(tone));
    // Colour: a's chroma against b's scaled by up to a third either way (a
    // change of saturation), relative to their strength; grey is grey.
    const double scale = std::clamp(colour.bb > 1e-12 ? colour.ab / colour.bb : 1.0, 0.75, 1.34);
    const double residual = std::max(0.0, colour.aa - 2 * scale * colour.ab + scale * scale * colour.bb);
    const double colourApart =
        std::sqrt(residual / ((colour.aa + scale * scale * colour.bb) / 2 + toneCount * 0.02 * 0.02)) / 2;
    // A grayscale or faded copy is the same photo: colour counts as far as both have their own.
    const double ownA = std::sqrt(colour.aa / std::max(1.0, toneCount)),
                 ownB = std::sqrt(colour.bb / std::max(1.0, toneCount));
    const double weaker = std::min(ownA, ownB), share = weaker / std::max({ownA, ownB, 1e-12});
    const double toned = std::min(av[A.offHue()], bv[B.offHue()]);
    const double colourWeight =
        kColourWeight * std::min({std::clamp((weaker - kOwnColourFrom) / (kOwnColour - kOwnColourFrom), 0.0, 1.0),
                                  std::clamp((share - kColourShareFrom) / (kColourShare - kColourShareFrom), 0.0, 1.0),
                                  std::clamp((toned - kOffHueFrom) / (kOffHue - kOffHueFrom), 0.0, 1.0)});
    const double rest = std::pow(kDetailWeight * detailApart, 2) + std::pow(kToneWeight * toneApart, 2) +
                        std::pow(colourWeight * colourApart, 2);
    // Texture only adds: a pair already as far apart as asked needs none.
    if (rest >= 1 || std::sqrt(rest) >= double(enough)) return float(std::min(1.0, std::sqrt(rest)));
    // Texture, at every working pixel of a's cells that lands inside b.
    std::array<Sums, kRegions> texture{};
    {
      const float* ax = av + A.texture();
      const float* bx = bv + B.texture();
      for (int j = 0; j < A.gh; ++j) {
        const int from = int(aSpans[2 * j]), to = int(aSpans[2 * j + 1]);
        float values[kCell][kPixelSamples];
        int in[kCell][kPixelSamples];
        if (within)
          for (int r = 0; r < kCell; ++r)
            rowSamples<true>(bx, B, map, j * kCell + r, from * kCell, to * kCell, 1, values[r], in[r]);
        for (int i = from; i < to; ++i) {
          if (covered[size_t(j) * size_t(A.gw) + size_t(i)]) continue;
          const size_t region = size_t(regionRow[j] + regionColumn[i]);
          Sums& t = texture[region];
          // A cell's pixels row by row, as the other way below takes them.
          if (within) {
            for (int r = 0; r < kCell; ++r) {
              const float* row = ax + size_t(j * kCell + r) * size_t(A.w) + size_t(i * kCell);
              const int k = (i - from) * kCell;
              for (int c = 0; c < kCell; ++c) {
                if (!in[r][k + c]) continue;
                const double ta = row[c], tb = values[r][k + c];
                t.ab += ta * tb, t.aa += ta * ta, t.bb += tb * tb;
              }
            }
            continue;
          }
          for (int q = 0; q < kCell * kCell; ++q) {
            const int x = i * kCell + q % kCell, y = j * kCell + q / kCell;
            const float ci = (float(x) + 0.5f) / kCell - 0.5f, cj = (float(y) + 0.5f) / kCell - 0.5f;
            const float px = map.x0 + ci * map.dxi + cj * map.dxj, py = map.y0 + ci * map.dyi + cj * map.dyj;
            if (!B.inside(px, py)) continue;
            const double ta = ax[size_t(y) * size_t(A.w) + size_t(x)], tb = pixel(bx, px, py);
            t.ab += ta * tb, t.aa += ta * ta, t.bb += tb * tb;
          }
        }
      }
    }
    const double textureApart = apart(evenly(texture));
    if (overlayOnly && textureApart >= kTextureFrom) return 1.0f;
    // Texture counts past what copies reach (a recompression, a turn, a crop
    // leave it below kTextureFrom; different photos lie above 0.4).
    const double textureWeighed = kTextureWeight * std::max(0.0, textureApart - kTextureFrom);
    const double d = std::sqrt(rest + textureWeighed * textureWeighed);
    return float(std::min(1.0, d));
  };
  // The pose that makes the detail agree best, and the two as they lie when
  // they have one shape: an overlay on one side (a notice across a dark
  // photo) can pull the detail's best agreement off a copy's true pose.
  const bool lying = pose.z == 1 && pose.t == 0 && pose.tx == 0 && pose.ty == 0;
  const bool oneShape = A.gw == B.gw && A.gh == B.gh;
  // And as a copy whose shadows were clipped, where they may be: at the pose
  // found, and as they lie (its black pulls the detail's best agreement off
  // its true place too), from one place, where its code is inlined once.
  float clippedBest = 1.0f;
  for (int k = 0; mayClip && k < (lying || !oneShape ? 1 : 2); ++k)
    clippedBest = std::min(clippedBest, at(k == 0 ? pose : Pose{}, Look::clipped));
  const float there = std::min(at(pose, Look::found), clippedBest);
  if (lying || !oneShape) return there;
  return std::min({there, at(Pose{}, Look::lying), at(Pose{}, Look::lyingEven)});
}

__attribute__((target("avx2"))) std::optional<float> measureWide(const FeaturePrint& a, const FeaturePrint& b,
                                                                 float enough) {
  return measure(a, b, enough);
}
std::optional<float> measureNarrow(const FeaturePrint& a, const FeaturePrint& b, float enough) {
  return measure(a, b, enough);
}

}  // namespace

std::optional<float> FeaturePrint::distance(const FeaturePrint& first, const FeaturePrint& second, float enough) {
  return ImageSource::wideVectors() ? measureWide(first, second, enough) : measureNarrow(first, second, enough);
}
