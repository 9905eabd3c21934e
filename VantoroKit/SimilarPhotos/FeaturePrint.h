// Image feature prints: the stand-in for the platform's image feature print
// request and the distance of its observations. Our own print, on the scale
// that the similar-photos threshold (0.4) is written for: copies of a photo
// that was resized, recompressed, recoloured a little, made grayscale,
// captioned or stamped across the centre, put inside a border, cropped by up
// to a tenth (in the middle or on one side) or straightened by up to three
// degrees lie below 0.3; other photos, also of one palette and layout (two
// skylines under cloud, two rooms of one light, two fields under one pale
// sky, two photos under one watermark), lie above 0.4, and overlapping crops
// of one photo above 0.5.
//
// How a print is made from a picture (decoded upright by ImageSource, shrunk
// by its decoder as far as 96 pixels on the longer side allow): a border
// added around it (a letterbox, a pillarbox, a frame, a mat with a line
// around the photo or around the mat: up to four bands of one colour each,
// an eighth of each side in all), with the line where shrinking blends a
// band into the next or into the photo, is cut off, and the picture is averaged onto square cells, 32
// on its longer side (a crop changes where the cells lie, never their
// shape), and holds per cell
//  - detail: luma smoothed, less the mean of its surroundings, divided by the
//    local strength of that, first close by and capped, then over a wider
//    surround (so that a faint texture counts as much as a bright edge, also
//    beside a mark's strokes, and flat stays flat);
//  - tone (smoothed luma) and chroma (Cb, Cr).
// Detail is also kept as views: sampled on the cells of the picture zoomed by
// about 0.9 to 1.1 and turned by -2.5, 0 and 2.5 degrees, and on half as many
// cells; and as a plane at three pixels a cell, to be sampled anywhere. So is
// texture, the same at the finest scale of those pixels.
//
// The distance of two prints, a (the one first in a fixed order of prints,
// so that it is symmetric) and b:
//  1. Alignment: a's detail against every view of b, on the coarse cells with
//     a cell's shift each way, then on the cells around the three best; when
//     the best agrees well (copies do; other photos mostly do not), the
//     zoom, turn and shift in between, from parabolas through the neighbours,
//     then a few halving steps that sample b's plane. Two prints of one
//     shape are also taken as they lie, where an overlay on one side (a
//     notice across a dull or dark photo, its strokes the strongest detail
//     there) can pull the detail's best agreement off a copy's place: that
//     counts only where the tone shows such an overlay and the finest
//     texture agrees as a copy's does (below 0.25). The overlay is looked
//     for twice there: against a line fitted to the tone, and against the
//     photo's own tone shifted alike, which on a dark photo also shows the
//     overlay's faint edges, and counts only where the rest of the tone
//     keeps to it, as a copy's does.
//  2. At that alignment, over a's cells that fall inside b (the border left
//     out, where the surroundings are cut off), less the cells an overlay
//     on one side covers (where one side's tone strays one way from the
//     other's, far more than the rest strays; for detail also the cells its
//     strokes' edges reach; and for detail the regions where neither side
//     has texture: a clear sky, whose detail is only the halo of a horizon
//     beside it): how far apart the detail is
//     (correlation), the texture (the same, at every pixel of the cells) and
//     the tone (correlation about the mean), each the mean over the 21
//     regions (seven bands, each in three) that hold any, leaving out the
//     share that agrees least (an overlay, a caption, a notice across the
//     centre), so that a horizon or a mark two photos share is outvoted by
//     what differs around it; and the chroma, one allowed to be up to a
//     third stronger than the other.
//  3. The distance is the root of the weighted squares of the four, capped
//     at 1; texture counts only past what copies reach (0.25), where photos
//     whose larger shapes agree still part; colour weighs in full only when
//     both sides have colour, off one hue or on both sides of gray along it,
//     so a grayscale or toned copy is compared on detail and tone alone: 0
//     for equal prints; about 0.7 or more for unrelated pictures; 1 when the
//     two have too little in common to tell.
// Calibrated on 78 photos (the left and right 60 % of 39 photographs of
// Debian's wallpaper packages) with 27 kinds of copies each, on 165 tiles
// of photographed horizons (wide fields, plains and seas under one pale
// sky), also under one watermark, and on dark photos under a mark; checked
// on 24 photos of another package with 27 kinds; texture on 124 photos of
// Debian's backgrounds, whole and cut to 2:1, and their copies (bench/similar.sh).
// A toned copy (sepia, a tint over gray) counts as one without colour of
// its own: shrinking leaves its tint not quite a function of its tone, but
// it keeps one hue on one side of gray, which a photo's own colours leave. Prints are not
// stored anywhere; a print of another shape has no distance. A print takes 110 to 170 kB.
//
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Images/ImageSource.h"

struct FeaturePrint {
  // How values are held: sized without being zeroed (a print writes every
  // value), and memory of a print's size is taken back for the next print
  // until letGo(), so a scan making print after print neither clears nor
  // faults in fresh pages for each.
  template <class T>
  struct Storage {
    using value_type = T;
    Storage() = default;
    template <class U>
    Storage(const Storage<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { give(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const Storage&, const Storage&) { return true; }
  };
  static void* take(size_t bytes);
  static void give(void* block, size_t bytes) noexcept;
  // Hands the memory kept for prints, and the calling thread's working
  // planes, back to the allocator (a scan's end); memory of prints and
  // planes still held goes when the last of them goes.
  static void letGo() noexcept;

  std::vector<float, Storage<float>> values;
  int gridWidth = 0;  // cells across and down
  int gridHeight = 0;

  // The print of the picture in the file at `path`; nothing when the file
  // cannot be read or decoded (ImageSource::read), and then `why`, when
  // given, says why.
  static std::optional<FeaturePrint> of(const std::string& path, ImageSource::Failure* why = nullptr);
  // The print of a decoded, upright picture. REQUIRES: it has pixels.
  static FeaturePrint of(const ImageSource::Bitmap& picture);

  // The distance above, in [0, 1], single precision, the same either way
  // round; nothing when either print is not of the shape this one makes.
  // Where it is sure to reach `enough`, it may stop counting and give a
  // lesser distance that is still at least `enough`.
  static std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b, float enough = 1);

  bool operator==(const FeaturePrint&) const = default;
};
