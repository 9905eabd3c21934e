// Test helpers: pictures whose boxes, chunks, tags or markers declare far more
// work than their bytes carry, made small by the tests and large by the
// hostile-files benchmark. Each is put together from its format's parts (PNG
// chunks, TIFF directory entries, ISO media boxes, JPEG markers) around a
// small real picture, so the libraries read them as they would a photo.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/Platform/ImageWriters.h"

namespace hostile {

inline std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline bool save(const std::string& path, const std::string& bytes) {
  return bool(std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes);
}

inline std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// ---- PNG ----

// One chunk: its length, type, data and check value.
inline std::string pngChunk(std::string_view type, std::string_view data) {
  std::string typed = std::string(type) + std::string(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  return be32(uint32_t(data.size())) + typed + be32(uint32_t(crc));
}

// `zeros` zero bytes, deflated as zlib's stream of the text chunks.
inline std::string deflatedZeros(size_t zeros) {
  const std::vector<Bytef> in(zeros, 0);
  uLongf size = compressBound(uLong(zeros));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, in.data(), uLong(zeros), 9);
  out.resize(size);
  return out;
}

// A compressed text chunk ("zTXt" or "iTXt") of `zeros` zero bytes once inflated.
inline std::string compressedText(std::string_view type, size_t zeros) {
  const std::string body = type == "zTXt" ? std::string("Comment\0\0", 9) : std::string("Comment\0\1\0\0\0", 12);
  return pngChunk(type, body + deflatedZeros(zeros));
}

// The PNG in `png` with `chunks` put right after its header chunk.
inline std::string withChunks(std::string png, const std::string& chunks) {
  png.insert(8 + 25, chunks);  // the signature, then IHDR's 13 bytes in a chunk
  return png;
}

// A flat `width` x `height` picture followed by `count` compressed text
// chunks of `type` (each `zeros` bytes inflated), or by as many as fill it
// to `padTo` bytes.
inline bool writePngWithText(const std::string& path, int width, int height, std::string_view type, int count,
                             size_t zeros, size_t padTo = 0) {
  if (!imagewriters::writeFlatPng(path, width, height, false, false)) return false;
  std::string png = bytesOf(path);
  const std::string one = compressedText(type, zeros);
  if (padTo > png.size()) count = int((padTo - png.size() + one.size() - 1) / one.size());
  std::string chunks;
  for (int i = 0; i < count; ++i) chunks += one;
  return save(path, withChunks(png, chunks));
}

// A small picture after `count` short text chunks.
inline bool writePngWithChunks(const std::string& path, int count) {
  if (!imagewriters::writeFlatPng(path, 64, 64, false, false)) return false;
  std::string chunks;
  for (int i = 0; i < count; ++i) chunks += pngChunk("tEXt", std::string("Note\0-", 6));
  return save(path, withChunks(bytesOf(path), chunks));
}

// ---- TIFF ----

// A little-endian TIFF directory entry of one value or of data elsewhere.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A classic little-endian TIFF: its header, then `data` (offsets in entries
// count from the file's start, so data begins at 8), then the directory.
inline std::string tiffFile(const std::string& data, std::vector<TiffEntry> entries) {
  std::string out = "II" + le16(42) + le32(uint32_t(8 + data.size())) + data;
  out += le16(uint32_t(entries.size()));
  for (const TiffEntry& e : entries) {
    out += le16(e.tag) + le16(e.type) + le32(e.count);
    out += e.type == 3 && e.count == 1 ? le16(e.value) + le16(0) : le32(e.value);
  }
  return out + le32(0);
}

// A 16 x 16 grey picture whose directory also holds `tags` tags unknown to
// any reader, each naming the same `region` bytes of the file as its data.
inline bool writeTiffWithTags(const std::string& path, int tags, uint32_t region) {
  const std::string pixels(256, '\x80');
  std::string data = pixels + std::string(region, '\x11');
  std::vector<TiffEntry> e = {{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8},  {259, 3, 1, 1},  {262, 3, 1, 1},
                              {273, 4, 1, 8},  {277, 3, 1, 1},  {278, 3, 1, 16}, {279, 4, 1, 256}};
  for (int i = 0; i < tags; ++i) e.push_back({uint16_t(40000 + i), 7, region, 8 + 256});
  return save(path, tiffFile(data, e));
}

// A flat grey picture of `width` x `height`, JPEG-compressed by libtiff in
// strips of 8 rows (the fewest JPEG allows).
inline bool writeJpegTiffOfSmallStrips(const std::string& path, int width, int height) {
  TIFF* t = imagewriters::openTiff(path, width, height, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8u);
  std::vector<uint8_t> row(static_cast<size_t>(width), 128);
  bool ok = true;
  for (int y = 0; y < height; ++y) ok &= TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

// A grey picture `width` wide of `strips` strips of `rows` rows each,
// JPEG-compressed, every strip the same `jpeg` (a picture `width` x `rows`):
// once in the file for all of them when `shared`, else a copy each; bytes
// that no tag names make it `padTo` bytes long, when it is shorter.
inline bool writeTiffOfJpegStrips(const std::string& path, const std::string& jpeg, int width, int rows, int strips,
                                  bool shared, size_t padTo = 0) {
  std::string data;
  std::string offsets, counts;
  for (int i = 0; i < strips; ++i) {
    if (i == 0 || !shared) data += jpeg;
    offsets += le32(uint32_t(8 + data.size() - jpeg.size()));
    counts += le32(uint32_t(jpeg.size()));
  }
  const uint32_t offsetsAt = uint32_t(8 + data.size()), countsAt = offsetsAt + uint32_t(offsets.size());
  data += offsets + counts;
  const size_t directory = 8 + data.size() + 2 + 9 * 12 + 4;
  if (padTo > directory) data += std::string(padTo - directory, '\0');
  const std::vector<TiffEntry> e = {{256, 4, 1, uint32_t(width)},
                                    {257, 4, 1, uint32_t(rows * strips)},
                                    {258, 3, 1, 8},
                                    {259, 3, 1, 7},  // JPEG
                                    {262, 3, 1, 1},
                                    {273, 4, uint32_t(strips), strips == 1 ? 8 : offsetsAt},
                                    {277, 3, 1, 1},
                                    {278, 4, 1, uint32_t(rows)},
                                    {279, 4, uint32_t(strips), strips == 1 ? uint32_t(jpeg.size()) : countsAt}};
  return save(path, tiffFile(data, e));
}

// A grey progressive JPEG of a scene, `width` x `height`, in `scans` scans:
// the DC, then each AC coefficient's most significant bits on their own,
// then refinements of the lowest, a bit at a time, over and over.
inline bool writeJpegOfScans(const std::string& path, int width, int height, int scans) {
  std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < 64 && int(script.size()) < scans; ++k) script.push_back({1, {0}, k, k, 0, 10});
  for (int al = 9; int(script.size()) < scans && al >= 0; --al)
    for (int k = 1; k < 64 && int(script.size()) < scans; ++k) script.push_back({1, {0}, k, k, al + 1, al});
  if (int(script.size()) != scans) return false;
  const imagewriters::Bitmap b = imagewriters::scene(width, height, 5);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  return imagewriters::jpegFile(
      path, width, height, 1, JCS_GRAYSCALE,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 90, TRUE);
        c.scan_info = script.data();
        c.num_scans = int(script.size());
      },
      [](jpeg_compress_struct&) {},
      [&](int y) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = b.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + 1];
        return row.data();
      });
}

// A small JPEG after `count` application markers of 64 kB that no reader
// needs, or (`exif`) EXIF blocks of 64 kB that say nothing of orientation.
inline bool writeJpegWithMarkers(const std::string& path, int count, bool exif = false) {
  const imagewriters::Bitmap b = imagewriters::scene(64, 48, 3);
  std::vector<uint8_t> row(64 * 3);
  std::string payload = "http://ns.example/xmp/\0" + std::string(65533 - 23, 'x');
  if (exif) {
    const auto e = imagewriters::exif(1);
    payload = std::string(e.begin(), e.end()) + std::string(65533 - e.size(), '\0');
  }
  return imagewriters::jpegFile(
      path, b.width, b.height, 3, JCS_RGB, [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 90, TRUE); },
      [&](jpeg_compress_struct& c) {
        for (int i = 0; i < count; ++i)
          jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(payload.data()),
                            unsigned(payload.size()));
      },
      [&](int y) {
        std::copy_n(&b.rgb[size_t(y) * 64 * 3], 64 * 3, row.begin());
        return row.data();
      });
}

// ---- HEIF ----

inline std::string box(std::string_view type, const std::string& body) {
  return be32(uint32_t(8 + body.size())) + std::string(type) + body;
}
inline std::string fullBox(std::string_view type, int version, uint32_t flags, const std::string& body) {
  return box(type, std::string{char(version), char(flags >> 16), char(flags >> 8), char(flags)} + body);
}

// The whole first box of `type` in `file` (found by its name); empty when there is none.
inline std::string boxNamed(const std::string& file, std::string_view type) {
  const size_t at = file.find(type);
  if (at == std::string::npos || at < 4) return {};
  const auto u8 = [&](size_t i) { return uint32_t(uint8_t(file[i])); };
  const uint32_t size = u8(at - 4) << 24 | u8(at - 3) << 16 | u8(at - 2) << 8 | u8(at - 1);
  return file.substr(at - 4, size);
}

// The coded picture of a file of one picture: its configuration box ("hvcC"
// or "av1C") and the data of "mdat", which holds nothing else.
struct Coded {
  std::string configuration;
  std::string data;
};
inline Coded codedOf(const std::string& file, std::string_view configuration) {
  const std::string mdat = boxNamed(file, "mdat");
  return {boxNamed(file, configuration), mdat.size() > 8 ? mdat.substr(8) : std::string()};
}

// A HEIF file put together from its parts: items (each with its data in
// "mdat" and its properties, 1-based indexes into `properties`), item
// locations of items that are not there listed before theirs, and references ("iref"'s
// boxes as they are written).
struct HeifFile {
  struct Item {
    uint32_t id;
    std::string type;
    std::string data;
    std::vector<uint16_t> properties;
  };
  std::string brand = "heic";
  uint32_t primary = 1;
  std::vector<Item> items;
  std::vector<uint32_t> emptyLocations;  // each an extent of nothing
  std::vector<std::string> properties;   // whole boxes, in order
  std::string references;

  std::string meta(uint32_t dataAt) const {
    std::string hdlr = fullBox("hdlr", 0, 0, std::string(4, '\0') + "pict" + std::string(13, '\0'));
    std::string iloc = std::string{0x44, 0x00} + be16(uint32_t(items.size() + emptyLocations.size()));
    for (uint32_t id : emptyLocations) iloc += be16(id) + be16(0) + be16(1) + be32(0) + be32(0);
    uint32_t at = dataAt;
    for (const Item& i : items) {
      iloc += be16(i.id) + be16(0) + be16(1) + be32(at) + be32(uint32_t(i.data.size()));
      at += uint32_t(i.data.size());
    }
    std::string infos = be16(uint32_t(items.size()));
    for (const Item& i : items) infos += fullBox("infe", 2, 0, be16(i.id) + be16(0) + i.type + std::string(1, '\0'));
    bool wide = false;
    for (const Item& i : items)
      for (uint16_t p : i.properties) wide = wide || p > 127;
    std::string ipma = be32(uint32_t(items.size()));
    for (const Item& i : items) {
      ipma += be16(i.id) + std::string(1, char(i.properties.size()));
      for (uint16_t p : i.properties) ipma += wide ? be16(p) : std::string(1, char(p));
    }
    std::string ipco;
    for (const std::string& p : properties) ipco += p;
    std::string body = hdlr + fullBox("pitm", 0, 0, be16(primary)) + fullBox("iloc", 0, 0, iloc) +
                       fullBox("iinf", 0, 0, infos) + box("iprp", box("ipco", ipco) + fullBox("ipma", 0, wide, ipma));
    if (!references.empty()) body += fullBox("iref", 0, 0, references);
    return fullBox("meta", 0, 0, body);
  }

  std::string bytes() const {
    const std::string ftyp = box("ftyp", brand + be32(0) + "mif1" + brand);
    const size_t metaSize = meta(0).size();  // its offsets are of fixed width
    std::string data;
    for (const Item& i : items) data += i.data;
    return ftyp + meta(uint32_t(ftyp.size() + metaSize + 8)) + box("mdat", data);
  }
};

inline std::string ispe(uint32_t w, uint32_t h) { return fullBox("ispe", 0, 0, be32(w) + be32(h)); }

// An HEVC sequence parameter set of `nal` bytes (0: its own length) that
// codes a picture of w x h, with `subLayers` sub-layers.
inline std::string sequenceParameters(size_t nal, uint32_t w, uint32_t h, int subLayers = 0) {
  std::vector<bool> bits;
  const auto put = [&](uint64_t v, int n) {
    while (n-- > 0) bits.push_back(v >> n & 1);
  };
  const auto ue = [&](uint32_t v) {
    const uint64_t code = uint64_t(v) + 1;
    int n = 0;
    while (code >> (n + 1)) ++n;
    put(0, n), put(code, n + 1);
  };
  put(0x4201, 16);  // a NAL unit of type 33
  put(0, 4), put(uint64_t(subLayers), 3), put(1, 1);
  put(0x01600000, 32), put(0x555555555555, 48), put(0x55, 8), put(90, 8);  // Main profile, level 3
  for (int i = 0; i < subLayers; ++i) put(3, 2);
  if (subLayers > 0) put(0, 2 * (8 - subLayers));
  for (int i = 0; i < subLayers; ++i) put(0x01600000, 32), put(0x555555555555, 48), put(0x55, 8), put(90, 8);
  ue(0), ue(1), ue(w), ue(h);
  put(1, 1);
  std::string raw((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) raw[i / 8] = char(raw[i / 8] | 0x80 >> (i % 8));
  std::string out;  // with emulation prevention, as a NAL unit carries it
  for (char c : raw) {
    const size_t n = out.size();
    if (n >= 2 && out[n - 1] == 0 && out[n - 2] == 0 && uint8_t(c) <= 3) out += '\3';
    out += c;
  }
  if (nal) out.resize(nal, '\0');
  return out;
}

// Where the sequence parameter set lies among the NAL units of an "hvcC"
// box (the whole box): its first byte and length; {0, 0} when there is none.
inline std::pair<size_t, size_t> sequenceParametersIn(const std::string& hvcC) {
  const auto u8 = [&](size_t i) { return size_t(uint8_t(hvcC[i])); };
  size_t at = 8 + 23;
  if (hvcC.size() < at) return {0, 0};
  for (size_t arrays = u8(at - 1); arrays > 0 && at + 3 <= hvcC.size(); --arrays) {
    const bool sps = (u8(at) & 0x3f) == 33;
    size_t count = u8(at + 1) << 8 | u8(at + 2);
    for (at += 3; count > 0 && at + 2 <= hvcC.size(); --count) {
      const size_t length = u8(at) << 8 | u8(at + 1);
      if (sps) return {at + 2, length};
      at += 2 + length;
    }
  }
  return {0, 0};
}

// A whole sequence parameter set `nal` (as a NAL unit carries it) coding
// w x h in place of its own size, every other field as it was: a decoder
// takes it as it took the one it came from.
inline std::string resized(const std::string& nal, uint32_t w, uint32_t h) {
  std::vector<bool> in, out;
  for (size_t i = 0; i < nal.size(); ++i) {
    if (i >= 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;  // emulation prevention
    for (int b = 7; b >= 0; --b) in.push_back(uint8_t(nal[i]) >> b & 1);
  }
  size_t at = 0;
  const auto u = [&](int n) {
    uint32_t v = 0;
    for (; n > 0 && at < in.size(); --n) v = v << 1 | uint32_t(in[at++]);
    return v;
  };
  const auto ue = [&] {
    int zeros = 0;
    while (at < in.size() && !in[at++]) ++zeros;
    return (uint32_t(1) << zeros) - 1 + u(zeros);
  };
  u(16), u(4);
  const uint32_t subLayers = u(3);
  u(1), u(96);
  bool profile[8] = {}, level[8] = {};
  for (uint32_t i = 0; i < subLayers; ++i) profile[i] = u(1), level[i] = u(1);
  if (subLayers > 0) u(int(2 * (8 - subLayers)));
  for (uint32_t i = 0; i < subLayers; ++i) u((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
  ue();
  if (ue() == 3) u(1);
  out.assign(in.begin(), in.begin() + long(at));
  ue(), ue();
  for (uint32_t v : {w, h}) {
    const uint64_t code = uint64_t(v) + 1;
    int n = 0;
    while (code >> (n + 1)) ++n;
    for (int i = 0; i < n; ++i) out.push_back(false);
    for (int i = n; i >= 0; --i) out.push_back(code >> i & 1);
  }
  // The rest up to the trailing stop bit, which is put again after it.
  size_t end = in.size();
  while (end > at && !in[end - 1]) --end;
  out.insert(out.end(), in.begin() + long(at), in.begin() + long(end));
  while (out.size() % 8) out.push_back(false);
  std::string raw(out.size() / 8, '\0');
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i]) raw[i / 8] = char(raw[i / 8] | 0x80 >> (i % 8));
  std::string bytes;
  for (char c : raw) {
    const size_t n = bytes.size();
    if (n >= 2 && bytes[n - 1] == 0 && bytes[n - 2] == 0 && uint8_t(c) <= 3) bytes += '\3';
    bytes += c;
  }
  return bytes;
}

// `hvcC` (the whole box) with its sequence parameter set coding w x h
// instead: as the synthetic one above, of the same length, when `same`;
// else its own, resized.
inline std::string codingSize(std::string hvcC, uint32_t w, uint32_t h, bool same = true, int subLayers = 0) {
  const auto [at, length] = sequenceParametersIn(hvcC);
  if (!at) return hvcC;
  if (same) return hvcC.replace(at, length, sequenceParameters(length, w, h, subLayers));
  const std::string sps = resized(hvcC.substr(at, length), w, h);
  hvcC.replace(at - 2, length + 2, be16(uint32_t(sps.size())) + sps);
  return be32(uint32_t(hvcC.size())) + hvcC.substr(4);
}

// A picture coded as in `coded` whose "ispe" says 64 x 64, after `fillers`
// properties that say nothing.
inline std::string heifAfterFillerProperties(const Coded& coded, int fillers) {
  HeifFile f;
  for (int i = 0; i < fillers; ++i) f.properties.push_back(box("fill", {}));
  f.properties.push_back(coded.configuration);
  f.properties.push_back(ispe(64, 64));
  f.items.push_back({1, "hvc1", coded.data, {uint16_t(fillers + 1), uint16_t(fillers + 2)}});
  return f.bytes();
}

// An AV1 picture (of `coded`, in HEIF's general brand) whose "ispe" says
// 64 x 64, after the locations of `fillers` items that are not there.
inline std::string av1AfterFillerItems(const Coded& coded, int fillers) {
  HeifFile f;
  f.brand = "mif1";
  for (int i = 0; i < fillers; ++i) f.emptyLocations.push_back(uint32_t(100 + i));
  f.properties = {coded.configuration, ispe(64, 64)};
  f.items.push_back({1, "av01", coded.data, {1, 2}});
  return f.bytes();
}

// Every NAL unit of an "hvcC" box (the whole box), each after its length in 4 bytes.
inline std::string unitsOf(const std::string& hvcC) {
  const auto u8 = [&](size_t i) { return size_t(uint8_t(hvcC[i])); };
  std::string out;
  size_t at = 8 + 23;
  if (hvcC.size() < at) return out;
  for (size_t arrays = u8(at - 1); arrays > 0 && at + 3 <= hvcC.size(); --arrays) {
    size_t count = u8(at + 1) << 8 | u8(at + 2);
    for (at += 3; count > 0 && at + 2 <= hvcC.size(); --count) {
      const size_t length = u8(at) << 8 | u8(at + 1);
      out += be32(uint32_t(length)) + hvcC.substr(at + 2, length);
      at += 2 + length;
    }
  }
  return out;
}

// A picture whose configuration (of `coded`'s) codes 64 x 64, and whose
// data (`coded`'s) begins with parameter sets coding w x h (0: as
// `coded`'s): the decoder takes the later ones.
inline std::string heifCodingSizeInData(const Coded& coded, uint32_t w = 0, uint32_t h = 0) {
  if (!sequenceParametersIn(coded.configuration).first) return {};
  const std::string later = w ? codingSize(coded.configuration, w, h, false) : coded.configuration;
  HeifFile f;
  f.properties = {codingSize(coded.configuration, 64, 64, false), ispe(64, 64)};
  f.items.push_back({1, "hvc1", unitsOf(later) + coded.data, {1, 2}});
  return f.bytes();
}

// A picture coded as in `coded` whose configuration holds, before its own
// NAL units, an array of units of `filler` bytes in all that no decoder needs.
inline std::string heifWithLargeConfiguration(const Coded& coded, size_t filler) {
  std::string hvcC = coded.configuration.substr(8);
  std::string units;
  uint32_t count = 0;
  for (size_t left = filler; left > 2; ++count) {
    const size_t n = std::min<size_t>(left, 60000);
    units += be16(uint32_t(n)) + std::string{char(39 << 1), 1} + std::string(n - 2, '\x55');  // SEI units
    left -= n;
  }
  hvcC.insert(23, std::string(1, char(39)) + be16(count) + units);
  hvcC[22] = char(uint8_t(hvcC[22]) + 1);
  HeifFile f;
  f.properties = {box("hvcC", hvcC), ispe(64, 64)};
  f.items.push_back({1, "hvc1", coded.data, {1, 2}});
  return f.bytes();
}

// `grid` (a file of a grid and its "dimg" references) with the size field of
// its "dimg" box saying 8, as if it held nothing: its references read on.
inline std::string withLyingReferences(std::string grid) {
  const size_t at = grid.find("dimg");
  if (at == std::string::npos || at < 4) return {};
  grid.replace(at - 4, 4, be32(8));
  return grid;
}

}  // namespace hostile
