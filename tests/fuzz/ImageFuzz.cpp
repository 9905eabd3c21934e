// libFuzzer target: the image source's decoder of one format (IMAGE_FORMAT,
// set per target) on any bytes, then a print of what it decoded and its
// distances. Whatever the bytes hold, decoding must not crash, read out of
// bounds or jump through our frames; a picture that comes back is whole and
// within the pixel limit; its print, of whatever shape, is at distance 0 from
// itself and within [0, 1] from another, also when asked up to a bound.
#include <cstdint>
#include <vector>

#include "Platform/Images/ImageSource.h"
#include "VantoroKit/SimilarPhotos/FeaturePrint.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// A small picture of another shape: a grey ramp, 48 x 20.
FeaturePrint other;

}  // namespace

// What a process does once (the libraries' own set-up, the first print's
// buffers, the other print) is done here, outside every input's time limit:
// under a busy machine's load it took a first input past a second.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ImageSource::Bitmap ramp{48, 20, std::vector<uint8_t>(48 * 20 * 3)};
  for (size_t i = 0; i < ramp.rgb.size(); ++i) ramp.rgb[i] = uint8_t(i / 3 % 48 * 5);
  other = FeaturePrint::of(ramp);
  const uint8_t nothing[16] = {};
  (void)ImageSource::decode(nothing, ImageSource::Format::IMAGE_FORMAT, {0, 32});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture = ImageSource::decode({data, size}, ImageSource::Format::IMAGE_FORMAT, {0, 32});
  if (!picture) return 0;
  check(picture->width > 0 && picture->height > 0);
  check(int64_t(picture->width) * picture->height <= ImageSource::kMaxPixels);
  check(picture->rgb.size() == size_t(picture->width) * size_t(picture->height) * 3);
  const FeaturePrint print = FeaturePrint::of(*picture);
  check(print.values.size() > 0);
  check(FeaturePrint::distance(print, print) == 0.0f);
  const auto d = FeaturePrint::distance(print, other);
  check(d && *d >= 0 && *d <= 1 && d == FeaturePrint::distance(other, print));
  // Asked only up to the threshold, it tells the pair apart alike.
  const auto bounded = FeaturePrint::distance(print, other, 0.4f);
  check(bounded && (*bounded < 0.4f) == (*d < 0.4f) && *bounded <= *d);
  return 0;
}
