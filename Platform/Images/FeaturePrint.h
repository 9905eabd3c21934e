// Image feature prints: the stand-in for the platform's image feature print
// request and the distance of its observations. Our own print, on the scale
// that the similar-photos threshold (0.4) is written for: copies of a photo
// that was resized, recompressed, brightened or slightly cropped lie below
// it, other pictures above.
//
// How a print is made from a picture (decoded upright by ImageSource, shrunk
// by its decoder as far as 64 pixels on the shorter side allow), in two parts:
// Layout and colour (205 values, length 1):
//  1. The picture is averaged over areas into 32 x 32 pixels, whatever its
//     aspect, so a resized copy gives the same grid.
//  2. Luma (0.299 R + 0.587 G + 0.114 B) goes through a 2-D DCT-II. The
//     coefficients with u + v from 1 to 11 (the low frequencies without the
//     DC term, which is only the mean brightness) are each weighed by
//     (u + v) ^ 2 and the set is scaled to length 1, so a change of
//     brightness or contrast leaves it as it was.
//  3. Chroma: the means of Cb and Cr (-0.5 to 0.5) over an 8 x 8 grid, at
//     weight 1 beside the unit luma part; the whole part scaled to length 1.
// Detail (32 x 32 values): the centre 80 % of the picture (crops and
// watermarks change the border first) in luma on a 32 x 32 grid, smoothed
// over 5 x 5 cells, less the mean of the 13 x 13 cells around. Different
// photos of one palette and composition (two halves of one landscape, two
// green meadows) share their layout part but not where their edges lie.
// The distance of two prints is the larger of the two parts' distances:
// half the Euclidean distance of the layout parts, and 1.8 times half the
// Euclidean distance of the detail maps scaled to length 1 over their
// overlap, at the best of the shifts up to 2 cells each way (capped at 1).
// 0 for equal prints, about 0.7 or more for unrelated pictures.
// Calibrated on 48 photographs (halves of 24 photos of Debian's wallpaper
// packages) with ten copies each (bench/similar.sh): copies (the 5 % crop
// on one side the farthest) come to at most 0.38, other photos to at least
// 0.42, the two halves of one sunset lake the nearest.
// Prints are not stored anywhere; a print of another length has no distance.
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

  // The distance above, in [0, 1], single precision; nothing when either
  // print is not of this print's length.
  static std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b);

  bool operator==(const FeaturePrint&) const = default;
};
