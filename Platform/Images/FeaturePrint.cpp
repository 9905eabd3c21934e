#include "Platform/Images/FeaturePrint.h"

#include <array>
#include <cmath>

namespace {

constexpr int kGrid = 32;              // the luma grid's side
constexpr int kBand = 12;              // coefficients with u + v below this are kept
constexpr int kChromaGrid = 8;         // the chroma grid's side
constexpr double kFrequencyPower = 2;  // a coefficient's weight: (u + v) ^ this
constexpr double kChromaWeight = 1;    // the chroma means' weight beside the unit luma part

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

}  // namespace

std::optional<FeaturePrint> FeaturePrint::of(const std::string& path) {
  auto picture = ImageSource::read(path, {0, kGrid});
  if (!picture) return std::nullopt;
  return of(*picture);
}

FeaturePrint FeaturePrint::of(const ImageSource::Bitmap& picture) {
  const ImageSource::Bitmap grid = ImageSource::resample(picture, kGrid, kGrid);
  std::array<double, kGrid * kGrid> luma;
  std::array<double, kChromaGrid * kChromaGrid * 2> chroma{};
  constexpr int kCell = kGrid / kChromaGrid;
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const uint8_t* p = &grid.rgb[size_t(y * kGrid + x) * 3];
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      luma[size_t(y * kGrid + x)] = 0.299 * r + 0.587 * g + 0.114 * b;
      const size_t cell = size_t((y / kCell) * kChromaGrid + x / kCell) * 2;
      chroma[cell] += -0.168736 * r - 0.331264 * g + 0.5 * b;
      chroma[cell + 1] += 0.5 * r - 0.418688 * g - 0.081312 * b;
    }
  }
  FeaturePrint print;
  const auto& cos = cosines();
  // Rows first: each row's first kBand coefficients, then down the columns.
  std::array<double, kGrid * kBand> rows{};
  for (int y = 0; y < kGrid; ++y)
    for (int u = 0; u < kBand; ++u) {
      double s = 0;
      for (int x = 0; x < kGrid; ++x) s += luma[size_t(y * kGrid + x)] * cos[size_t(u)][size_t(x)];
      rows[size_t(y * kBand + u)] = s;
    }
  for (int v = 0; v < kBand; ++v)
    for (int u = 0; u + v < kBand; ++u) {
      if (u + v == 0) continue;
      double s = 0;
      for (int y = 0; y < kGrid; ++y) s += rows[size_t(y * kBand + u)] * cos[size_t(v)][size_t(y)];
      print.values.push_back(float(s * std::pow(u + v, kFrequencyPower)));
    }
  normalise(print.values.data(), print.values.size());
  for (double c : chroma) print.values.push_back(float(c / (kCell * kCell) * kChromaWeight));
  normalise(print.values.data(), print.values.size());
  return print;
}

std::optional<float> FeaturePrint::distance(const FeaturePrint& a, const FeaturePrint& b) {
  if (a.values.empty() || a.values.size() != b.values.size()) return std::nullopt;
  float sum = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const float d = a.values[i] - b.values[i];
    sum += d * d;
  }
  return std::sqrt(sum) / 2;
}
