// Still images read from files: the stand-in for the platform's image source
// (decoding a file's first image, and a thumbnail of it with the orientation
// applied). JPEG (libjpeg-turbo), PNG (libpng), TIFF (libtiff, first image)
// and HEIF/HEIC (libheif, primary image) are recognised by their first bytes,
// not by the file's name.
//
// Decodes are shrunk while they are made: JPEG by the decoder's DCT scaling,
// every format by averaging whole blocks of pixels as rows arrive, so a large
// photo never needs its full size in memory unless its format hands it over
// whole (HEIF, interlaced PNG). Pictures are returned upright: the EXIF
// orientation of JPEG and the orientation tag of TIFF are applied here; HEIF
// is rotated and mirrored by libheif itself from its own boxes.
//
// Files are opened without following a link, without blocking on special
// files and, where permitted, without touching their access time; only
// regular files are read. A picture above kMaxPixels, or declaring more
// pixels (scans, references) than its file's size can carry, is refused from
// its header, before any large allocation or decode. Library errors end in a failed decode,
// never a jump through our frames or an exception.
//
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ImageSource {

enum class Format { jpeg, png, tiff, heif };

// Why a file gave no picture: it could not be read (missing, no regular
// file, no permission, an I/O error, damaged or cut short), holds none of the
// four formats, or declares more than it may cost (above kMaxPixels, or more
// pixels, scans or references than its size can carry).
enum class Failure { unreadable, notAPicture, refused };

// The largest picture decoded, in pixels.
inline constexpr int64_t kMaxPixels = 300'000'000;

// An 8-bit RGB picture, rows top to bottom, three bytes per pixel, no padding.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// How far a decode may be shrunk: its longer side stays at least `longSide`
// and its shorter side at least `shortSide` pixels (or the picture's own
// sides, when those are smaller). Zero lets that side shrink freely; with
// both zero the picture keeps its full size.
struct Need {
  int longSide = 0;
  int shortSide = 0;
  // A sequential JPEG read at 1/4 may keep only each block's lowest
  // frequencies (a softer picture than libjpeg's, at much less work): for a
  // reader that smooths what it reads anyway.
  bool soft = false;
};

// The format whose signature `head` (the file's first bytes; 12 are enough) starts with.
std::optional<Format> sniff(std::span<const uint8_t> head);

// The first image of the file at `path`, upright, shrunk as far as `need`
// allows. Nothing when the path is no regular file, cannot be read, holds
// none of the four formats, is too large or does not decode (truncated files
// included); then `why`, when given, says which.
std::optional<Bitmap> read(const std::string& path, Need need, Failure* why = nullptr);

// The same for bytes in memory said to be of `format` (no sniffing).
std::optional<Bitmap> decode(std::span<const uint8_t> bytes, Format format, Need need, Failure* why = nullptr);

// `in` averaged over areas into exactly `width` x `height` pixels (each
// target pixel the mean of the source area it covers, partial pixels weighed
// by their share). REQUIRES: in has pixels; width, height >= 1.
Bitmap resample(const Bitmap& in, int width, int height);

// Hands back what the calling thread keeps for decoding from one picture to
// the next, and the memory kept for PNGs whichever thread read them (a
// scan's end); it is made again for the next picture.
void letGo() noexcept;

// Whether the processor runs the wider builds of the resampling, print and
// distance loops: AVX2 without FMA, as a multiply-add would round otherwise
// and change prints. Asked once.
bool wideVectors();

// A thumbnail of the file's first image: upright, made from the full image,
// its longer side at most `maxSide` (a smaller picture keeps its size).
// Nothing as read() gives nothing, and `why` says why.
std::optional<Bitmap> thumbnail(const std::string& path, int maxSide, Failure* why = nullptr);

// Applies an EXIF orientation (1 to 8; others leave the picture as it is).
Bitmap oriented(Bitmap in, int orientation);

}  // namespace ImageSource
