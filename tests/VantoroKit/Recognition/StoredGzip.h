// A gzip stream of `data` in stored (uncompressed) deflate blocks, as
// RFC 1952 and RFC 1951 lay them out: what a rotated, compressed log is to a
// reader, made without a compressor.
#pragma once

#include <cstdint>
#include <string>

namespace storedgzip {

inline uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string gzip(const std::string& data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);  // the last block, stored
    le(out, static_cast<uint32_t>(n), 2);
    le(out, static_cast<uint32_t>(~n & 0xffff), 2);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  le(out, crc32(data), 4);
  le(out, static_cast<uint32_t>(data.size()), 4);
  return out;
}

}  // namespace storedgzip
