// JPEG through libjpeg-turbo, shrunk by its DCT scaling (1/2, 1/4, 1/8) to
// just above what is needed. libjpeg reports fatal errors by a jump back to
// setjmp: only C frames lie between, and everything the decode allocates
// comes from libjpeg's own pools, freed by jpeg_destroy_decompress.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// What libjpeg may allocate for one picture; above it the decode fails
// instead of using a backing store.
constexpr long kMemoryLimit = 512L << 20;

// Pixels a file may declare per byte (see pixelBound). Real photos carry at
// most about 50 (a 6000x4000 wallpaper in 486 kB), re-saved progressive
// with 4:2:0 chroma about 86; flat colour costs a baseline file about a bit
// per 8x8 block.
constexpr int64_t kJpegPixelsPerByte = 128;
// A progressive file keeps every coefficient, two bytes a sample, until its
// last scan: its memory is bound by its size too. The 24-megapixel painting
// above re-saved progressive with full chroma needs 144 MB of coefficients
// for 454 kB at quality 85, 317 bytes a byte, the most of the wallpapers
// measured (the next, 214); any file may have those of a photo of
// kLeastPixels with 4:2:0 chroma (three bytes a pixel), and a little more.
constexpr int64_t kCoefficientBytesPerByte = 384;
constexpr int64_t kLeastCoefficientBytes = 4 * kLeastPixels;
// Each scan of a progressive file passes over the whole picture: the scans
// are counted as they arrive (kMaxScans, kScansOfAPhoto).

struct ErrorManager {
  jpeg_error_mgr std;
  jmp_buf jump;
  bool truncated = false;
};

// Counts the scans read so far; more than the file may cost ends the decode
// through the error exit, before the scan is read.
struct ScanMonitor {
  jpeg_progress_mgr std;
  int64_t pixels = 0;
  int64_t work = 0;  // pixels times scans allowed
  bool exceeded = false;
};

void onProgress(j_common_ptr c) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(c->progress);
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxScans || d->input_scan_number * monitor->pixels > monitor->work) {
    monitor->exceeded = true;
    (*c->err->error_exit)(c);
  }
}

// The coefficients a progressive decode keeps: each component's blocks,
// rounded up to whole MCUs as libjpeg stores them.
int64_t coefficientBytes(const jpeg_decompress_struct& c) {
  int64_t bytes = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& k = c.comp_info[i];
    const int64_t across = (int64_t(k.width_in_blocks) + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
    const int64_t down = (int64_t(k.height_in_blocks) + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
    bytes += across * down * int64_t(sizeof(JBLOCK));
  }
  return bytes;
}

int64_t coefficientBound(int64_t fileBytes) {
  if (fileBytes <= 0) return kLeastCoefficientBytes;
  if (fileBytes > kMemoryLimit / kCoefficientBytesPerByte) return kMemoryLimit;
  return std::max(fileBytes * kCoefficientBytesPerByte, kLeastCoefficientBytes);
}

// The file is handed to libjpeg a chunk at a time, from the input's buffer,
// starting with what that already holds.
struct ChunkSource {
  jpeg_source_mgr std;
  Input* in;
  unsigned char* buffer;
};

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

boolean fillChunk(j_decompress_ptr c) {
  auto* src = reinterpret_cast<ChunkSource*>(c->src);
  size_t got = src->in->read(src->buffer, Input::room());
  if (got == 0) {
    // The end before the picture's: an end marker stands in, and the warning marks the picture cut short.
    WARNMS(c, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->std.next_input_byte = src->buffer;
  src->std.bytes_in_buffer = got;
  return TRUE;
}

void skipBytes(j_decompress_ptr c, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = c->src;
  while (size_t(count) > src->bytes_in_buffer) {
    count -= long(src->bytes_in_buffer);
    fillChunk(c);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

// The orientation of the file's EXIF block. Application markers are read
// by us, not kept by libjpeg: a file may hold thousands of them (64 kB
// each), and only EXIF's orientation is wanted. The first EXIF block is read
// into a room of libjpeg's pool of the picture; every other marker is
// passed over.
struct Exif {
  bool read = false;
  int orientation = 1;
};

// Moves `n` bytes of the marker being read to `to` (the source never
// suspends: past the end it gives an end marker).
void take(j_decompress_ptr c, JOCTET* to, size_t n) {
  jpeg_source_mgr* src = c->src;
  while (n > 0) {
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(c)) ERREXIT(c, JERR_INPUT_EMPTY);
    const size_t part = std::min(n, src->bytes_in_buffer);
    std::memcpy(to, src->next_input_byte, part);
    src->next_input_byte += part, src->bytes_in_buffer -= part;
    to += part, n -= part;
  }
}

boolean readExif(j_decompress_ptr c);

[[noreturn]] void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }

// Warnings are kept quiet; premature end of data fails the picture (libjpeg
// would fill the rest with grey and call it a success).
void message(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(c->err)->truncated = true;
}

void silent(j_common_ptr) {}

// The state of one decode, owned by the caller's frame so that nothing the
// jump skips has a destructor to run.
struct Job {
  jpeg_decompress_struct info;  // first: readExif finds the job from it
  ErrorManager err;
  ScanMonitor scans;
  ChunkSource source;
  Exif exif;
};

boolean readExif(j_decompress_ptr c) {
  Exif& exif = reinterpret_cast<Job*>(c)->exif;
  JOCTET two[2];
  take(c, two, 2);
  size_t length = size_t(two[0] << 8 | two[1]);
  length = length > 2 ? length - 2 : 0;
  // A block is EXIF's when its first six bytes say so.
  static constexpr JOCTET kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!exif.read && length >= sizeof kExif) {
    JOCTET head[sizeof kExif];
    take(c, head, sizeof head);
    length -= sizeof head;
    if (std::memcmp(head, kExif, sizeof head) == 0) {
      auto* room = static_cast<JOCTET*>(
          (*c->mem->alloc_large)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, sizeof head + length));
      std::memcpy(room, head, sizeof head);
      take(c, room + sizeof head, length);
      exif.orientation = exifOrientation(room, sizeof head + length);
      exif.read = true;
      length = 0;
    }
  }
  if (length > 0) (*c->src->skip_input_data)(c, long(length));
  return TRUE;
}

// `*other` is set when our own 1/8 reader left the file to libjpeg.
Decoded runJpeg(Job* job, Input* in, Need need, Reducer* out, int* orientation, bool ownReader, bool* other) {
  jpeg_decompress_struct* c = &job->info;
  c->err = jpeg_std_error(&job->err.std);
  job->err.std.error_exit = jpegFail;
  job->err.std.emit_message = message;
  job->err.std.output_message = silent;
  if (setjmp(job->err.jump)) {
    jpeg_destroy_decompress(c);
    // Past the memory limit libjpeg asks for a backing store, which it has none of.
    const bool tooMuch = job->scans.exceeded || job->err.std.msg_code == JERR_NO_BACKING_STORE;
    return tooMuch ? Decoded::refused : Decoded::failed;
  }
  jpeg_create_decompress(c);
  c->mem->max_memory_to_use = kMemoryLimit;
  unsigned char* const chunk = Input::buffer();
  if (!chunk) {
    jpeg_destroy_decompress(c);
    return Decoded::failed;
  }
  job->source = {{}, in, chunk};
  job->source.std.next_input_byte = chunk;
  job->source.std.bytes_in_buffer = in->held();
  job->source.std.init_source = startSource;
  job->source.std.fill_input_buffer = fillChunk;
  job->source.std.skip_input_data = skipBytes;
  job->source.std.resync_to_restart = jpeg_resync_to_restart;
  job->source.std.term_source = endSource;
  c->src = &job->source.std;
  jpeg_set_marker_processor(c, JPEG_APP0 + 1, readExif);
  jpeg_read_header(c, TRUE);
  const int64_t pixels = int64_t(c->image_width) * c->image_height;
  const int64_t fileBytes = in->carried();
  const int64_t bound = pixelBound(fileBytes, kJpegPixelsPerByte);
  if (refused(c->image_width, c->image_height) || pixels > bound) {
    jpeg_destroy_decompress(c);
    return Decoded::refused;
  }
  job->scans.std.progress_monitor = onProgress;
  job->scans.pixels = pixels;
  job->scans.work = bound * kScansOfAPhoto;
  c->progress = &job->scans.std;
  *orientation = job->exif.orientation;
  // The smallest DCT scale that still meets the need.
  const int most = factorFor(c->image_width, c->image_height, need);
  c->scale_num = 1;
  c->scale_denom = most >= 8 ? 8 : most >= 4 ? 4 : most >= 2 ? 2 : 1;
  // At 1/8 a progressive file needs only its DC scans, which our own reader
  // keeps in two bytes a block where libjpeg keeps every coefficient: the
  // coefficients' bound is libjpeg's alone (arithmetic coding, a third
  // smaller, passes it less often). A sequential Huffman file needs its DC
  // and little else, where libjpeg decodes every AC code's value.
  if (ownReader && c->scale_denom == 8 && c->data_precision == 8 && (c->progressive_mode || !c->arith_code)) {
    jpeg_destroy_decompress(c);
    return decodeJpegEighth(*in, bound, bound * kScansOfAPhoto, need, *out, other);
  }
  // At 1/4 libjpeg decodes every AC value of a sequential file, where a
  // softer picture needs a few a block: ours, when asked for one and every
  // component is of full size (subsampled chroma our reader leaves to
  // libjpeg, which has read the headers already).
  bool fullSize = true;
  for (int i = 1; i < c->num_components; ++i)
    fullSize &= c->comp_info[i].h_samp_factor == c->comp_info[0].h_samp_factor &&
                c->comp_info[i].v_samp_factor == c->comp_info[0].v_samp_factor;
  if (ownReader && need.soft && fullSize && c->scale_denom == 4 && c->data_precision == 8 && !c->progressive_mode &&
      !c->arith_code) {
    jpeg_destroy_decompress(c);
    return decodeJpegEighth(*in, bound, bound * kScansOfAPhoto, need, *out, other, true);
  }
  if (c->progressive_mode && coefficientBytes(*c) > coefficientBound(fileBytes)) {
    jpeg_destroy_decompress(c);
    return Decoded::refused;
  }
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  c->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The print smooths chroma over several pixels: interpolating it is wasted work.
  c->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(c);
  const JDIMENSION w = c->output_width;
  JSAMPARRAY line =
      (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, w * JDIMENSION(c->output_components), 1);
  JSAMPARRAY rgb = cmyk ? (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, w * 3, 1) : line;
  if (!out->begin(int(w), int(c->output_height), factorFor(w, c->output_height, need))) {
    jpeg_destroy_decompress(c);
    return Decoded::failed;
  }
  while (c->output_scanline < c->output_height && !job->err.truncated) {
    // An RGB row the picture keeps whole is decoded in its place.
    uint8_t* const place = cmyk ? nullptr : out->nextRow();
    JSAMPROW to = place ? place : line[0];
    if (jpeg_read_scanlines(c, &to, 1) != 1) break;
    if (cmyk) cmykToRgb(line[0], rgb[0], w, c->saw_Adobe_marker);
    out->row(cmyk ? rgb[0] : to);
  }
  const bool whole = c->output_scanline == c->output_height && !job->err.truncated;
  if (whole) jpeg_finish_decompress(c);
  jpeg_destroy_decompress(c);
  // Finishing reads to the end of the data, which may find it cut short.
  return whole && !job->err.truncated ? Decoded::ok : Decoded::failed;
}

}  // namespace

void cmykToRgb(const uint8_t* in, uint8_t* out, unsigned width, bool inverted) {
  for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned c = inverted ? in[0] : 255u - in[0], m = inverted ? in[1] : 255u - in[1],
                   y = inverted ? in[2] : 255u - in[2], k = inverted ? in[3] : 255u - in[3];
    out[0] = uint8_t(c * k / 255), out[1] = uint8_t(m * k / 255), out[2] = uint8_t(y * k / 255);
  }
}

Decoded decodeJpeg(Input& in, Need need, Reducer& out, int& orientation) {
  bool other = false;
  Job job{};
  const Decoded done = runJpeg(&job, &in, need, &out, &orientation, true, &other);
  if (!other) return done;
  if (!in.rewind()) return Decoded::failed;
  Job again{};
  return runJpeg(&again, &in, need, &out, &orientation, false, &other);
}

}  // namespace ImageSource::detail
