// libFuzzer target: the image source's decoder of one format (IMAGE_FORMAT,
// set per target) on any bytes, then a print of what it decoded. Whatever the
// bytes hold, decoding must not crash, read out of bounds or jump through our
// frames; a picture that comes back is whole and within the pixel limit.
#include <cstdint>

#include "Platform/Images/FeaturePrint.h"
#include "Platform/Images/ImageSource.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture = ImageSource::decode({data, size}, ImageSource::Format::IMAGE_FORMAT, {0, 32});
  if (!picture) return 0;
  check(picture->width > 0 && picture->height > 0);
  check(int64_t(picture->width) * picture->height <= ImageSource::kMaxPixels);
  check(picture->rgb.size() == size_t(picture->width) * size_t(picture->height) * 3);
  check(FeaturePrint::of(*picture).values.size() > 0);
  return 0;
}
