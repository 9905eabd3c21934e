// Bytes of binary property lists built by hand, for files libplist would not
// write: deep chains, containers referenced twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plistbytes {

// Appends `v` as `n` big-endian bytes.
inline void be(std::string& o, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) o += char(uint8_t(v >> (8 * i)));
}

// A binary property list of the given objects (each its encoded bytes, with
// 4-byte references), the first being the top.
inline std::string bplist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const uint64_t table = out.size();
  for (uint64_t o : offsets) be(out, o, 4);
  out.append(6, '\0');
  out += char(4);
  out += char(4);
  be(out, objects.size(), 8);
  be(out, 0, 8);
  be(out, table, 8);
  return out;
}

// A dictionary (0xD0: keys, then values) or array (0xA0) object of 4-byte references.
inline std::string container(uint8_t kind, const std::vector<uint32_t>& refs) {
  std::string o(1, char(kind | 0xF));
  o += char(0x12);
  be(o, kind == 0xD0 ? refs.size() / 2 : refs.size(), 4);
  for (uint32_t r : refs) be(o, r, 4);
  return o;
}

}  // namespace plistbytes
