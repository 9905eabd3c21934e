// HEIF and HEIC through libheif: the primary image with libheif's own
// rotation, mirroring and cropping, then shrunk. libheif has no scaled
// decode, so when the file carries a thumbnail of the primary image (phones
// write one of a few hundred pixels) that is large enough for the need, the
// thumbnail is decoded in its place: a tenth of the work or less. libheif
// returns errors as values; its C++ inside could still throw (an
// allocation), which ends here as a failed decode.
//
// HEVC pictures go to a decoder of our own given to libheif: its own starts
// a fresh libde265 context and a thread of its own for every picture, and
// clearing a context costs more than decoding a thumbnail. Each thread keeps
// one context, reset between pictures, and decodes on itself.
//
// libheif and libde265 are loaded when the first HEIF file is met, not
// linked: libheif brings three video codecs' libraries with it, and loading
// them all costs every program tens of milliseconds of processor time and
// hundreds of page faults at its start, whether or not it ever meets a HEIF
// file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <libde265/de265-version.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>
#include <libheif/heif_version.h>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// The calls made into libheif and libde265, each with the type its header gives.
#define VANTORO_HEIF_CALLS(X)                             \
  X(heif_context_alloc)                                   \
  X(heif_context_free)                                    \
  X(heif_context_get_primary_image_handle)                \
  X(heif_context_read_from_reader)                        \
  X(heif_context_set_max_decoding_threads)                \
  X(heif_context_set_maximum_image_size_limit)            \
  X(heif_decode_image)                                    \
  X(heif_decoding_options_alloc)                          \
  X(heif_decoding_options_free)                           \
  X(heif_image_add_plane)                                 \
  X(heif_image_create)                                    \
  X(heif_image_get_height)                                \
  X(heif_image_get_plane)                                 \
  X(heif_image_get_plane_readonly)                        \
  X(heif_image_get_bits_per_pixel_range)                  \
  X(heif_image_get_width)                                 \
  X(heif_image_handle_get_height)                         \
  X(heif_image_handle_get_list_of_thumbnail_IDs)          \
  X(heif_image_handle_get_number_of_thumbnails)           \
  X(heif_image_handle_get_thumbnail)                      \
  X(heif_image_handle_get_width)                          \
  X(heif_image_handle_release)                            \
  X(heif_image_release)                                   \
  X(heif_image_set_nclx_color_profile)                    \
  X(heif_init)                                            \
  X(heif_nclx_color_profile_alloc)                        \
  X(heif_nclx_color_profile_free)                         \
  X(heif_nclx_color_profile_set_color_primaries)          \
  X(heif_nclx_color_profile_set_matrix_coefficients)      \
  X(heif_nclx_color_profile_set_transfer_characteristics) \
  X(heif_register_decoder_plugin)
#define VANTORO_DE265_CALLS(X)                \
  X(de265_decode)                             \
  X(de265_flush_data)                         \
  X(de265_free_decoder)                       \
  X(de265_get_bits_per_pixel)                 \
  X(de265_get_chroma_format)                  \
  X(de265_get_image_colour_primaries)         \
  X(de265_get_image_full_range_flag)          \
  X(de265_get_image_height)                   \
  X(de265_get_image_matrix_coefficients)      \
  X(de265_get_image_plane)                    \
  X(de265_get_image_plane_user_data)          \
  X(de265_get_image_transfer_characteristics) \
  X(de265_get_image_width)                    \
  X(de265_get_next_picture)                   \
  X(de265_get_warning)                        \
  X(de265_new_decoder)                        \
  X(de265_push_NAL)                           \
  X(de265_release_next_picture)               \
  X(de265_reset)                              \
  X(de265_set_image_allocation_functions)     \
  X(de265_set_image_plane)

static_assert(LIBHEIF_NUMERIC_VERSION >> 24 == 1 && LIBDE265_NUMERIC_VERSION >> 24 == 1,
              "the libraries' file names below are those of these versions");

struct Calls {
#define VANTORO_CALL_FIELD(name) decltype(&::name) name = nullptr;
  VANTORO_HEIF_CALLS(VANTORO_CALL_FIELD)
  VANTORO_DE265_CALLS(VANTORO_CALL_FIELD)
#undef VANTORO_CALL_FIELD
};

// The libraries' calls, once they are loaded and libheif is set up; null when they cannot be.
const Calls* api = nullptr;

// Loads both libraries for the life of the process; nothing when one of
// them or of their calls is missing.
const Calls* loadLibraries() {
  void* heif = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
  void* de265 = heif ? ::dlopen("libde265.so.0", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!de265) return nullptr;
  static Calls calls;
  bool all = true;
#define VANTORO_LOOK_UP_HEIF(name) all = lookUp(heif, #name, calls.name) && all;
#define VANTORO_LOOK_UP_DE265(name) all = lookUp(de265, #name, calls.name) && all;
  VANTORO_HEIF_CALLS(VANTORO_LOOK_UP_HEIF)
  VANTORO_DE265_CALLS(VANTORO_LOOK_UP_DE265)
#undef VANTORO_LOOK_UP_DE265
#undef VANTORO_LOOK_UP_HEIF
  return all ? &calls : nullptr;
}

// libheif's limit is on each side: HEVC's own largest picture. The area is
// held to kMaxPixels, and to what the file's size may declare (below), from
// the primary image's header before decoding.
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

// What a file may ask to be decoded, checked before libheif reads it: a few
// hundred bytes can declare a picture of hundreds of megapixels, or a grid
// of thousands of tiles that all name one coded picture, each decoded in
// turn by a decoder of its own. The work counted is every picture decoded:
// the primary one and each reference of a grid or overlay, at the size of
// the picture it names. HEVC photographs carry a byte for every 4 to 10
// pixels, drawn wallpapers for up to about 20 (see pixelBound); a grid's
// tiles each take far more than 256 bytes, and photographs have a few
// hundred of them.
constexpr int64_t kPixelsPerByte = 32;
constexpr int64_t kBytesPerTile = 256;
constexpr int64_t kLeastTileBound = 64;
constexpr int64_t kMaxItems = 2048;

int64_t tileBound(int64_t fileBytes) { return std::clamp(fileBytes / kBytesPerTile, kLeastTileBound, kMaxItems); }

bool readAt(FILE* f, int64_t position, uint8_t* out, size_t n) {
  return fseeko(f, off_t(position), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// One ISO base media box: its type, where its contents start and where it ends.
struct Box {
  char type[4];
  int64_t body = 0, end = 0;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The box at `at`, which must end by `limit`.
bool boxAt(FILE* f, int64_t at, int64_t limit, Box& box) {
  uint8_t h[16];
  if (limit - at < 8 || !readAt(f, at, h, 8)) return false;
  std::memcpy(box.type, h + 4, 4);
  uint64_t size = be32(h);
  box.body = at + 8;
  if (size == 1) {
    if (limit - at < 16 || !readAt(f, at + 8, h + 8, 8)) return false;
    size = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
    box.body = at + 16;
  } else if (size == 0) {
    size = uint64_t(limit - at);
  }
  if (size < uint64_t(box.body - at) || size > uint64_t(limit - at)) return false;
  box.end = at + int64_t(size);
  return true;
}

// Calls `each` with every box in [from, to) until it returns false; false
// when a box does not fit.
template <typename F>
bool eachBox(FILE* f, int64_t from, int64_t to, F each) {
  Box box;
  for (int64_t at = from; at < to; at = box.end)
    if (!boxAt(f, at, to, box) || !each(box)) return false;
  return true;
}

// Reads `n` (at most 8) big-endian bytes at `at` of `data`.
uint64_t bigEndian(const uint8_t* data, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | data[i];
  return v;
}

// The bits of a NAL unit's payload, its emulation prevention bytes taken out.
class NalBits {
 public:
  NalBits(const uint8_t* p, size_t n) {
    bytes_.reserve(n);
    for (size_t i = 0; i < n; ++i)
      if (!(p[i] == 3 && i >= 2 && p[i - 1] == 0 && p[i - 2] == 0)) bytes_.push_back(p[i]);
  }
  uint32_t u(int n) {
    uint32_t v = 0;
    for (; n > 0; --n, ++at_) {
      if (at_ >= bytes_.size() * 8) {
        over_ = true;
        return 0;
      }
      v = v << 1 | uint32_t(bytes_[at_ / 8] >> (7 - at_ % 8) & 1);
    }
    return v;
  }
  void skip(size_t n) { at_ += n; }
  uint32_t ue() {
    int zeros = 0;
    while (!u(1)) {
      if (over_ || ++zeros > 31) {
        over_ = true;
        return 0;
      }
    }
    return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
  }
  bool over() const { return over_ || at_ > bytes_.size() * 8; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  bool over_ = false;
};

// The picture size an HEVC sequence parameter set codes (width times
// height), which the decoder allocates and decodes whatever "ispe" says; 0
// when it cannot be read.
uint64_t spsArea(const uint8_t* p, size_t n) {
  NalBits b(p, n);
  b.skip(16);  // the NAL unit's header
  b.skip(4);
  const uint32_t subLayers = b.u(3);
  b.skip(1);
  b.skip(88 + 8);  // the general profile and level
  bool profile[8] = {}, level[8] = {};
  for (uint32_t i = 0; i < subLayers; ++i) profile[i] = b.u(1), level[i] = b.u(1);
  if (subLayers > 0) b.skip(2 * (8 - subLayers));
  for (uint32_t i = 0; i < subLayers; ++i) b.skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
  b.ue();  // its identifier
  if (b.ue() == 3) b.skip(1);
  const uint64_t width = b.ue(), height = b.ue();
  return b.over() ? 0 : width * height;
}

// The largest picture the sequence parameter sets of an HEVC decoder
// configuration ("hvcC") code; 0 when it names none.
uint64_t codedArea(const uint8_t* p, size_t n) {
  uint64_t largest = 0;
  if (n < 23) return 0;
  size_t at = 23;
  for (unsigned arrays = p[22]; arrays > 0; --arrays) {
    if (n - at < 3) break;
    const bool sps = (p[at] & 0x3f) == 33;
    unsigned count = be16(p + at + 1);
    at += 3;
    for (; count > 0; --count) {
      if (n - at < 2) return largest;
      const size_t length = be16(p + at);
      at += 2;
      if (n - at < length) return largest;
      if (sps) largest = std::max(largest, spsArea(p + at, length));
      at += length;
    }
  }
  return largest;
}

// What the boxes of the file's "meta" box declare, as far as the decode's
// cost goes. Every count is kept to its cap: one that passes it refuses the
// file, and a box that cannot be read whole as it is counted fails it, as
// libheif might read on where its size field stops us.
struct Declared {
  int64_t items = 0;         // "iinf"
  int64_t derivedFrom = 0;   // "dimg" references: the tiles of grids, the layers of overlays
  uint64_t largestArea = 0;  // of any "ispe", or picture an "hvcC" codes
  uint32_t primary = 0;      // "pitm"
  int64_t idat = -1, idatEnd = -1;
  bool over = false;    // a count passed its cap
  bool broken = false;  // a box counted could not be read whole
  struct Item {
    uint32_t id;
    char type[4];
    int method = -1;      // where its data is: 0 in the file, 1 in "idat"
    uint64_t offset = 0;  // of its first extent
    uint64_t area = 0;    // of its "ispe", or the picture its "hvcC" codes when larger
  };
  std::vector<Item> list;           // up to kMaxItems, of every box that names items
  std::vector<uint64_t> areas;      // of each property of "ipco" (1 based), 0 when it gives none
  std::vector<uint32_t> reference;  // every "dimg" reference, up to the tile bound
  const Item* find(uint32_t id) const {
    for (const auto& i : list)
      if (i.id == id) return &i;
    return nullptr;
  }
  Item* item(uint32_t id) {
    for (auto& i : list)
      if (i.id == id) return &i;
    if (list.size() >= size_t(kMaxItems)) {
      over = true;
      return nullptr;
    }
    list.push_back({id, {}, -1, 0, 0});
    return &list.back();
  }
  // The body of `box` read whole, when it is no larger than `most` bytes;
  // empty (and a cap passed) when it is, or (and broken) when it is smaller
  // than `least` bytes or cannot be read.
  std::vector<uint8_t> body(FILE* f, const Box& box, int64_t most, int64_t least = 0) {
    std::vector<uint8_t> out;
    if (box.end - box.body > most) {
      over = true;
    } else if (box.end - box.body < least) {
      broken = true;
    } else {
      out.resize(size_t(box.end - box.body));
      if (!readAt(f, box.body, out.data(), out.size())) out.clear(), broken = true;
    }
    return out;
  }
};

// The largest "iloc" and "ipma" read: a photo's take a few kilobytes, and
// kMaxItems items with their extents and properties fit in far less.
constexpr int64_t kMaxTableBytes = 1 << 20;
// The largest "hvcC" read: a photo's takes a few hundred bytes.
constexpr int64_t kMaxConfigurationBytes = 1 << 16;

// The "ispe" area of each item that "ipma" gives one.
void readAssociations(FILE* f, const Box& box, Declared& d) {
  const std::vector<uint8_t> body = d.body(f, box, kMaxTableBytes, 8);
  if (body.empty()) return;
  const size_t idSize = body[0] < 1 ? 2 : 4, indexSize = body[3] & 1 ? 2 : 1;
  const uint64_t count = be32(&body[4]);
  if (count > uint64_t(kMaxItems)) {
    d.over = true;
    return;
  }
  size_t at = 8;
  for (uint64_t i = 0; i < count && !d.over; ++i) {
    if (body.size() - at < idSize + 1) {
      d.broken = true;
      return;
    }
    Declared::Item* item = d.item(uint32_t(bigEndian(&body[at], idSize)));
    const size_t n = body[at + idSize];
    at += idSize + 1;
    if (body.size() - at < n * indexSize) {
      d.broken = true;
      return;
    }
    for (size_t k = 0; k < n; ++k, at += indexSize) {
      const size_t index = size_t(bigEndian(&body[at], indexSize) & (indexSize == 2 ? 0x7fff : 0x7f));
      if (item && index >= 1 && index <= d.areas.size()) item->area = std::max(item->area, d.areas[index - 1]);
    }
  }
}

// The item entries of "iinf" (infe version 2 or 3: ID and type).
void readItemInfo(FILE* f, const Box& box, Declared& d) {
  uint8_t h[8];
  if (box.end - box.body < 8 || !readAt(f, box.body, h, 8)) {
    d.broken = true;
    return;
  }
  d.items = int64_t(h[0] == 0 ? be16(h + 4) : be32(h + 4));
  if (d.items > kMaxItems) {
    d.over = true;
    return;
  }
  const bool walked = eachBox(f, box.body + (h[0] == 0 ? 6 : 8), box.end, [&](const Box& infe) {
    uint8_t e[16];
    if (!infe.is("infe")) return true;
    if (infe.end - infe.body < 12 || !readAt(f, infe.body, e, 12)) return false;
    if (e[0] != 2 && e[0] != 3) return true;
    const size_t idSize = e[0] == 2 ? 2 : 4;
    Declared::Item* item = d.item(uint32_t(bigEndian(e + 4, idSize)));
    if (item) std::memcpy(item->type, e + 4 + idSize + 2, 4);
    return item != nullptr;
  });
  if (!walked && !d.over) d.broken = true;
}

// Where "iloc" puts each item's first extent.
void readLocations(FILE* f, const Box& box, Declared& d) {
  const std::vector<uint8_t> body = d.body(f, box, kMaxTableBytes, 8);
  if (body.empty()) return;
  const uint8_t version = body[0];
  const size_t offsetSize = body[4] >> 4, lengthSize = body[4] & 15, baseSize = body[5] >> 4,
               indexSize = version == 1 || version == 2 ? body[5] & 15 : 0;
  size_t at = 6;
  auto take = [&](size_t n, uint64_t& v) {
    if (n > 8 || body.size() - at < n) return false;
    v = bigEndian(&body[at], n);
    at += n;
    return true;
  };
  uint64_t count = 0;
  if (!take(version < 2 ? 2 : 4, count)) {
    d.broken = true;
    return;
  }
  if (count > uint64_t(kMaxItems)) {
    d.over = true;
    return;
  }
  for (uint64_t i = 0; i < count && !d.over; ++i) {
    uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!take(version < 2 ? 2 : 4, id) || (version >= 1 && !take(2, method)) || !take(2, reference) ||
        !take(baseSize, base) || !take(2, extents)) {
      d.broken = true;
      return;
    }
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t index = 0, offset = 0, length = 0;
      if (!take(indexSize, index) || !take(offsetSize, offset) || !take(lengthSize, length)) {
        d.broken = true;
        return;
      }
      Declared::Item* item = e == 0 ? d.item(uint32_t(id)) : nullptr;
      if (item) {
        item->method = int(method & 15);
        item->offset = base + offset;
      }
    }
  }
}

// The references of "iref": each box of them read as libheif reads it, its
// source, a count and that many items, which must fill the box exactly (a
// box whose size says less would end our count where libheif reads on).
void readReferences(FILE* f, const Box& box, Declared& d, int64_t tiles) {
  uint8_t version = 0;
  if (box.end - box.body < 4 || !readAt(f, box.body, &version, 1)) {
    d.broken = true;
    return;
  }
  const int64_t idSize = version == 0 ? 2 : 4;
  const bool walked = eachBox(f, box.body + 4, box.end, [&](const Box& ref) {
    uint8_t count[2];
    if (ref.end - ref.body < idSize + 2 || !readAt(f, ref.body + idSize, count, 2) ||
        ref.end - ref.body != idSize + 2 + idSize * int64_t(be16(count))) {
      d.broken = true;
      return false;
    }
    if (!ref.is("dimg")) return true;
    d.derivedFrom += be16(count);
    if (d.derivedFrom > tiles) {
      d.over = true;
      return false;
    }
    std::vector<uint8_t> ids(size_t(idSize * be16(count)));
    if (!readAt(f, ref.body + idSize + 2, ids.data(), ids.size())) {
      d.broken = true;
      return false;
    }
    for (size_t at = 0; at < ids.size(); at += size_t(idSize))
      d.reference.push_back(uint32_t(bigEndian(&ids[at], size_t(idSize))));
    return true;
  });
  if (!walked && !d.over) d.broken = true;
}

// The properties of "ipco": the picture size of each, at most kMaxItems of them.
void readProperties(FILE* f, const Box& box, Declared& d, uint64_t pixels) {
  const bool walked = eachBox(f, box.body, box.end, [&](const Box& prop) {
    if (d.areas.size() >= size_t(kMaxItems)) {
      d.over = true;
      return false;
    }
    d.areas.push_back(0);
    if (prop.is("hvcC")) {
      // The decoder works on the coded picture, which may be far larger than "ispe".
      const std::vector<uint8_t> config = d.body(f, prop, kMaxConfigurationBytes);
      if (config.empty()) return false;
      d.areas.back() = codedArea(config.data(), config.size());
    } else if (prop.is("ispe")) {
      uint8_t size[12];
      if (prop.end - prop.body < 12 || !readAt(f, prop.body, size, 12)) {
        d.broken = true;
        return false;
      }
      d.areas.back() = uint64_t(be32(size + 4)) * be32(size + 8);
    }
    d.largestArea = std::max<uint64_t>(d.largestArea, d.areas.back());
    if (d.largestArea > pixels) d.over = true;
    return !d.over;
  });
  if (!walked && !d.over) d.broken = true;
}

// The output size that a grid or an overlay declares in its own data.
bool derivedSize(FILE* f, const Declared& d, const Declared::Item& item, uint64_t& width, uint64_t& height) {
  int64_t at = -1;
  if (item.method == 0) at = int64_t(std::min<uint64_t>(item.offset, INT64_MAX));
  if (item.method == 1 && d.idat >= 0 && item.offset < uint64_t(d.idatEnd - d.idat)) at = d.idat + int64_t(item.offset);
  // A grid: version, flags, rows - 1, columns - 1, then the size; an overlay
  // has four fill values of 16 bits before it. Flag 1: sides of 32 bits.
  const bool grid = std::memcmp(item.type, "grid", 4) == 0;
  const size_t skip = grid ? 4 : 10;
  uint8_t data[18];
  if (at < 0 || !readAt(f, at, data, skip + 4)) return false;
  const size_t side = data[1] & 1 ? 4 : 2;
  if (side == 4 && !readAt(f, at, data, skip + 8)) return false;
  width = bigEndian(data + skip, side);
  height = bigEndian(data + skip + side, side);
  return true;
}

// Whether the file's declarations stay within what its `carried` bytes may
// cost: at most kMaxItems items and properties, no more images that derived
// ones (grids, overlays) are made of than the tile bound, and no declared
// picture size ("ispe", the picture an "hvcC" codes, or a primary grid's or
// overlay's own) above the pixel bound: refused otherwise. A file whose
// counted boxes cannot be read whole fails, and so does one with AV1-coded
// pictures, which is no HEIC (nothing here reads its coded size). A file
// whose top-level boxes cannot be walked is left to libheif to refuse.
Decoded withinBounds(FILE* f, int64_t fileBytes, int64_t carried) {
  const uint64_t pixels = uint64_t(pixelBound(carried, kPixelsPerByte));
  const int64_t tiles = tileBound(carried);
  Declared d;
  auto meta = [&](const Box& box) {
    if (box.is("iinf")) {
      readItemInfo(f, box, d);
    } else if (box.is("iloc")) {
      readLocations(f, box, d);
    } else if (box.is("pitm")) {
      uint8_t h[8];
      if (readAt(f, box.body, h, 8)) d.primary = uint32_t(h[0] == 0 ? be16(h + 4) : be32(h + 4));
    } else if (box.is("idat")) {
      d.idat = box.body;
      d.idatEnd = box.end;
    } else if (box.is("iref")) {
      readReferences(f, box, d, tiles);
    } else if (box.is("iprp")) {
      const bool walked = eachBox(f, box.body, box.end, [&](const Box& props) {
        if (props.is("ipma")) readAssociations(f, props, d);
        if (props.is("ipco")) readProperties(f, props, d, pixels);
        return !d.over && !d.broken;
      });
      if (!walked && !d.over) d.broken = true;
    }
    return !d.over && !d.broken;
  };
  bool metaSeen = false;
  eachBox(f, 0, fileBytes, [&](const Box& box) {
    if (!box.is("meta")) return true;
    metaSeen = true;
    if (!eachBox(f, box.body + 4, box.end, meta) && !d.over) d.broken = true;  // a full box: version and flags first
    return false;
  });
  if (d.over || d.items > kMaxItems || d.derivedFrom > tiles || d.largestArea > pixels) return Decoded::refused;
  if (d.broken) return Decoded::failed;
  for (const auto& item : d.list)
    if (std::memcmp(item.type, "av01", 4) == 0) return Decoded::failed;
  // Each reference decodes the picture it names once more; one of unknown
  // size counts as the largest declared.
  uint64_t work = 0;
  for (uint32_t id : d.reference) {
    const Declared::Item* item = d.find(id);
    work += item && item->area > 0 ? item->area : d.largestArea;
    if (work > pixels) return Decoded::refused;
  }
  if (metaSeen) {
    for (const auto& item : d.list) {
      uint64_t width = 0, height = 0;
      if (item.id != d.primary || (std::memcmp(item.type, "grid", 4) != 0 && std::memcmp(item.type, "iovl", 4) != 0))
        continue;
      if (derivedSize(f, d, item, width, height) && (width > pixels || height > pixels || width * height > pixels))
        return Decoded::refused;
    }
  }
  return fseeko(f, 0, SEEK_SET) == 0 ? Decoded::ok : Decoded::refused;
}

// The smallest thumbnail of the primary image (w x h, upright) that still
// meets `need` and has the primary's shape (to within two pixels of its
// own: encoders round a thumbnail's sides to even ones for 4:2:0, so 800 x
// 549 has one of 320 x 218); nothing when none does, or when the need asks
// for the full size.
heif_image_handle* thumbnailFor(heif_image_handle* primary, int64_t w, int64_t h, Need need) {
  if (need.longSide <= 0 && need.shortSide <= 0) return nullptr;
  const int count = api->heif_image_handle_get_number_of_thumbnails(primary);
  if (count <= 0) return nullptr;
  std::vector<heif_item_id> ids(size_t(std::min(count, 16)));
  const int listed = api->heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), int(ids.size()));
  const int64_t wantLong = std::min<int64_t>(need.longSide, std::max(w, h));
  const int64_t wantShort = std::min<int64_t>(need.shortSide, std::min(w, h));
  heif_image_handle* best = nullptr;
  int64_t bestArea = 0;
  for (int i = 0; i < listed; ++i) {
    heif_image_handle* t = nullptr;
    if (api->heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &t).code != heif_error_Ok || !t) continue;
    const int64_t tw = api->heif_image_handle_get_width(t), th = api->heif_image_handle_get_height(t);
    const bool shaped = tw > 0 && th > 0 && std::abs(tw * h - th * w) <= 2 * std::max(w, h);
    const bool enough = std::max(tw, th) >= wantLong && std::min(tw, th) >= wantShort && (tw >= th) == (w >= h);
    if (shaped && enough && (!best || tw * th < bestArea)) {
      if (best) api->heif_image_handle_release(best);
      best = t, bestArea = tw * th;
    } else {
      api->heif_image_handle_release(t);
    }
  }
  return best;
}

// The libde265 context a thread keeps, while no decode of that thread holds it.
struct KeptContext {
  de265_decoder_context* context = nullptr;
  bool lent = false;
  ~KeptContext() {
    if (context) api->de265_free_decoder(context);
  }
};
thread_local KeptContext tHevc;

struct HevcDecoder {
  de265_decoder_context* context = nullptr;
  bool kept = false;  // tHevc's
  uint64_t area = 0;  // the largest picture a sequence parameter set pushed codes
};

// What the pictures this thread decodes for one file may still cost, in
// pixels. Each picture libde265 begins costs the largest one the sequence
// parameter sets pushed to its decoder code, wherever they come: the
// configuration, or the picture's own data, which neither "hvcC" nor "ispe"
// need agree with. Unbounded outside a decode of ours (libheif's plugin is
// the process's).
struct HevcBudget {
  uint64_t left = UINT64_MAX;
  bool passed = false;
};
thread_local HevcBudget tBudget;
// The pictures one picture may cost: itself and every reference made up for it.
constexpr uint64_t kMostPicturesOfOne = 33;

constexpr heif_error kHevcOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};
constexpr heif_error kHevcFailed = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, ""};
constexpr heif_error kHevcCut = {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, ""};

const char* hevcName() { return "libde265, a context kept per thread"; }

int hevcPriority(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

// Every picture's planes begin as zeros, never as memory the thread held
// before (a picture of the last file): a part no slice decodes stays so,
// and all three planes zero is a colour no coded picture gives (below).
int zeroedPlanes(de265_decoder_context*, de265_image_spec* spec, de265_image* picture, void*) {
  const de265_chroma chroma = api->de265_get_chroma_format(picture);
  const int across = chroma == de265_chroma_420 || chroma == de265_chroma_422 ? 2 : 1;
  const int down = chroma == de265_chroma_420 ? 2 : 1;
  const size_t align = size_t(std::max(spec->alignment, 16));
  void* planes[3] = {};
  for (int c = 0; c < (chroma == de265_chroma_mono ? 1 : 3); ++c) {
    const size_t w = size_t(std::max(spec->width, 0)) / size_t(c == 0 ? 1 : across);
    const size_t h = size_t(std::max(spec->height, 0)) / size_t(c == 0 ? 1 : down);
    const size_t stride = (w + align - 1) / align * align * size_t((api->de265_get_bits_per_pixel(picture, c) + 7) / 8);
    // calloc's blocks are 16-byte aligned, as libde265's own; some room past the end for its vector reads.
    planes[c] = stride <= INT32_MAX ? std::calloc(stride * h + 64, 1) : nullptr;
    if (!planes[c]) {
      for (void* p : planes) std::free(p);
      return 0;
    }
    api->de265_set_image_plane(picture, c, planes[c], int(stride), planes[c]);
  }
  return 1;
}

void freePlanes(de265_decoder_context*, de265_image* picture, void*) {
  for (int c = 0; c < 3; ++c) std::free(api->de265_get_image_plane_user_data(picture, c));
}

de265_image_allocation kZeroedPlanes = {zeroedPlanes, freePlanes};

de265_decoder_context* newContext() {
  de265_decoder_context* context = api->de265_new_decoder();
  if (context) api->de265_set_image_allocation_functions(context, &kZeroedPlanes, nullptr);
  return context;
}

// Whether the decoder warned of damage since it was last asked (the
// warnings it keeps, emptied). Not damage: how it could share the work
// among threads, an SEI message it could not read, entry points that
// disagree with where a sequential decode reached.
bool warned(de265_decoder_context* context) {
  bool damage = false;
  for (de265_error w; (w = api->de265_get_warning(context)) != DE265_OK;)
    damage =
        damage || (w != DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING && w != DE265_WARNING_WARNING_BUFFER_FULL &&
                   w != DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM &&
                   w != DE265_WARNING_SPS_MISSING_CANNOT_DECODE_SEI && w != DE265_WARNING_INCORRECT_ENTRY_POINT_OFFSET);
  return damage;
}

heif_error hevcNew(void** decoder) {
  auto* d = new (std::nothrow) HevcDecoder;
  if (!d) return kHevcFailed;
  if (!tHevc.lent) {
    if (!tHevc.context) tHevc.context = newContext();
    if (tHevc.context) d->context = tHevc.context, d->kept = tHevc.lent = true;
  }
  // A second decode at once on one thread (none is known) gets a context of its own.
  if (!d->context) d->context = newContext();
  if (!d->context) {
    delete d;
    return kHevcFailed;
  }
  *decoder = d;
  return kHevcOk;
}

void hevcFree(void* decoder) {
  auto* d = static_cast<HevcDecoder*>(decoder);
  if (d->kept) {
    api->de265_reset(d->context);  // nothing of this picture reaches the next
    warned(d->context);
    tHevc.lent = false;
  } else {
    api->de265_free_decoder(d->context);
  }
  delete d;
}

// The coded picture: NAL units, each after its length in 4 bytes.
heif_error hevcPush(void* decoder, const void* data, size_t size) {
  auto* d = static_cast<HevcDecoder*>(decoder);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t at = 0; at < size;) {
    if (size - at < 4) return kHevcCut;
    const size_t length =
        size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at) return kHevcCut;
    const int type = length >= 2 ? bytes[at] >> 1 & 0x3f : -1;
    if (type == 33) {
      const uint64_t area = spsArea(bytes + at, length);
      if (area == 0) return kHevcFailed;
      d->area = std::max(d->area, area);
    } else if (type >= 0 && type < 32 && length >= 3 && (bytes[at + 2] & 0x80) != 0) {
      // A picture's first slice: the picture is decoded whole, at its coded
      // size. One that is no IDR picture (a photo's is) names pictures it
      // follows, and libde265 makes up each one missing at the same size: up
      // to 16 short-term and 16 long-term ones.
      const bool idr = type == 19 || type == 20;
      const uint64_t cost = idr || d->area == 0                         ? d->area
                            : d->area > UINT64_MAX / kMostPicturesOfOne ? UINT64_MAX
                                                                        : d->area * kMostPicturesOfOne;
      if (cost > tBudget.left) {
        tBudget.passed = true;
        return kHevcFailed;
      }
      tBudget.left -= cost;
    }
    api->de265_push_NAL(d->context, bytes + at, int(length), 0, nullptr);
    at += length;
  }
  return kHevcOk;
}

// libde265's picture as libheif's: its planes as they are, and the colour
// description its stream gives, which libheif's conversion to RGB follows.
heif_error toHeif(const de265_image* picture, heif_image** out) {
  const bool mono = api->de265_get_chroma_format(picture) == de265_chroma_mono;
  const heif_chroma chroma = mono                                                        ? heif_chroma_monochrome
                             : api->de265_get_chroma_format(picture) == de265_chroma_420 ? heif_chroma_420
                             : api->de265_get_chroma_format(picture) == de265_chroma_422 ? heif_chroma_422
                                                                                         : heif_chroma_444;
  heif_error error =
      api->heif_image_create(api->de265_get_image_width(picture, 0), api->de265_get_image_height(picture, 0),
                             mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, out);
  if (error.code != heif_error_Ok) return error;
  const int depth = api->de265_get_bits_per_pixel(picture, 0);
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int w = api->de265_get_image_width(picture, c), h = api->de265_get_image_height(picture, c);
    int from = 0, to = 0;
    const uint8_t* source = api->de265_get_image_plane(picture, c, &from);
    if (api->de265_get_bits_per_pixel(picture, c) != depth || w <= 0 || h <= 0 || !source ||
        api->heif_image_add_plane(*out, channels[c], w, h, depth).code != heif_error_Ok) {
      api->heif_image_release(*out);
      *out = nullptr;
      return kHevcFailed;
    }
    uint8_t* target = api->heif_image_get_plane(*out, channels[c], &to);
    const size_t row = size_t(w) * size_t((depth + 7) / 8);
    for (int y = 0; y < h; ++y) std::memcpy(target + size_t(y) * size_t(to), source + size_t(y) * size_t(from), row);
  }
  // A value libheif refuses leaves its default, as with libheif's own decoder.
  heif_color_profile_nclx* nclx = api->heif_nclx_color_profile_alloc();
  if (nclx) {
    api->heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(api->de265_get_image_colour_primaries(picture)));
    api->heif_nclx_color_profile_set_transfer_characteristics(
        nclx, uint16_t(api->de265_get_image_transfer_characteristics(picture)));
    api->heif_nclx_color_profile_set_matrix_coefficients(nclx,
                                                         uint16_t(api->de265_get_image_matrix_coefficients(picture)));
    nclx->full_range_flag = uint8_t(api->de265_get_image_full_range_flag(picture) != 0);
    api->heif_image_set_nclx_color_profile(*out, nclx);
    api->heif_nclx_color_profile_free(nclx);
  }
  return kHevcOk;
}

// Whether some of the picture was never decoded: a block of 4 x 4 pixels
// whose samples are all zero in every plane, as the planes began (luma and
// both colour differences zero is no colour a picture codes; a grey picture
// has no colour differences to tell, and is not looked at). Slices that
// stop short, cut or damaged, leave whole coding blocks so.
bool partlyDecoded(const de265_image* picture) {
  if (api->de265_get_chroma_format(picture) == de265_chroma_mono) return false;
  const int w = api->de265_get_image_width(picture, 0), h = api->de265_get_image_height(picture, 0);
  const int cw = api->de265_get_image_width(picture, 1), ch = api->de265_get_image_height(picture, 1);
  if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return true;
  const int across = cw * 2 <= w + 1 ? 2 : 1, down = ch * 2 <= h + 1 ? 2 : 1;
  int strides[3] = {};
  const uint8_t* planes[3] = {};
  size_t bytes[3] = {};
  for (int c = 0; c < 3; ++c) {
    planes[c] = api->de265_get_image_plane(picture, c, &strides[c]);
    bytes[c] = size_t((api->de265_get_bits_per_pixel(picture, c) + 7) / 8);
    if (!planes[c]) return true;
  }
  // Zero samples of `rows` rows of `columns` from (x, y) of plane c.
  const auto zero = [&](int c, int x, int y, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
      const uint8_t* at = planes[c] + size_t(y + r) * size_t(strides[c]) + size_t(x) * bytes[c];
      for (size_t i = 0; i < size_t(columns) * bytes[c]; ++i)
        if (at[i] != 0) return false;
    }
    return true;
  };
  for (int y = 0; y + 4 <= h; y += 4)
    for (int x = 0; x + 4 <= w; x += 4)
      if (zero(0, x, y, 4, 4) && zero(1, x / across, y / down, 4 / across, 4 / down) &&
          zero(2, x / across, y / down, 4 / across, 4 / down))
        return true;
  return false;
}

// Decodes what was pushed on the calling thread; the last picture it gives
// is the one. A picture the decoder warned of, or that it left partly
// undecoded, is unreadable, as it would read differently on another thread.
heif_error hevcDecode(void* decoder, heif_image** out) {
  auto* d = static_cast<HevcDecoder*>(decoder);
  *out = nullptr;
  api->de265_flush_data(d->context);
  for (int more = 1; more;) {
    more = 0;
    if (api->de265_decode(d->context, &more) != DE265_OK) break;
    if (const de265_image* picture = api->de265_get_next_picture(d->context)) {
      if (*out) api->heif_image_release(*out), *out = nullptr;
      const heif_error error = partlyDecoded(picture) ? kHevcFailed : toHeif(picture, out);
      api->de265_release_next_picture(d->context);
      if (error.code != heif_error_Ok) return error;
    }
  }
  if (warned(d->context) && *out) api->heif_image_release(*out), *out = nullptr;
  return *out ? kHevcOk : kHevcFailed;
}

const heif_decoder_plugin kHevc = {1,        hevcName, nullptr,    nullptr, hevcPriority, hevcNew,
                                   hevcFree, hevcPush, hevcDecode, nullptr, nullptr};

// The decode; every libheif object is released on the way out.
Decoded run(Stream& stream, int64_t carried, Need need, Reducer& out) {
  // Each decode below may code no more pixels than the file may declare.
  const uint64_t pixels = uint64_t(pixelBound(carried, kPixelsPerByte));
  struct Budgeted {
    ~Budgeted() { tBudget = {}; }
  } budgeted;
  struct Owned {
    heif_context* context = api->heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = api->heif_decoding_options_alloc();
    ~Owned() {
      if (image) api->heif_image_release(image);
      if (handle) api->heif_image_handle_release(handle);
      if (options) api->heif_decoding_options_free(options);
      if (context) api->heif_context_free(context);
    }
  } o;
  if (!o.context || !o.options) return Decoded::failed;
  api->heif_context_set_maximum_image_size_limit(o.context, kMaxSide);
  // Pictures are decoded on several workers at once already.
  api->heif_context_set_max_decoding_threads(o.context, 0);
  if (api->heif_context_read_from_reader(o.context, &kReader, &stream, nullptr).code != heif_error_Ok)
    return Decoded::failed;
  if (api->heif_context_get_primary_image_handle(o.context, &o.handle).code != heif_error_Ok) return Decoded::failed;
  const int64_t width = api->heif_image_handle_get_width(o.handle),
                height = api->heif_image_handle_get_height(o.handle);
  if (refused(width, height) || uint64_t(width * height) > pixels) return Decoded::refused;
  if (heif_image_handle* thumbnail = thumbnailFor(o.handle, width, height, need)) {
    api->heif_image_handle_release(o.handle);
    o.handle = thumbnail;
  }
  o.options->convert_hdr_to_8bit = 1;
  // RGB in three planes, interleaved here a row at a time: libheif's own
  // interleaving copies them into one more picture, fresh memory every time.
  tBudget = {pixels, false};
  if (api->heif_decode_image(o.handle, &o.image, heif_colorspace_RGB, heif_chroma_444, o.options).code ==
      heif_error_Ok) {
    const heif_channel channels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
    const uint8_t* planes[3] = {};
    int strides[3] = {};
    const int w = api->heif_image_get_width(o.image, heif_channel_R);
    const int h = api->heif_image_get_height(o.image, heif_channel_R);
    bool whole = !refused(w, h);
    for (int c = 0; c < 3 && whole; ++c) {
      planes[c] = api->heif_image_get_plane_readonly(o.image, channels[c], &strides[c]);
      whole = planes[c] && strides[c] >= w && api->heif_image_get_bits_per_pixel_range(o.image, channels[c]) == 8 &&
              api->heif_image_get_width(o.image, channels[c]) == w &&
              api->heif_image_get_height(o.image, channels[c]) == h;
    }
    if (whole) {
      thread_local std::vector<uint8_t> row;
      if (!out.begin(w, h, factorFor(w, h, need))) return Decoded::failed;
      row.resize(size_t(w) * 3);
      for (int y = 0; y < h; ++y) {
        const uint8_t* r = planes[0] + size_t(y) * size_t(strides[0]);
        const uint8_t* g = planes[1] + size_t(y) * size_t(strides[1]);
        const uint8_t* b = planes[2] + size_t(y) * size_t(strides[2]);
        for (int x = 0; x < w; ++x)
          row[size_t(x) * 3] = r[x], row[size_t(x) * 3 + 1] = g[x], row[size_t(x) * 3 + 2] = b[x];
        out.row(row.data());
      }
      return Decoded::ok;
    }
    api->heif_image_release(o.image);
    o.image = nullptr;
  }
  if (tBudget.passed) return Decoded::refused;
  // A picture libheif gives in no such planes is taken interleaved.
  tBudget = {pixels, false};
  if (api->heif_decode_image(o.handle, &o.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, o.options).code !=
      heif_error_Ok)
    return tBudget.passed ? Decoded::refused : Decoded::failed;
  int stride = 0;
  const uint8_t* plane = api->heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
  const int w = api->heif_image_get_width(o.image, heif_channel_interleaved);
  const int h = api->heif_image_get_height(o.image, heif_channel_interleaved);
  if (!plane || refused(w, h) || stride < w * 3 || !out.begin(w, h, factorFor(w, h, need))) return Decoded::failed;
  for (int y = 0; y < h; ++y) out.row(plane + size_t(y) * size_t(stride));
  return Decoded::ok;
}

}  // namespace

Decoded decodeHeif(FILE* in, int64_t carried, Need need, Reducer& out) {
  static std::once_flag once;
  std::call_once(once, [] {  // kept for the life of the process
    const Calls* calls = loadLibraries();
    if (!calls) return;
    calls->heif_init(nullptr);
    calls->heif_register_decoder_plugin(&kHevc);
    api = calls;
  });
  if (!api) return Decoded::failed;
  if (fseeko(in, 0, SEEK_END) != 0) return Decoded::failed;
  Stream stream{in, ftello(in)};
  if (stream.size <= 0) return Decoded::failed;
  if (const Decoded bounds = withinBounds(in, stream.size, carried); bounds != Decoded::ok) return bounds;
  try {
    return run(stream, carried, need, out);
  } catch (...) {
    return Decoded::failed;
  }
}

}  // namespace ImageSource::detail
