// Little-endian byte writer and bounds-checked reader for the stored binary
// formats (the file index, the growth snapshots).
//
// Plain values: one thread per writer or reader. The reader only ever looks
// at data[offset .. size-1]; a read past the end sets `failed`, which never
// clears, and yields 0 or an empty string.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace binary_detail {
// The unsigned integer holding a value's bits.
template <typename T>
struct Bits {
  using type = std::make_unsigned_t<T>;
};
template <>
struct Bits<double> {
  using type = uint64_t;
};
template <>
struct Bits<bool>;  // no width of its own: say uint8_t
}  // namespace binary_detail

class BinaryWriter {
 public:
  std::string data;

  // Appends a fixed-width integer or a double (its IEEE 754 bit pattern), little-endian.
  template <typename T>
  requires(std::is_integral_v<T> || std::is_same_v<T, double>) void put(T value) {
    using U = typename binary_detail::Bits<T>::type;
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    char out[sizeof(U)];
    for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<char>(bits >> (8 * i));
    data.append(out, sizeof out);
  }

  // Appends the byte count as unsigned 32 and then the bytes, without terminator.
  // REQUIRES: s.size() <= 4,294,967,295.
  void put(std::string_view s) {
    put(static_cast<uint32_t>(s.size()));
    data.append(s.data(), s.size());
  }
  void put(const std::string& s) { put(std::string_view(s)); }
  void put(const char* s) { put(std::string_view(s)); }
  void put(bool) = delete;  // say put(uint8_t(b)) so the width is visible
};

class BinaryReader {
 public:
  // REQUIRES: the bytes stay alive and unchanged while the reader is used.
  explicit BinaryReader(std::string_view bytes) : data(bytes) {}

  std::string_view data;
  size_t offset = 0;
  bool failed = false;

  size_t remaining() const { return data.size() - offset; }

  // One fixed-width integer or double. Fewer bytes than its width left: sets
  // `failed`, returns 0 and leaves `offset` unchanged. Does not look at `failed` first.
  template <typename T>
  requires(std::is_integral_v<T> || std::is_same_v<T, double>) T take() {
    using U = typename binary_detail::Bits<T>::type;
    if (remaining() < sizeof(U)) {
      failed = true;
      return T{};
    }
    U bits = 0;
    for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
    offset += sizeof(U);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // A length-prefixed string, its bytes as stored (names are raw bytes, not
  // repaired UTF-8: a repaired name could no longer be opened). Empty when
  // the reader has failed, now or before, or the bytes run out.
  std::string string() {
    uint32_t n = take<uint32_t>();
    if (failed) return {};
    if (remaining() < n) {
      failed = true;
      return {};
    }
    std::string s(data.substr(offset, n));
    offset += n;
    return s;
  }
};
