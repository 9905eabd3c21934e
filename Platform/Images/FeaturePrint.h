// Image feature prints: the stand-in for the platform's image feature print
// request and the distance of its observations. Our own print, on the scale
// that the similar-photos threshold (0.4) is written for: copies of a photo
// that was resized, recompressed, brightened or slightly cropped lie below
// it, other pictures above.
//
// How a print is made from a picture (decoded upright by ImageSource, shrunk
// by its decoder as far as 32 pixels on the shorter side allow):
//  1. The picture is averaged over areas into 32 x 32 pixels, whatever its
//     aspect, so a resized copy gives the same grid.
//  2. Luma (0.299 R + 0.587 G + 0.114 B) goes through a 2-D DCT-II. The
//     coefficients with u + v from 1 to 11 (the low frequencies without the
//     DC term, which is only the mean brightness) are each weighed by
//     (u + v) ^ 2, flattening the steep fall of natural pictures' spectra so
//     that more than the first few coefficients count, and the set is scaled
//     to length 1, so a change of brightness or contrast leaves it as it was.
//  3. Chroma: the means of Cb and Cr (-0.5 to 0.5) over an 8 x 8 grid, at
//     weight 1 beside the unit luma part, which tells pictures of one layout
//     but other colours apart.
//  4. The whole vector is scaled to length 1.
// The distance of two prints is half their Euclidean distance, in [0, 1]:
// 0 for equal prints, about 0.7 for unrelated pictures (nearly orthogonal
// vectors). Band, grid and weights were calibrated on the 40 plasma pictures
// of bench/similar.sh and their copies: copies (the 90 % crop the farthest)
// come to at most 0.29, other pictures to at least 0.46.
//
// Stateless; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Images/ImageSource.h"

struct FeaturePrint {
  std::vector<float> values;

  // The print of the picture in the file at `path`; nothing when the file
  // cannot be read or decoded (ImageSource::read).
  static std::optional<FeaturePrint> of(const std::string& path);
  // The print of a decoded, upright picture. REQUIRES: it has pixels.
  static FeaturePrint of(const ImageSource::Bitmap& picture);

  // Half the Euclidean distance of two prints, in single precision; nothing
  // when they are not of the same length or empty.
  static std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b);

  bool operator==(const FeaturePrint&) const = default;
};
