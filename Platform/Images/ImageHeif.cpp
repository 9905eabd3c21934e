// HEIF and HEIC through libheif: the primary image, decoded whole (libheif
// has no scaled decode) with libheif's own rotation, mirroring and cropping,
// then shrunk. libheif returns errors as values; its C++ inside could still
// throw (an allocation), which ends here as a failed decode.
#include <cstdio>
#include <mutex>

#include <libheif/heif.h>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// libheif's limit is on each side: HEVC's own largest picture. The area is
// held to kMaxPixels from the primary image's header before decoding.
constexpr int kMaxSide = 32768;

struct Stream {
  FILE* file;
  int64_t size;
};

int64_t positionOf(void* s) { return ftello(static_cast<Stream*>(s)->file); }
int readFrom(void* data, size_t size, void* s) {
  return std::fread(data, 1, size, static_cast<Stream*>(s)->file) == size ? 0 : -1;
}
int seekTo(int64_t position, void* s) { return fseeko(static_cast<Stream*>(s)->file, off_t(position), SEEK_SET); }
heif_reader_grow_status waitFor(int64_t target, void* s) {
  return target <= static_cast<Stream*>(s)->size ? heif_reader_grow_status_size_reached
                                                 : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, positionOf, readFrom, seekTo, waitFor};

// The decode; every libheif object is released on the way out.
bool run(Stream& stream, Need need, Reducer& out) {
  struct Owned {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = heif_decoding_options_alloc();
    ~Owned() {
      if (image) heif_image_release(image);
      if (handle) heif_image_handle_release(handle);
      if (options) heif_decoding_options_free(options);
      if (context) heif_context_free(context);
    }
  } o;
  if (!o.context || !o.options) return false;
  heif_context_set_maximum_image_size_limit(o.context, kMaxSide);
  // Pictures are decoded on several workers at once already.
  heif_context_set_max_decoding_threads(o.context, 0);
  if (heif_context_read_from_reader(o.context, &kReader, &stream, nullptr).code != heif_error_Ok) return false;
  if (heif_context_get_primary_image_handle(o.context, &o.handle).code != heif_error_Ok) return false;
  if (refused(heif_image_handle_get_width(o.handle), heif_image_handle_get_height(o.handle))) return false;
  o.options->convert_hdr_to_8bit = 1;
  if (heif_decode_image(o.handle, &o.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, o.options).code !=
      heif_error_Ok)
    return false;
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(o.image, heif_channel_interleaved);
  const int h = heif_image_get_height(o.image, heif_channel_interleaved);
  if (!plane || refused(w, h) || stride < w * 3 || !out.begin(w, h, factorFor(w, h, need))) return false;
  for (int y = 0; y < h; ++y) out.row(plane + size_t(y) * size_t(stride));
  return true;
}

}  // namespace

bool decodeHeif(FILE* in, Need need, Reducer& out) {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });  // kept for the life of the process
  if (fseeko(in, 0, SEEK_END) != 0) return false;
  Stream stream{in, ftello(in)};
  if (stream.size <= 0 || fseeko(in, 0, SEEK_SET) != 0) return false;
  try {
    return run(stream, need, out);
  } catch (...) {
    return false;
  }
}

}  // namespace ImageSource::detail
