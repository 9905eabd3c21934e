#include "Platform/Images/FeaturePrint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kGrid = 32;              // the luma grid's side
constexpr int kBand = 12;              // coefficients with u + v below this are kept
constexpr int kChromaGrid = 8;         // the chroma grid's side
constexpr double kFrequencyPower = 2;  // a coefficient's weight: (u + v) ^ this
constexpr double kChromaWeight = 1;    // the chroma means' weight beside the unit luma part
constexpr size_t kLayoutSize = (kBand * (kBand + 1)) / 2 - 1 + kChromaGrid * kChromaGrid * 2;

constexpr int kDecodeSide = 64;       // the shorter side the decoder may shrink to
constexpr double kCentre = 0.8;       // the share of each side the detail map covers
constexpr int kDetailGrid = 32;       // the detail map's side
constexpr int kSmoothing = 2;         // box radius that calms JPEG noise and sub-pixel shifts
constexpr int kSurround = 6;          // box radius of the local mean taken away
constexpr int kShift = 2;             // cells each way the detail maps are slid against each other
constexpr float kDetailScale = 1.8f;  // brings the detail distance onto the layout's scale
constexpr size_t kDetailSize = size_t(kDetailGrid) * kDetailGrid;

// cos((2x + 1) u pi / 2N) for the DCT, computed once.
const std::array<std::array<double, kGrid>, kBand>& cosines() {
  static const auto table = [] {
    std::array<std::array<double, kGrid>, kBand> t{};
    for (int u = 0; u < kBand; ++u)
      for (int x = 0; x < kGrid; ++x) t[size_t(u)][size_t(x)] = std::cos((2 * x + 1) * u * M_PI / (2 * kGrid));
    return t;
  }();
  return table;
}

void normalise(float* v, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(v[i]) * v[i];
  if (sum <= 1e-20) return;
  const double scale = 1 / std::sqrt(sum);
  for (size_t i = 0; i < n; ++i) v[i] = float(v[i] * scale);
}

double luma(const uint8_t* p) { return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0; }

// The mean of `v` (side n) over the box of radius r around each cell, clipped at the edges.
std::vector<double> boxMean(const std::vector<double>& v, int n, int r) {
  std::vector<double> out(v.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double sum = 0;
      int count = 0;
      for (int yy = std::max(0, y - r); yy <= std::min(n - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(n - 1, x + r); ++xx, ++count) sum += v[size_t(yy * n + xx)];
      out[size_t(y * n + x)] = sum / count;
    }
  return out;
}

// Colour and layout: the luma DCT band and the chroma grid, to length 1.
void addLayout(const ImageSource::Bitmap& picture, std::vector<float>& out) {
  const ImageSource::Bitmap grid = ImageSource::resample(picture, kGrid, kGrid);
  std::array<double, kGrid * kGrid> lumas;
  std::array<double, kChromaGrid * kChromaGrid * 2> chroma{};
  constexpr int kCell = kGrid / kChromaGrid;
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const uint8_t* p = &grid.rgb[size_t(y * kGrid + x) * 3];
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      lumas[size_t(y * kGrid + x)] = luma(p);
      const size_t cell = size_t((y / kCell) * kChromaGrid + x / kCell) * 2;
      chroma[cell] += -0.168736 * r - 0.331264 * g + 0.5 * b;
      chroma[cell + 1] += 0.5 * r - 0.418688 * g - 0.081312 * b;
    }
  }
  const auto& cos = cosines();
  // Rows first: each row's first kBand coefficients, then down the columns.
  std::array<double, kGrid * kBand> rows{};
  for (int y = 0; y < kGrid; ++y)
    for (int u = 0; u < kBand; ++u) {
      double s = 0;
      for (int x = 0; x < kGrid; ++x) s += lumas[size_t(y * kGrid + x)] * cos[size_t(u)][size_t(x)];
      rows[size_t(y * kBand + u)] = s;
    }
  for (int v = 0; v < kBand; ++v)
    for (int u = 0; u + v < kBand; ++u) {
      if (u + v == 0) continue;
      double s = 0;
      for (int y = 0; y < kGrid; ++y) s += rows[size_t(y * kBand + u)] * cos[size_t(v)][size_t(y)];
      out.push_back(float(s * std::pow(u + v, kFrequencyPower)));
    }
  normalise(out.data(), out.size());
  for (double c : chroma) out.push_back(float(c / (kCell * kCell) * kChromaWeight));
  normalise(out.data(), out.size());
}

// Detail: the centre's luma on a fine grid, smoothed, less its surroundings'
// mean, so that only where edges and texture lie is left. The border is left
// out because crops and watermarks change it first.
void addDetail(const ImageSource::Bitmap& picture, std::vector<float>& out) {
  const int w = std::max(1, int(picture.width * kCentre)), h = std::max(1, int(picture.height * kCentre));
  const int x0 = (picture.width - w) / 2, y0 = (picture.height - h) / 2;
  ImageSource::Bitmap centre{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (int y = 0; y < h; ++y)
    std::copy_n(&picture.rgb[(size_t(y0 + y) * size_t(picture.width) + size_t(x0)) * 3], size_t(w) * 3,
                &centre.rgb[size_t(y) * size_t(w) * 3]);
  const ImageSource::Bitmap grid = ImageSource::resample(centre, kDetailGrid, kDetailGrid);
  std::vector<double> lumas(kDetailSize);
  for (size_t i = 0; i < kDetailSize; ++i) lumas[i] = luma(&grid.rgb[i * 3]);
  const std::vector<double> smooth = boxMean(lumas, kDetailGrid, kSmoothing);
  const std::vector<double> surround = boxMean(smooth, kDetailGrid, kSurround);
  for (size_t i = 0; i < kDetailSize; ++i) out.push_back(float(smooth[i] - surround[i]));
}

// Half the Euclidean distance of the two detail maps scaled to length 1 over
// their overlap, at the best of the shifts up to kShift cells each way (a
// crop of a few percent moves the centre by a cell or so).
float detailDistance(const float* a, const float* b) {
  double best = 1;
  for (int dy = -kShift; dy <= kShift; ++dy)
    for (int dx = -kShift; dx <= kShift; ++dx) {
      double ab = 0, aa = 0, bb = 0;
      for (int y = std::max(0, -dy); y < kDetailGrid - std::max(0, dy); ++y)
        for (int x = std::max(0, -dx); x < kDetailGrid - std::max(0, dx); ++x) {
          const double u = a[y * kDetailGrid + x], v = b[(y + dy) * kDetailGrid + x + dx];
          ab += u * v;
          aa += u * u;
          bb += v * v;
        }
      // A flat centre has no detail to tell: the layout part alone decides.
      if (aa <= 1e-12 || bb <= 1e-12) return 0;
      best = std::min(best, std::sqrt(std::max(0.0, 2 - 2 * ab / std::sqrt(aa * bb))) / 2);
    }
  return float(best);
}

}  // namespace

std::optional<FeaturePrint> FeaturePrint::of(const std::string& path) {
  auto picture = ImageSource::read(path, {0, kDecodeSide});
  if (!picture) return std::nullopt;
  return of(*picture);
}

FeaturePrint FeaturePrint::of(const ImageSource::Bitmap& picture) {
  FeaturePrint print;
  print.values.reserve(kLayoutSize + kDetailSize);
  addLayout(picture, print.values);
  addDetail(picture, print.values);
  return print;
}

std::optional<float> FeaturePrint::distance(const FeaturePrint& a, const FeaturePrint& b) {
  if (a.values.size() != kLayoutSize + kDetailSize || b.values.size() != a.values.size()) return std::nullopt;
  float sum = 0;
  for (size_t i = 0; i < kLayoutSize; ++i) {
    const float d = a.values[i] - b.values[i];
    sum += d * d;
  }
  const float layout = std::sqrt(sum) / 2;
  const float detail = std::min(1.0f, kDetailScale * detailDistance(&a.values[kLayoutSize], &b.values[kLayoutSize]));
  return std::max(layout, detail);
}
