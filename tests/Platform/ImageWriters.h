// Test helpers: pictures made up by a seed and written with the libraries the
// image source reads them with (libjpeg-turbo, libpng, libtiff, libheif's
// HEVC encoder), in the variants the tests need.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include "Platform/Images/ImageSource.h"

namespace imagewriters {

using ImageSource::Bitmap;

// A picture of a two-colour gradient under a few soft-edged blobs of other
// colours, with grain, different for each seed; with `redTop` its top eighth
// is pure red (to see which side is up).
inline Bitmap scene(int width, int height, uint32_t seed, bool redTop = false) {
  Bitmap b{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  uint32_t x = seed * 2654435761u + 7;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  auto colour = [&] { return std::array<double, 3>{double(next() % 256), double(next() % 256), double(next() % 256)}; };
  struct Blob {
    double cx, cy, rx, ry;
    std::array<double, 3> rgb;
  };
  const auto top = colour(), bottom = colour();
  std::vector<Blob> blobs(3 + next() % 4);
  for (Blob& blob : blobs)
    blob = {double(next() % 1000) / 1000, double(next() % 1000) / 1000, 0.08 + double(next() % 250) / 1000,
            0.08 + double(next() % 250) / 1000, colour()};
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width; ++i) {
      uint8_t* p = &b.rgb[(size_t(y) * size_t(width) + size_t(i)) * 3];
      if (redTop && y < height / 8) {
        p[0] = 255, p[1] = 0, p[2] = 0;
        continue;
      }
      const double u = double(i) / width, v = double(y) / height;
      std::array<double, 3> c;
      for (int k = 0; k < 3; ++k) c[size_t(k)] = top[size_t(k)] * (1 - v) + bottom[size_t(k)] * v;
      for (const Blob& blob : blobs) {
        const double dx = (u - blob.cx) / blob.rx, dy = (v - blob.cy) / blob.ry;
        const double a = std::clamp(4 - 3.5 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);  // soft edge
        for (int k = 0; k < 3; ++k) c[size_t(k)] = c[size_t(k)] * (1 - a) + blob.rgb[size_t(k)] * a;
      }
      for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(c[size_t(k)] + double(next() % 33) - 16, 0.0, 255.0));
    }
  }
  return b;
}

// The picture turned a quarter to the left: stored so, with EXIF orientation
// 6 ("turn right to view") it shows the original.
inline Bitmap turnedLeft(const Bitmap& in) {
  Bitmap out{in.height, in.width, std::vector<uint8_t>(in.rgb.size())};
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3 + size_t(c)] =
            in.rgb[(size_t(x) * size_t(in.width) + size_t(in.width - 1 - y)) * 3 + size_t(c)];
  return out;
}

// An EXIF block (APP1 payload) naming only the orientation, little-endian.
inline std::vector<uint8_t> exif(int orientation) {
  return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42,
          0,    8,    0,   0,   0,  // TIFF header, IFD0 at 8
          1,    0,                  // one entry
          0x12, 0x01, 3,   0,   1, 0, 0,   0,   uint8_t(orientation),
          0,    0,    0,   0,   0, 0, 0};  // no next IFD
}

// Writes a JPEG of `width` x `height` pixels of `space` (`components` bytes a
// pixel): `tune(c)` sets what libjpeg's defaults leave, `started(c)` writes
// markers once compression has started, `row(y)` gives each row.
template <class Tune, class Started, class Row>
inline bool jpegFile(const std::string& path, int width, int height, int components, J_COLOR_SPACE space, Tune tune,
                     Started started, Row row) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  tune(c);
  jpeg_start_compress(&c, TRUE);
  started(c);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row(int(c.next_scanline));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

inline bool writeJpeg(const std::string& path, const Bitmap& b, int quality, int orientation = 1, bool cmyk = false) {
  std::vector<uint8_t> row(size_t(b.width) * 4);
  return jpegFile(
      path, b.width, b.height, cmyk ? 4 : 3, cmyk ? JCS_CMYK : JCS_RGB,
      [&](jpeg_compress_struct& c) { jpeg_set_quality(&c, quality, TRUE); },
      [&](jpeg_compress_struct& c) {
        if (orientation == 1) return;
        const auto e = exif(orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, e.data(), unsigned(e.size()));
      },
      [&](int y) {
        const uint8_t* src = &b.rgb[size_t(y) * size_t(b.width) * 3];
        if (cmyk) {  // no black ink; stored inverted, as with the Adobe marker libjpeg writes
          for (int x = 0; x < b.width; ++x)
            for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = k < 3 ? src[x * 3 + k] : 255;
        } else {
          std::copy(src, src + size_t(b.width) * 3, row.begin());
        }
        return row.data();
      });
}

inline bool writePng(const std::string& path, const Bitmap& b, bool interlaced = false, bool gray = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(b.width), png_uint_32(b.height), 8,
               gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> pixels = b.rgb;
  if (gray) {
    pixels.resize(size_t(b.width) * size_t(b.height));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint8_t((b.rgb[i * 3] * 299 + b.rgb[i * 3 + 1] * 587 + b.rgb[i * 3 + 2] * 114) / 1000);
  }
  std::vector<png_bytep> rows(size_t(b.height));
  for (int y = 0; y < b.height; ++y) rows[size_t(y)] = &pixels[size_t(y) * size_t(b.width) * (gray ? 1 : 3)];
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Opens a TIFF of `width` x `height` pixels of `samples` 8-bit samples
// (grey, or RGB or YCbCr as `photometric` says), stored together, in `compression`.
inline TIFF* openTiff(const std::string& path, int width, int height, int samples, int photometric, int compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return nullptr;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  return t;
}

inline bool writeTiff(const std::string& path, const Bitmap& b, bool tiled = false, int orientation = 1) {
  TIFF* t = openTiff(path, b.width, b.height, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(orientation));
  bool ok = true;
  if (tiled) {
    const uint32_t side = 64;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(t, TIFFTAG_TILELENGTH, side);
    std::vector<uint8_t> tile(side * side * 3);
    for (uint32_t ty = 0; ty < uint32_t(b.height); ty += side)
      for (uint32_t tx = 0; tx < uint32_t(b.width); tx += side) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < side && ty + y < uint32_t(b.height); ++y)
          for (uint32_t x = 0; x < side && tx + x < uint32_t(b.width); ++x)
            for (int c = 0; c < 3; ++c)
              tile[(y * side + x) * 3 + uint32_t(c)] = b.rgb[((ty + y) * uint32_t(b.width) + tx + x) * 3 + uint32_t(c)];
        ok &= TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < b.height; ++y)
      ok &= TIFFWriteScanline(t, const_cast<uint8_t*>(&b.rgb[size_t(y) * size_t(b.width) * 3]), uint32_t(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

// HEIF's picture of `b` as an RGB image of libheif's; nothing when one cannot be made.
inline heif_image* heifImage(const Bitmap& b) {
  heif_image* img = nullptr;
  if (heif_image_create(b.width, b.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code !=
      heif_error_Ok)
    return nullptr;
  if (heif_image_add_plane(img, heif_channel_interleaved, b.width, b.height, 8).code != heif_error_Ok) {
    heif_image_release(img);
    return nullptr;
  }
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  for (int y = 0; y < b.height; ++y)
    std::copy_n(&b.rgb[size_t(y) * size_t(b.width) * 3], size_t(b.width) * 3, plane + size_t(y) * size_t(stride));
  return img;
}

// False when libheif has no encoder of `coding` (HEVC unless said) here.
// With `thumbnailSide`, the file also carries a thumbnail of that longer
// side, made of `thumbnailOf` (b when none is given), as a phone writes one.
inline bool writeHeic(const std::string& path, const Bitmap& b, int quality, int thumbnailSide = 0,
                      const Bitmap* thumbnailOf = nullptr, heif_compression_format coding = heif_compression_HEVC) {
  if (!heif_have_encoder_for_format(coding)) return false;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  heif_image* img = heifImage(b);
  heif_image* thumbImg = thumbnailSide > 0 && thumbnailOf ? heifImage(*thumbnailOf) : nullptr;
  heif_image_handle* handle = nullptr;
  heif_image_handle* thumb = nullptr;
  bool ok = img && (thumbnailSide <= 0 || !thumbnailOf || thumbImg) &&
            heif_context_get_encoder_for_format(ctx, coding, &enc).code == heif_error_Ok;
  if (ok) {
    heif_encoder_set_lossy_quality(enc, quality);
    ok = heif_context_encode_image(ctx, img, enc, nullptr, &handle).code == heif_error_Ok;
  }
  if (ok && thumbnailSide > 0)
    ok = heif_context_encode_thumbnail(ctx, thumbImg ? thumbImg : img, handle, enc, nullptr, thumbnailSide, &thumb)
                 .code == heif_error_Ok &&
         thumb;
  ok = ok && heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
  if (thumb) heif_image_handle_release(thumb);
  if (handle) heif_image_handle_release(handle);
  if (thumbImg) heif_image_release(thumbImg);
  if (img) heif_image_release(img);
  if (enc) heif_encoder_release(enc);
  heif_context_free(ctx);
  return ok;
}

// How a JPEG's scans are laid out: progressive, or sequential in one
// interleaved scan (with the standard Huffman tables or ones made for the
// file), or in a scan of each component.
enum class JpegScans { progressive, sequential, sequentialOwnTables, sequentialApart };

// A JPEG of `b` (progressive unless `scans` says otherwise) stored as
// `space` (grey, YCbCr, RGB, CMYK or YCCK; the inks made from the RGB with
// a black that follows the picture), the first component sampled `h` x `v`
// times as often as the others, with a restart every `restart` MCUs (0:
// none); `arithmetic` codes it so, its first DC table conditioned by
// `conditioning` (U << 4 | L; 0x10 is the default).
inline bool writeProgressiveJpeg(const std::string& path, const Bitmap& b, J_COLOR_SPACE space, int h, int v,
                                 int restart, int quality = 90, bool arithmetic = false, int conditioning = 0x10,
                                 JpegScans scans = JpegScans::progressive) {
  std::vector<jpeg_scan_info> apart;
  const bool inks = space == JCS_CMYK || space == JCS_YCCK, grey = space == JCS_GRAYSCALE;
  std::vector<uint8_t> row(size_t(b.width) * 4);
  return jpegFile(
      path, b.width, b.height,
      inks   ? 4
      : grey ? 1
             : 3,
      inks   ? JCS_CMYK
      : grey ? JCS_GRAYSCALE
             : JCS_RGB,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, quality, TRUE);
        jpeg_set_colorspace(&c, space);
        c.comp_info[0].h_samp_factor = h;
        c.comp_info[0].v_samp_factor = v;
        for (int i = 1; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        if (inks) c.comp_info[3].h_samp_factor = h, c.comp_info[3].v_samp_factor = v;
        c.restart_interval = unsigned(restart);
        c.arith_code = arithmetic;
        c.arith_dc_L[0] = UINT8(conditioning & 15), c.arith_dc_U[0] = UINT8(conditioning >> 4);
        if (scans == JpegScans::progressive) jpeg_simple_progression(&c);
        c.optimize_coding = scans == JpegScans::sequentialOwnTables;
        if (scans == JpegScans::sequentialApart) {
          for (int i = 0; i < c.num_components; ++i) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = 1;
            scan.component_index[0] = i;
            scan.Se = 63;
            apart.push_back(scan);
          }
          c.scan_info = apart.data();
          c.num_scans = int(apart.size());
        }
      },
      [](jpeg_compress_struct&) {},
      [&](int y) {
        const uint8_t* src = &b.rgb[size_t(y) * size_t(b.width) * 3];
        for (int x = 0; x < b.width; ++x, src += 3) {
          uint8_t* out = &row[size_t(x) * (inks ? 4 : grey ? 1 : 3)];
          if (grey) {
            out[0] = uint8_t((src[0] * 77 + src[1] * 150 + src[2] * 29) >> 8);
          } else if (inks) {  // stored inverted, as with the Adobe marker libjpeg writes
            const uint8_t k = uint8_t(std::max({src[0], src[1], src[2]}));
            for (int i = 0; i < 3; ++i) out[i] = k ? uint8_t(src[i] * 255 / k) : 0;
            out[3] = k;
          } else {
            std::copy(src, src + 3, out);
          }
        }
        return row.data();
      });
}

// Flat pictures, written a row at a time: they compress a thousandfold.
// `colour`: YCbCr with full chroma, in place of grey.
inline bool writeFlatJpeg(const std::string& path, int width, int height, bool progressive,
                          const std::vector<jpeg_scan_info>& scans = {}, bool colour = false, bool arithmetic = false) {
  std::vector<uint8_t> row(size_t(width) * (colour ? 3 : 1), 128);
  return jpegFile(
      path, width, height, colour ? 3 : 1, colour ? JCS_RGB : JCS_GRAYSCALE,
      [&](jpeg_compress_struct& c) {
        c.optimize_coding = !arithmetic;  // two bits a block of flat grey; arithmetic coding adapts alone
        c.arith_code = arithmetic;
        if (colour)
          for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        if (progressive) jpeg_simple_progression(&c);
        if (!scans.empty()) {
          c.scan_info = scans.data();
          c.num_scans = int(scans.size());
        }
      },
      [](jpeg_compress_struct&) {}, [&](int) { return row.data(); });
}

// A progressive colour JPEG with full chroma (4:4:4) of square tiles of
// `tile` pixels, each of its own colour: every block holds one colour, so
// the file carries about a DC difference per tile, as few bytes for its
// coefficients as the most compressible real photographs; `arithmetic`
// codes it so.
inline bool writeTiledJpeg(const std::string& path, int width, int height, int tile, bool arithmetic = false) {
  const auto mix = [](uint32_t a) {
    a ^= a >> 16, a *= 0x7feb352du, a ^= a >> 15, a *= 0x846ca68bu;
    return a ^ (a >> 16);
  };
  std::vector<uint8_t> row(size_t(width) * 3);
  return jpegFile(
      path, width, height, 3, JCS_RGB,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 85, TRUE);
        for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        c.arith_code = arithmetic;
        jpeg_simple_progression(&c);
      },
      [](jpeg_compress_struct&) {},
      [&](int y) {
        for (int x = 0; x < width; ++x) {
          const uint32_t colour = mix(uint32_t(x / tile) * 7919u + uint32_t(y / tile) * 104729u);
          for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + size_t(k)] = uint8_t(64 + (colour >> (8 * k) & 0x7f));
        }
        return row.data();
      });
}

// With `padTo`, a private chunk of zeros before the end makes the file that
// many bytes long (for a larger bound), when it is shorter.
inline bool writeFlatPng(const std::string& path, int width, int height, bool rgba16, bool interlaced,
                         size_t padTo = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), rgba16 ? 16 : 8,
               rgba16 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  std::vector<uint8_t> row(size_t(width) * (rgba16 ? 8 : 3), 0);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_flush(png);
  const long written = std::ftell(f);
  if (padTo > size_t(written) + 24) {
    static const png_byte kPadding[5] = "prVt";
    std::vector<png_byte> zeros(padTo - size_t(written) - 24);
    png_write_chunk(png, kPadding, zeros.data(), zeros.size());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Opens a TIFF of flat 8-bit RGB, deflated, `width` x `height` pixels.
inline TIFF* flatTiff(const std::string& path, int width, int height) {
  return openTiff(path, width, height, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
}

inline bool writeFlatTiff(const std::string& path, int width, int height, int rowsPerStrip = 64) {
  TIFF* t = flatTiff(path, width, height);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
  std::vector<uint8_t> row(size_t(width) * 3, 0);
  bool ok = true;
  for (int y = 0; y < height; ++y) ok &= TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

// A flat picture of `side` x `side` pixels in one tile of `tile` x `tile` pixels.
inline bool writeOneTileTiff(const std::string& path, int side, int tile) {
  TIFF* t = flatTiff(path, side, side);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tile));
  TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tile));
  std::vector<uint8_t> pixels(size_t(tile) * size_t(tile) * 3, 0);
  const bool ok = TIFFWriteTile(t, pixels.data(), 0, 0, 0, 0) >= 0;
  TIFFClose(t);
  return ok;
}

// A progressive scan script for one grey component: the DC, then each AC
// coefficient on its own, refined bit by bit from `bits` down.
// A DC scan of `components` at a point transform of 10, its ten
// refinements, then each component's AC coefficients in one scan.
inline std::vector<jpeg_scan_info> dcRefinements(int components) {
  std::vector<jpeg_scan_info> out = {{components, {0, 1, 2, 3}, 0, 0, 0, 10}};
  for (int al = 9; al >= 0; --al) out.push_back({components, {0, 1, 2, 3}, 0, 0, al + 1, al});
  for (int k = 0; k < components; ++k) out.push_back({1, {k}, 1, 63, 0, 0});
  return out;
}

inline std::vector<jpeg_scan_info> manyScans(int bits) {
  std::vector<jpeg_scan_info> out = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < 64; ++k) {
    out.push_back({1, {0}, k, k, 0, bits});
    for (int b = bits; b > 0; --b) out.push_back({1, {0}, k, k, b, b - 1});
  }
  return out;
}

}  // namespace imagewriters
