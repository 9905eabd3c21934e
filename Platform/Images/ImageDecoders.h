// Inside the image source: the decoder of each format and what they share.
// Each decoder reads the picture from a stream positioned at its start and
// hands its rows, as 8-bit RGB, to a Reducer; none of them throws.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Images/ImageSource.h"

namespace ImageSource::detail {

// Takes a picture's pixels and keeps the mean of every block of factor x
// factor pixels (the blocks of the last row and column may be partial), so
// only the sums of the shrunk picture are held while pixels arrive (a
// picture that is not shrunk is held as it is).
class Reducer {
 public:
  // The largest factor taken: the sums of a block must fit 32 bits.
  static constexpr int kMaxFactor = 4096;

  // Starts a picture of `width` x `height` pixels. False when the memory
  // for it cannot be had.
  bool begin(int width, int height, int factor) noexcept;
  // The next row of `width` RGB pixels, top to bottom; rows beyond the height are ignored.
  void row(const uint8_t* rgb) noexcept;
  // Where the next row goes when the picture is not shrunk, for a decoder
  // to write it in place (then taken by row() of the same pointer, which
  // copies nothing); nullptr when it is shrunk or every row has come.
  uint8_t* nextRow() noexcept;
  // `count` RGB pixels of row `y`, at x = first, first + step, ... (the
  // passes of an interlaced picture). Every pixel must arrive once.
  void pixels(int y, int first, int step, int count, const uint8_t* rgb) noexcept;
  // The shrunk picture, once every pixel has arrived.
  std::optional<Bitmap> finish() noexcept;
  // Ends the picture (finish() has none until the next begin()) and lets go
  // of the memory when that is more than a shrunk photo takes, so a reducer
  // kept for the next picture holds little.
  void trim() noexcept;

 private:
  int width_ = 0, height_ = 0, factor_ = 1;
  int outWidth_ = 0, outHeight_ = 0;
  int rows_ = 0;                      // rows taken by row()
  int cleared_ = 0;                   // rows of sums cleared
  int64_t taken_ = 0;                 // pixels taken in all
  std::unique_ptr<uint32_t[]> sums_;  // per output pixel and channel, capacity_ of them
  Bitmap whole_;                      // the picture itself, when it is not shrunk (factor 1)
  size_t capacity_ = 0;
  // The rows of the band row() is in, summed sample by sample (a row at a
  // time in vector lanes), then into sums_ at the band's last row: a
  // pixel's samples added one by one into the block they fall in took as
  // long as a PNG's filters.
  std::unique_ptr<uint32_t[]> column_;
  size_t columnCapacity_ = 0;
};

// Whether a picture of w x h pixels is empty or above kMaxPixels.
bool refused(int64_t width, int64_t height);

// What a file may declare for its size. A few hundred bytes can declare a
// picture of hundreds of megapixels (zeros compress a thousandfold), which
// costs seconds to decode; real pictures carry far more bytes for their
// pixels. A file of `fileBytes` may declare `pixelsPerByte` pixels for each
// of its bytes (each format's own figure, measured on real photos and
// screenshots), and any file at least kLeastPixels (a 5K screen, an ordinary
// camera), never above kMaxPixels.
#ifdef VANTORO_FUZZ_PICTURES
inline constexpr int64_t kLeastPixels = 1'000'000;  // the fuzz targets' build
#else
inline constexpr int64_t kLeastPixels = 16'000'000;
#endif
int64_t pixelBound(int64_t fileBytes, int64_t pixelsPerByte);

// A progressive JPEG's scans, wherever it lies (a file of its own, a TIFF's
// strips): at most kMaxScans, and all of them together no more pixels than
// kScansOfAPhoto passes over the largest picture its file may declare. An
// encoder's scripts have 6 (grey) to 10 (colour) scans, optimised ones a
// few more; an empty scan takes a few bytes.
inline constexpr int kMaxScans = 256;
inline constexpr int64_t kScansOfAPhoto = 16;

// The bytes a file's bounds count: its length, less the holes of a sparse
// file (the smaller of its length and its allocated blocks), so a picture
// of a few hundred kilobytes inside gigabytes of holes may declare no more
// than its few hundred kilobytes. A file system that reports no blocks for
// a file of some length (some user-space ones) leaves its length: a file
// that is all hole reads as zeros, no picture.
int64_t carriedBytes(int64_t length, int64_t blocks);

// A picture's bytes as the JPEG readers take them: a file's, read from its
// start with plain read()s, or bytes in memory, a chunk at a time into a
// buffer kept per thread. The first chunk read into the buffer stays
// `held` until another read: the format is told from it, libjpeg reads the
// header from it, and our own reader carries on from it, so a file's start
// is read once. One reader at a time, on one thread.
class Input {
 public:
  // A regular file of `size` bytes that carries `carried` of them (see
  // carriedBytes), read from its start; `fd` stays the caller's.
  Input(int fd, int64_t size, int64_t carried) : fd_(fd), size_(size), carried_(carried) {}
  explicit Input(std::span<const uint8_t> bytes)
      : bytes_(bytes.data()), size_(int64_t(bytes.size())), carried_(size_) {}

  // This thread's buffer, room() bytes; nullptr when it cannot be had.
  static uint8_t* buffer();
  static size_t room();
  // Up to `most` of the next bytes into `to`: how many, 0 at the end or on a read error.
  size_t read(uint8_t* to, size_t most);
  // The stream's first bytes, when the last read put them at the buffer's
  // start (the stream is just past them); 0 otherwise.
  size_t held() const { return held_; }
  // Back to the start, nothing held; false when the file cannot be read there.
  bool rewind();
  int64_t size() const { return size_; }
  // The bytes its bounds count.
  int64_t carried() const { return carried_; }
  bool failed() const { return failed_; }

 private:
  int fd_ = -1;
  const uint8_t* bytes_ = nullptr;  // memory's, when there is no file
  int64_t size_ = 0;
  int64_t carried_ = 0;
  int64_t at_ = 0;
  size_t held_ = 0;
  bool failed_ = false;
};

// The largest whole factor that keeps a w x h picture within `need`.
int factorFor(int64_t width, int64_t height, Need need);

// What a decoder made of its picture: the picture, a refusal of what it
// declares (more than kMaxPixels, or more work than its file's size
// carries), or a failure (damaged, truncated, out of memory).
enum class Decoded { ok, refused, failed };

// Each decoder fills `out` from `in`, whose bounds count `carried` bytes
// (see carriedBytes). JPEG and TIFF also give their orientation tag (1 when
// there is none), which the caller applies.
Decoded decodeJpeg(Input& in, Need need, Reducer& out, int& orientation);
Decoded decodePng(FILE* in, int64_t carried, Need need, Reducer& out);
Decoded decodeTiff(FILE* in, int64_t carried, Need need, Reducer& out, int& orientation);
Decoded decodeHeif(FILE* in, int64_t carried, Need need, Reducer& out);

// How a plain PNG's rows are undone: in the widest vectors the processor
// has, eight or four at a time in AVX2's (what every read does unless a
// test asks otherwise), four at a time in SSE2's, or one at a time.
enum class PngRows { widest, sse2, single };
void setPngRows(PngRows rows) noexcept;

// Whether the first directory of the TIFF file `in` stays within what its
// `carried` bytes may cost: at most 1,000 tags, whose data outside their
// entries and whose strips' (or tiles') bytes each add up to no more than the
// file carries, a picture of at most `pixelLimit` pixels, no more strips or
// tiles than 4,096 or one for each 256 pixels, and JPEG strips or tiles
// whose scans keep to a JPEG file's bounds (kMaxScans, and kScansOfAPhoto
// passes over `pixelLimit` pixels in all); refused otherwise, failed when a
// JPEG strip cannot be read. `in` is left at its start.
Decoded tiffWithinBounds(FILE* in, int64_t carried, int64_t pixelLimit);

// An 8-bit JPEG at 1/8 scale (a pixel a block), as libjpeg's 1/8 decode
// gives it: a progressive one (Huffman or arithmetic coded) from its DC
// scans alone, with chroma shared by several blocks' pixels replicated; a
// sequential Huffman one from its DC and the few AC values libjpeg's 2x2
// chroma needs, its other AC codes passed over. Refused when it declares
// more than `pixelLimit` pixels, more than 256 scans or scans whose pixels
// (of a DC or sequential scan, 64 for each block it decodes) add up past
// `scanWork`; failed when damaged or cut short. A kind of JPEG it leaves to
// libjpeg fails with `*other` set, before anything reaches `out`. Time and
// memory follow the file's size. Reads `in` from what it holds, else from
// its start. With `quarter`, a sequential Huffman one whose components are
// all of full size at 1/4 (2x2 pixels a block, from its lowest frequencies:
// softer than libjpeg's 1/4), the same way; any other kind is left to libjpeg.
Decoded decodeJpegEighth(Input& in, int64_t pixelLimit, int64_t scanWork, Need need, Reducer& out,
                         bool* other = nullptr, bool quarter = false);
// Hands back the lookups the calling thread keeps for decodeJpegEighth().
void letGoOfLookups() noexcept;
// Hands back the calling thread's read buffer, and lets go of every
// thread's as their threads end.
void letGoOfBuffer() noexcept;
// Hands back the memory kept for plain PNGs' data and rows (not what a read holds).
void letGoOfPngRooms() noexcept;

// The function `name` of `library` (as dlopen opened it) as `call`; false
// when it has none. libheif, libde265 and libtiff are opened at the first
// file of theirs: linked, they and the libraries they bring would load with
// every program that may read a photo.
template <class F>
bool lookUp(void* library, const char* name, F& call) {
  call = reinterpret_cast<F>(::dlsym(library, name));
  return call != nullptr;
}

// `width` CMYK pixels to RGB; Adobe writes the inks inverted.
void cmykToRgb(const uint8_t* in, uint8_t* out, unsigned width, bool inverted);

// The orientation (1 to 8) of an EXIF block (the APP1 payload beginning with
// "Exif\0\0"); 1 when it names none or cannot be read.
int exifOrientation(const uint8_t* data, size_t size);

}  // namespace ImageSource::detail
