// PNG through libpng, read as 8-bit RGB (RGBA laid on white), row by row (the
// seven passes of an interlaced picture each as rows of their own pixels), so
// the whole picture is never held. Only the chunks of the picture itself
// (its header, palette, transparency and data) are handled: text, colour
// profiles, suggested palettes and chunks unknown to libpng are passed over
// unread, never inflated or kept. libpng reports errors by a jump back to
// setjmp: only C frames lie between, and the row buffers come from
// png_malloc, freed on either road out.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// libpng's own limit on each side (a million by default) would fail a wide
// picture in the header, not refuse it: it is lifted to the format's own,
// and the picture as a whole is held to kMaxPixels right after the header.
constexpr png_uint_32 kPngMaxSide = PNG_UINT_31_MAX;
// Pixels a file may declare per byte (see pixelBound: any file 16
// megapixels), and work. A decode costs about each byte its rows inflate to
// (inflate, filters) and each pixel laid on white and shrunk: 4 a pixel of
// 8-bit RGB, 9 of 16-bit RGBA, 2 of a palette's. Photographs carry about
// one pixel a byte; drawn wallpapers and screenshots up to about 100 (a
// 3640x2400 desert of few colours in 90 kB, inside the least bound), the
// screenshots and plots of this system's documentation 26 (RGBA, 4
// megapixels). Zeros deflate about a thousandfold: 343 pixels a byte of
// 8-bit RGB, 128 of 16-bit RGBA. Work of 128 a byte (32 pixels of 8-bit
// RGB, 14 of 16-bit RGBA) keeps a print and a thumbnail of the most a file
// of a megabyte may declare within a second on a busy machine: at load 24,
// 51 megapixels of 8-bit RGB in 830 kB took 1.6 s, of 16-bit RGBA
// interlaced 3.4 s. Any file may declare the work of 16 megapixels of 8-bit
// RGBA.
constexpr int64_t kPngPixelsPerByte = 64;
constexpr int64_t kPngWorkPerByte = 128;
constexpr int64_t kLeastPngWork = 5 * kLeastPixels;

int64_t pngWorkBound(int64_t fileBytes) {
  if (fileBytes <= 0 || fileBytes > INT64_MAX / kPngWorkPerByte) return kLeastPngWork;
  return std::max(fileBytes * kPngWorkPerByte, kLeastPngWork);
}

// The chunks besides the picture's data that a file may have: a photo has a
// few, an editor's file a few dozen (text, a profile, its own chunks), an
// animation two for each frame, each frame's data far more than 64 bytes.
// Each is passed over unread, yet each is counted: past one for every 64
// bytes of the file (at least 1,000) the picture is refused.
constexpr int64_t kLeastPngChunks = 1000;
constexpr int64_t kBytesPerPngChunk = 64;

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet(png_structp, png_const_charp) {}

// libpng's reads of the file, which follow its chunks: each chunk's header
// is seen as it passes (libpng reads the file in order and never seeks).
struct ChunkReader {
  FILE* in = nullptr;
  int64_t at = 0;    // of the next byte read
  int64_t next = 8;  // where the next chunk's header starts (after the signature)
  uint8_t header[8] = {};
  int64_t chunks = 0;  // but the picture's data
  int64_t most = kLeastPngChunks;
  bool tooMany = false;
};

void readChunks(png_structp png, png_bytep to, size_t n) {
  auto* r = static_cast<ChunkReader*>(png_get_io_ptr(png));
  if (std::fread(to, 1, n, r->in) != n) png_error(png, "cut short");
  const int64_t from = r->at;
  r->at += int64_t(n);
  // The bytes of the next header that this read brought.
  while (r->next < r->at && r->next + 8 > from) {
    for (int64_t i = std::max(from, r->next); i < std::min(r->at, r->next + 8); ++i)
      r->header[i - r->next] = to[i - from];
    if (r->next + 8 > r->at) return;  // the rest comes with the next read
    const uint32_t length = png_get_uint_32(r->header);
    if (std::memcmp(r->header + 4, "IDAT", 4) != 0 && ++r->chunks > r->most) {
      r->tooMany = true;
      png_error(png, "too many chunks");
    }
    r->next += 12 + int64_t(length);
  }
}

// The state of one decode, owned by the caller's frame so that nothing the
// jump skips has a destructor to run.
struct PngJob {
  ChunkReader reader;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep rgba = nullptr;  // one row as read, when it has transparency
  png_bytep rgb = nullptr;   // one row in RGB (the same laid on white)
};

void release(PngJob* job) {
  if (job->png) {
    png_free(job->png, job->rgba);
    png_free(job->png, job->rgb);
  }
  png_destroy_read_struct(&job->png, &job->info, nullptr);
}

// RGBA to RGB over white.
void onWhite(png_const_bytep in, png_bytep out, png_uint_32 width) {
  for (png_uint_32 x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned a = in[3];
    for (int c = 0; c < 3; ++c) out[c] = png_byte((in[c] * a + 255u * (255u - a) + 127u) / 255u);
  }
}

// The next row of `width` pixels into job->rgb, laid on white when it has transparency.
void readRow(PngJob* job, bool alpha, png_uint_32 width) {
  png_read_row(job->png, alpha ? job->rgba : job->rgb, nullptr);
  if (alpha) onWhite(job->rgba, job->rgb, width);
}

Decoded run(PngJob* job, FILE* in, int64_t fileBytes, Need need, Reducer* out) {
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
  if (!job->png) return Decoded::failed;
  job->info = png_create_info_struct(job->png);
  if (!job->info || setjmp(png_jmpbuf(job->png))) {
    const bool tooMany = job->reader.tooMany;
    release(job);
    return tooMany ? Decoded::refused : Decoded::failed;
  }
  png_structp png = job->png;
  png_infop info = job->info;
  job->reader.in = in;
  job->reader.most = std::max(kLeastPngChunks, fileBytes / kBytesPerPngChunk);
  png_set_read_fn(png, &job->reader, readChunks);
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  // Every chunk but the picture's own is passed over as libpng meets it.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The rows as stored, before any expansion (libpng's row size may wrap on a 32-bit size).
  const int64_t stored = (int64_t(w) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
  if (refused(w, h) || int64_t(w) * h > pixelBound(fileBytes, kPngPixelsPerByte) ||
      (stored + int64_t(w)) * int64_t(h) > pngWorkBound(fileBytes)) {
    release(job);
    return Decoded::refused;
  }
  // A picture without transparency is read as RGB: laid on white it is the same.
  const bool alpha =
      (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palettes, small grey depths and transparency keys
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * (alpha ? 4 : 3)) {
    release(job);
    return Decoded::failed;
  }
  job->rgb = static_cast<png_bytep>(png_malloc(png, size_t(w) * 3));
  if (alpha) job->rgba = static_cast<png_bytep>(png_malloc(png, size_t(w) * 4));
  if (!out->begin(int(w), int(h), factorFor(w, h, need))) {
    release(job);
    return Decoded::failed;
  }
  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < h; ++y) {
      readRow(job, alpha, w);
      out->row(job->rgb);
    }
  } else {
    // Without interlace handling libpng hands each pass's rows as they are;
    // passes without pixels are skipped, as libpng skips them.
    for (int p = 0; p < 7; ++p) {
      const png_uint_32 cols = PNG_PASS_COLS(w, p), rows = PNG_PASS_ROWS(h, p);
      if (cols == 0 || rows == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        readRow(job, alpha, cols);
        out->pixels(int(PNG_PASS_START_ROW(p) + (r << PNG_PASS_ROW_SHIFT(p))), int(PNG_PASS_START_COL(p)),
                    1 << PNG_PASS_COL_SHIFT(p), int(cols), job->rgb);
      }
    }
  }
  png_read_end(png, nullptr);  // to the end chunk: a file cut short fails
  release(job);
  return Decoded::ok;
}

}  // namespace

Decoded decodePng(FILE* in, int64_t carried, Need need, Reducer& out) {
  PngJob job;
  return run(&job, in, carried, need, &out);
}

}  // namespace ImageSource::detail
