// libFuzzer target: our own reader of JPEGs at 1/8 scale (progressive ones
// from their DC scans, sequential ones passing over their AC codes) and
// softly at 1/4 (sequential ones from their lowest frequencies), on any
// bytes, with the bounds the image source gives it for the input's size.
// Whatever the bytes hold, it must not crash or read out of bounds, and its
// work follows the input's size; a picture that comes back is whole and
// within the bound.
#include "Platform/Images/ImageDecoders.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace ImageSource::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int64_t bound = pixelBound(int64_t(size), 128);
  static Reducer out;
  // At 1/8, and softly at 1/4 (a sequential file's lowest frequencies).
  for (const bool quarter : {false, true}) {
    Input in({data, size});
    const Decoded done = decodeJpegEighth(in, bound, bound * 16, {0, 32}, out, nullptr, quarter);
    const auto picture = done == Decoded::ok ? out.finish() : std::nullopt;
    out.trim();
    check(done == Decoded::ok || !picture);
    if (!picture) continue;
    check(picture->width > 0 && picture->height > 0);
    check(int64_t(picture->width) * picture->height <= bound);
    check(picture->rgb.size() == size_t(picture->width) * size_t(picture->height) * 3);
  }
  return 0;
}
