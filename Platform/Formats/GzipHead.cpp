// The head of a gzip stream, apart from Archive.cpp so that a program that
// reads log heads (the junk scan) links zlib alone, not libarchive and all it
// loads.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "Platform/Formats/Archive.h"

namespace Archive {

std::optional<std::string> gzipHead(std::string_view head, size_t maxBytes) {
  if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0x1f || static_cast<unsigned char>(head[1]) != 0x8b)
    return std::nullopt;
  // zlib rather than libarchive: libarchive drops what a stream cut short
  // already gave, and a head is always cut short.
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;  // 16: a gzip wrapper
  std::string out(maxBytes, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(head.size(), UINT_MAX));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(std::min<size_t>(maxBytes, UINT_MAX));
  while (z.avail_out > 0 && inflate(&z, Z_SYNC_FLUSH) == Z_OK) {
  }
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

}  // namespace Archive
