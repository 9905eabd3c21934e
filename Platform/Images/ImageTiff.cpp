// TIFF through libtiff: the first image, converted to RGBA by libtiff band by
// band (whole strips or rows of tiles at a time), laid on white, once its
// first directory has been found within its bounds (TiffBounds.cpp). libtiff
// returns errors as values; its messages are kept quiet per file. libtiff is
// loaded at the first TIFF file (see lookUp).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include <tiffio.h>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// The calls made into libtiff, each with the type its header gives.
#define VANTORO_TIFF_CALLS(X)             \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFIsTiled)                          \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin)                   \
  X(TIFFRGBAImageEnd)                     \
  X(TIFFRGBAImageGet)                     \
  X(TIFFRGBAImageOK)                      \
  X(TIFFStripSize64)                      \
  X(TIFFTileSize64)                       \
  X(_TIFFmalloc)                          \
  X(_TIFFfree)

static_assert(TIFFLIB_MAJOR_VERSION == 4 && TIFFLIB_MINOR_VERSION >= 5,
              "the library's file name below is that of these versions");

struct TiffCalls {
#define VANTORO_CALL_FIELD(name) decltype(&::name) name = nullptr;
  VANTORO_TIFF_CALLS(VANTORO_CALL_FIELD)
#undef VANTORO_CALL_FIELD
};

// libtiff's calls once it is loaded; null when it or one of its calls is missing.
const TiffCalls* loadLibrary() {
  void* tiff = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!tiff) return nullptr;
  static TiffCalls calls;
  bool all = true;
#define VANTORO_LOOK_UP_TIFF(name) all = lookUp(tiff, #name, calls.name) && all;
  VANTORO_TIFF_CALLS(VANTORO_LOOK_UP_TIFF)
#undef VANTORO_LOOK_UP_TIFF
  return all ? &calls : nullptr;
}

// Set once, before the first file is read.
const TiffCalls* tiffCalls = nullptr;

// The largest single allocation libtiff may make for a picture (a strip or tile buffer).
constexpr tmsize_t kMaxAlloc = tmsize_t(256) << 20;
// Each strip, or row of tiles, is converted whole as one band of RGBA rows,
// so it is decoded once: libtiff decodes a strip from its start for every
// band that ends in it, and a megabyte holding 64 megapixels in one deflate
// strip took 15 s and 264 MB in smaller bands. A band may hold 32 bytes for
// each byte of the file (a 24-megapixel photo in one strip needs 96 MB of
// RGBA, its deflate or JPEG file takes at least 3 MB), at least that of a
// 8-megapixel screenshot in one strip (2 MiB for each million pixels of the
// least picture: the fuzz targets' build, whose least picture is smaller,
// zeroes no large buffer for a small input), at most what libtiff may
// allocate.
constexpr uint64_t kBandBytesPerByte = 32;
constexpr uint64_t kLeastBandBytes = uint64_t(kLeastPixels) / 1'000'000 * (uint64_t(2) << 20);
static_assert(kLeastPixels != 16'000'000 || kLeastBandBytes == uint64_t(32) << 20);

uint64_t bandBound(int64_t fileBytes) {
  if (fileBytes <= 0) return kLeastBandBytes;
  return std::clamp(uint64_t(fileBytes) * kBandBytesPerByte, kLeastBandBytes, uint64_t(kMaxAlloc));
}
// The bytes of RGBA a band of small strips is made up to.
constexpr uint64_t kBandTarget = uint64_t(1) << 20;
// Pixels a file may declare per byte (see pixelBound), as for PNG: deflate
// and LZW photographs carry about one, JPEG-compressed ones about ten,
// flat drawings up to about 100; strips of zeros deflate about a
// thousandfold.
constexpr int64_t kTiffPixelsPerByte = 64;

// The file libtiff reads, and where it is: libtiff seeks to every strip
// before reading it, mostly where the last read ended, and each seek of
// stdio is a system call (a million strips of one row took a second of
// them).
struct TiffStream {
  FILE* file;
  int64_t at = 0;
};
TiffStream& stream(thandle_t h) { return *static_cast<TiffStream*>(h); }

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
  TiffStream& s = stream(h);
  const size_t got = size <= 0 ? 0 : std::fread(buf, 1, size_t(size), s.file);
  s.at += int64_t(got);
  return tmsize_t(got);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  TiffStream& s = stream(h);
  if (off > toff_t(INT64_MAX)) return toff_t(-1);
  if (whence == SEEK_SET && int64_t(off) == s.at) return off;
  if (fseeko(s.file, off_t(off), whence) != 0) return toff_t(-1);
  s.at = ftello(s.file);
  return s.at < 0 ? toff_t(-1) : toff_t(s.at);
}
int closeProc(thandle_t) { return 0; }  // the caller closes the stream
toff_t sizeProc(thandle_t h) {
  TiffStream& s = stream(h);
  if (fseeko(s.file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(s.file);
  s.at = fseeko(s.file, s.at, SEEK_SET) == 0 ? s.at : -1;
  return end < 0 ? 0 : toff_t(end);
}
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// RGBA (alpha premultiplied, as libtiff hands it) to RGB over white.
void onWhite(const uint32_t* in, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    const uint32_t p = in[x];
    const unsigned rest = 255u - TIFFGetA(p);
    out[0] = uint8_t(std::min(255u, TIFFGetR(p) + rest));
    out[1] = uint8_t(std::min(255u, TIFFGetG(p) + rest));
    out[2] = uint8_t(std::min(255u, TIFFGetB(p) + rest));
  }
}

Decoded readImage(TIFF* tif, int64_t fileBytes, Need need, Reducer& out, int& orientation) {
  uint32_t w = 0, h = 0;
  if (!tiffCalls->TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !tiffCalls->TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return Decoded::failed;
  if (refused(w, h) || int64_t(w) * h > pixelBound(fileBytes, kTiffPixelsPerByte)) return Decoded::refused;
  uint32_t band = 0;
  if (tiffCalls->TIFFIsTiled(tif))
    tiffCalls->TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  else
    tiffCalls->TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  band = std::clamp<uint32_t>(band, 1, h);
  // libtiff decodes a strip or tile whole, which may be far larger than the
  // picture (a tile of 8000 x 8000 pixels for 16 x 16 of them).
  const uint64_t chunk = tiffCalls->TIFFIsTiled(tif) ? tiffCalls->TIFFTileSize64(tif) : tiffCalls->TIFFStripSize64(tif);
  if (uint64_t(w) * band * 4 > bandBound(fileBytes) || chunk > bandBound(fileBytes)) return Decoded::refused;
  // Several whole strips (or rows of tiles) to a band when they are small:
  // each call into libtiff costs far more than a strip of a row of 16
  // pixels (a million of them took 2 s).
  band = uint32_t(std::min<uint64_t>(h, band * std::max<uint64_t>(1, kBandTarget / (uint64_t(w) * band * 4))));
  uint16_t tag = ORIENTATION_TOPLEFT;
  tiffCalls->TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tag);
  char message[1024];
  TIFFRGBAImage img;
  if (!tiffCalls->TIFFRGBAImageOK(tif, message) || !tiffCalls->TIFFRGBAImageBegin(&img, tif, 1, message))
    return Decoded::failed;
  // Rows as stored, top to bottom; the orientation is applied to the result.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;
  bool ok = false;
  uint32_t* raster = static_cast<uint32_t*>(tiffCalls->_TIFFmalloc(tmsize_t(uint64_t(w) * band * 4)));
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(size_t(w) * 3);
    ok = raster && out.begin(int(w), int(h), factorFor(w, h, need));
  } catch (const std::bad_alloc&) {
  }
  for (uint32_t y = 0; ok && y < h; y += band) {
    const uint32_t rows = std::min(band, h - y);
    img.row_offset = int(y);
    img.col_offset = 0;
    ok = tiffCalls->TIFFRGBAImageGet(&img, raster, w, rows) == 1;
    for (uint32_t r = 0; ok && r < rows; ++r) {
      onWhite(raster + size_t(r) * w, rgb.data(), w);
      out.row(rgb.data());
    }
  }
  tiffCalls->_TIFFfree(raster);
  tiffCalls->TIFFRGBAImageEnd(&img);
  if (ok && tag >= 1 && tag <= 8) orientation = tag;
  return ok ? Decoded::ok : Decoded::failed;
}

}  // namespace

Decoded decodeTiff(FILE* in, int64_t carried, Need need, Reducer& out, int& orientation) {
  static const TiffCalls* const loaded = tiffCalls = loadLibrary();  // kept for the life of the process
  if (!loaded) return Decoded::failed;
  if (const Decoded bounds = tiffWithinBounds(in, carried, pixelBound(carried, kTiffPixelsPerByte));
      bounds != Decoded::ok)
    return bounds;
  TIFFOpenOptions* options = tiffCalls->TIFFOpenOptionsAlloc();
  if (!options) return Decoded::failed;
  tiffCalls->TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAlloc);
  tiffCalls->TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  tiffCalls->TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  // "m": no memory mapping; the stream may be memory already.
  TiffStream stream{in};
  TIFF* tif = tiffCalls->TIFFClientOpenExt("image", "rm", &stream, readProc, writeProc, seekProc, closeProc, sizeProc,
                                           mapProc, unmapProc, options);
  tiffCalls->TIFFOpenOptionsFree(options);
  if (!tif) return Decoded::failed;
  const Decoded done = readImage(tif, carried, need, out, orientation);
  tiffCalls->TIFFClose(tif);
  return done;
}

}  // namespace ImageSource::detail
