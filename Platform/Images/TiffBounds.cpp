// What a TIFF file's first directory declares, read before libtiff reads it:
// libtiff reads every tag's data whole as it opens a file (thousands of
// tags may all name one region, each read and kept again), and its JPEG
// codec decodes each strip's progressive scans without a bound of ours.
// Classic and big TIFF, either byte order. Only the first directory is
// read, as libtiff reads only the first when it opens a file.
//
// Not checked here (libtiff's to refuse): tags whose data lies past the
// file's end, values of the wrong type, strips or tiles missing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Platform/Images/ImageDecoders.h"

namespace ImageSource::detail {

namespace {

// The tags of a first directory: a photo's has 10 to 60, a raw camera
// file's 100 or so. libtiff's own limit is 4,096, and it keeps every
// tag unknown to it in a list it sorts again for each, so 4,000 cost it
// over 0.2 s to open.
constexpr uint64_t kMaxTags = 1000;

// Strips or tiles any picture may have, and the pixels each may carry at
// least beyond them.
constexpr uint64_t kLeastStrips = 4096;
constexpr uint64_t kPixelsPerStrip = 256;

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The bytes of one value of a TIFF type; 0 for a type libtiff passes over.
uint64_t typeBytes(uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;  // RATIONALs, DOUBLE, LONG8, SLONG8, IFD8
    default:
      return 0;
  }
}

class Directory {
 public:
  Directory(FILE* f, int64_t carried, int64_t pixelLimit) : f_(f), carried_(carried), pixelLimit_(pixelLimit) {}

  Decoded check();

 private:
  struct Entry {
    uint32_t tag = 0, type = 0;
    uint64_t count = 0;
    uint8_t value[8] = {};  // the value itself, or where its data lies
    bool inside = false;    // the value field holds the data
  };

  uint64_t number(const uint8_t* p, size_t n) const {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[little_ ? n - 1 - i : i];
    return v;
  }
  uint64_t where(const Entry& e) const { return number(e.value, big_ ? 8 : 4); }
  // The first value of an entry of one number (a size, a kind).
  uint64_t first(const Entry& e) const {
    const uint64_t n = typeBytes(e.type);
    if (!e.inside || (n != 2 && n != 4 && (n != 8 || e.type != 16))) return 0;
    return number(e.value, size_t(n));
  }
  const Entry* find(uint32_t tag) const {
    for (const Entry& e : entries_)
      if (e.tag == tag) return &e;
    return nullptr;
  }
  // Values [from, from + n) of an array of SHORT, LONG or LONG8 into `out`
  // (n at most kBlock); false when they cannot be read.
  static constexpr uint64_t kBlock = 1024;
  bool values(const Entry& e, uint64_t from, uint64_t n, uint64_t* out);
  // The scans of the JPEG stream at [at, at + length) and the size its frame declares.
  bool jpegScans(uint64_t at, uint64_t length, int& scans, uint64_t& area);
  // The file read where the last read ended without a seek of stdio, which
  // is a system call (once for each of a million strips).
  bool seek(uint64_t at) {
    if (at > uint64_t(INT64_MAX)) return false;
    if (int64_t(at) == at_) return true;
    at_ = fseeko(f_, off_t(at), SEEK_SET) == 0 ? int64_t(at) : -1;
    return at_ >= 0;
  }
  size_t read(void* to, size_t n) {
    const size_t got = std::fread(to, 1, n, f_);
    at_ = got == n && at_ >= 0 ? at_ + int64_t(n) : -1;
    return got;
  }

  FILE* f_;
  int64_t carried_, pixelLimit_;
  int64_t at_ = -1;  // where f_ is, -1 when unknown
  bool little_ = true, big_ = false;
  std::vector<Entry> entries_;
};

bool Directory::values(const Entry& e, uint64_t from, uint64_t n, uint64_t* out) {
  const uint64_t size = typeBytes(e.type);
  if ((size != 2 && size != 4 && size != 8) || (size == 8 && e.type != 16) || n > kBlock || from > e.count ||
      n > e.count - from)
    return false;
  uint8_t raw[kBlock * 8];
  const uint8_t* p = raw;
  if (e.inside) {
    p = e.value + from * size;  // within its 4 or 8 bytes, as count * size is
  } else {
    const uint64_t at = saturatingAdd(where(e), from * size);
    if (!seek(at) || read(raw, size_t(n * size)) != n * size) return false;
  }
  for (uint64_t i = 0; i < n; ++i) out[i] = number(p + i * size, size_t(size));
  return true;
}

bool Directory::jpegScans(uint64_t at, uint64_t length, int& scans, uint64_t& area) {
  scans = 0;
  area = 0;
  if (!seek(at)) return false;
  // A marker's two length bytes, then its payload passed over (the first
  // five bytes of a frame's kept for its size); entropy-coded data between
  // is passed over byte by byte up to the next marker.
  bool afterFF = false, frame = false;
  int lengthBytes = 0;
  uint64_t skip = 0, segment = 0;
  uint8_t head[5] = {};
  uint8_t chunk[16384];
  for (uint64_t left = length; left > 0;) {
    const size_t got = read(chunk, size_t(std::min<uint64_t>(left, sizeof chunk)));
    if (got == 0) return false;
    left -= got;
    for (size_t i = 0; i < got; ++i) {
      const uint8_t b = chunk[i];
      if (lengthBytes > 0) {
        segment = segment << 8 | b;
        if (--lengthBytes == 0) {
          if (segment < 2) return false;
          skip = segment - 2;
        }
        continue;
      }
      if (skip > 0) {
        const uint64_t read = segment - 2 - skip;
        if (frame && read < 5) head[read] = b;
        if (--skip == 0 && frame)
          area = std::max<uint64_t>(area, uint64_t(head[1] << 8 | head[2]) * (head[3] << 8 | head[4]));
        continue;
      }
      if (!afterFF) {
        afterFF = b == 0xff;
        continue;
      }
      if (b == 0xff) continue;  // fill
      afterFF = false;
      // Stuffing, restarts, the start and end of a picture: no length.
      if (b == 0x00 || b == 0x01 || (b >= 0xd0 && b <= 0xd9)) continue;
      frame = b >= 0xc0 && b <= 0xcf && b != 0xc4 && b != 0xc8 && b != 0xcc;
      if (b == 0xda) ++scans;
      lengthBytes = 2;
      segment = 0;
    }
  }
  return true;
}

Decoded Directory::check() {
  uint8_t h[16];
  if (!seek(0) || read(h, 16) < 8) return Decoded::failed;
  little_ = h[0] == 'I';
  big_ = number(h + 2, 2) == 43;
  const uint64_t ifd = big_ ? number(h + 8, 8) : number(h + 4, 4);
  uint8_t raw[8];
  if (!seek(ifd) || read(raw, big_ ? 8 : 2) != (big_ ? 8u : 2u)) return Decoded::failed;
  const uint64_t count = number(raw, big_ ? 8 : 2);
  if (count > kMaxTags) return Decoded::refused;
  // Every tag's data, where it lies outside its entry, is read whole by
  // libtiff: together no more than the file carries, as tags that name the
  // same bytes again and again declare data the file does not hold.
  const size_t entrySize = big_ ? 20 : 12, inlineSize = big_ ? 8 : 4;
  uint64_t data = 0;
  entries_.resize(size_t(count));
  for (Entry& e : entries_) {
    uint8_t entry[20];
    if (read(entry, entrySize) != entrySize) return Decoded::failed;
    e.tag = uint32_t(number(entry, 2));
    e.type = uint32_t(number(entry + 2, 2));
    e.count = big_ ? number(entry + 4, 8) : number(entry + 4, 4);
    std::copy_n(entry + (big_ ? 12 : 8), inlineSize, e.value);
    const uint64_t bytes = saturatingMul(e.count, typeBytes(e.type));
    e.inside = bytes <= inlineSize;
    if (!e.inside) data = saturatingAdd(data, bytes);
  }
  if (data > uint64_t(std::max<int64_t>(carried_, 0))) return Decoded::refused;

  // The picture, and its strips or tiles against it.
  const Entry* width = find(256);
  const Entry* height = find(257);
  if (!width || !height) return Decoded::ok;  // libtiff's to fail
  const uint64_t w = first(*width), ht = first(*height);
  if (refused(int64_t(std::min<uint64_t>(w, INT64_MAX)), int64_t(std::min<uint64_t>(ht, INT64_MAX))))
    return Decoded::refused;
  if (int64_t(w * ht) > pixelLimit_) return Decoded::refused;
  const Entry* samples = find(277);
  const Entry* planar = find(284);
  const uint64_t planes = planar && first(*planar) == 2 && samples ? std::max<uint64_t>(first(*samples), 1) : 1;
  const Entry* tileWidth = find(322);
  const Entry* tileLength = find(323);
  const bool tiled = tileWidth && tileLength;
  const Entry* offsets = find(tiled ? 324 : 273);
  const Entry* counts = find(tiled ? 325 : 279);
  if (!offsets || !counts) return Decoded::ok;
  uint64_t across = w, down = ht;
  if (tiled) {
    across = first(*tileWidth), down = first(*tileLength);
  } else if (const Entry* rows = find(278)) {
    down = std::clamp<uint64_t>(first(*rows), 1, ht);
  }
  if (across == 0 || down == 0) return Decoded::ok;
  const uint64_t chunks = planes * ((w + across - 1) / across) * ((ht + down - 1) / down);
  // libtiff reads and decodes each strip or tile on its own, at a cost of
  // its own (a million strips of a row of 16 pixels took 0.4 s): past the
  // first kLeastStrips they may carry no fewer pixels each than the
  // smallest tile the format has, 16 x 16.
  if (chunks > std::max(kLeastStrips, w * ht / kPixelsPerStrip)) return Decoded::refused;
  // The strips' or tiles' bytes, read by libtiff, are the file's own too;
  // a JPEG strip or tile is decoded by libjpeg through libtiff, every scan
  // of it, so all of them are held to the bound of a JPEG file's scans.
  const uint64_t n = std::min({chunks, offsets->count, counts->count});
  const Entry* compression = find(259);
  const bool jpeg = compression && first(*compression) == 7;
  const uint64_t work = uint64_t(pixelLimit_) * kScansOfAPhoto;
  uint64_t total = 0, done = 0;
  uint64_t at[kBlock], bytes[kBlock];
  for (uint64_t from = 0; from < n; from += kBlock) {
    const uint64_t k = std::min(kBlock, n - from);
    if (!values(*counts, from, k, bytes) || (jpeg && !values(*offsets, from, k, at))) return Decoded::ok;
    for (uint64_t i = 0; i < k; ++i) total = saturatingAdd(total, bytes[i]);
    if (total > uint64_t(std::max<int64_t>(carried_, 0))) return Decoded::refused;
    for (uint64_t i = 0; jpeg && i < k; ++i) {
      int scans = 0;
      uint64_t area = 0;
      if (!jpegScans(at[i], bytes[i], scans, area)) return Decoded::failed;
      if (scans > kMaxScans || area > uint64_t(pixelLimit_)) return Decoded::refused;
      done = saturatingAdd(done, saturatingMul(uint64_t(scans), std::max(area, across * down)));
      if (done > work) return Decoded::refused;
    }
  }
  return Decoded::ok;
}

}  // namespace

Decoded tiffWithinBounds(FILE* in, int64_t carried, int64_t pixelLimit) {
  Directory d(in, carried, pixelLimit);
  const Decoded done = d.check();
  return fseeko(in, 0, SEEK_SET) == 0 ? done : Decoded::failed;
}

}  // namespace ImageSource::detail
