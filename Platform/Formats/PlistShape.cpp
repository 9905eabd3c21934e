#include "Platform/Formats/PlistShape.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace PlistShape {
namespace {

uint64_t bigEndian(std::string_view b, uint64_t at, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}

bool isContainer(unsigned kind) { return kind == 0xA || kind == 0xC || kind == 0xD; }
bool isRun(unsigned kind) { return kind >= 0x4 && kind <= 0x7; }  // data and strings

// One object's marker in a binary property list: its kind, its count (read
// from the integer that follows when the marker holds 0xF) and where its
// contents begin. False when the marker runs past `end`.
struct Marker {
  unsigned kind = 0;
  uint64_t count = 0;
  uint64_t contents = 0;
};
bool readMarker(std::string_view b, uint64_t o, uint64_t end, Marker& m) {
  m.kind = uint8_t(b[o]) >> 4;
  m.count = uint8_t(b[o]) & 0xF;
  m.contents = o + 1;
  if (m.count != 0xF || !(isContainer(m.kind) || isRun(m.kind))) return true;
  const uint64_t at = o + 1;
  if (at >= end || (uint8_t(b[at]) >> 4) != 1 || (uint8_t(b[at]) & 0xF) > 3) return false;
  const unsigned w = 1u << (uint8_t(b[at]) & 0xF);
  if (end - at < 1 + w) return false;
  m.count = bigEndian(b, at + 1, w);
  m.contents = at + 1 + w;
  return true;
}

// libplist 2.2 asserts that a key or string it hands out is as long as its
// text up to the first NUL: a text holding a NUL character aborts the reader.
bool hasNul(std::string_view b, const Marker& m, uint64_t unit) {
  for (uint64_t i = 0; i < m.count; ++i) {
    const uint64_t at = m.contents + i * unit;
    if (b[at] == 0 && (unit == 1 || b[at + 1] == 0)) return true;
  }
  return false;
}

// Whether the XML text names a NUL character, raw or as a character
// reference ("&#0;", "&#x00;"): libplist would assert on that text, as above.
bool xmlHasNul(std::string_view b) {
  if (b.find('\0') != std::string_view::npos) return true;
  for (size_t at = b.find("&#"); at != std::string_view::npos; at = b.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < b.size() && (b[i] == 'x' || b[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    while (i < b.size() && b[i] == '0') ++i;
    if (i > digits && i < b.size() && b[i] == ';') return true;
  }
  return false;
}

// XML has no references: only the nesting counts. A closing tag never takes
// the count below zero, or a run of them would buy room for deeper nesting.
bool xmlFits(std::string_view b, unsigned maxDepth) {
  if (xmlHasNul(b)) return false;
  unsigned depth = 0;
  for (size_t at = b.find('<'); at != std::string_view::npos; at = b.find('<', at + 1)) {
    std::string_view tag = b.substr(at + 1);
    if (tag.starts_with("dict") || tag.starts_with("array")) {
      if (!tag.substr(tag[0] == 'd' ? 4 : 5).starts_with("/>") && ++depth > maxDepth) return false;
    } else if ((tag.starts_with("/dict") || tag.starts_with("/array")) && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool safeToParse(std::string_view b, const Limits& limits) {
  const unsigned maxDepth = std::min(limits.maxDepth, 255u);
  if (!b.starts_with("bplist00")) return xmlFits(b, maxDepth);
  if (b.size() < 8 + 32) return false;
  const uint64_t trailer = b.size() - 32;
  const unsigned offSize = uint8_t(b[trailer + 6]), refSize = uint8_t(b[trailer + 7]);
  const uint64_t count = bigEndian(b, trailer + 8, 8), top = bigEndian(b, trailer + 16, 8),
                 table = bigEndian(b, trailer + 24, 8);
  auto width = [](unsigned w) { return w == 1 || w == 2 || w == 4 || w == 8; };
  if (!width(offSize) || !width(refSize) || table < 8 || table > trailer || top >= count ||
      count > (trailer - table) / offSize)
    return false;
  auto object = [&](uint64_t index, Marker& m) {
    const uint64_t o = bigEndian(b, table + index * offSize, offSize);
    return o >= 8 && o < table && readMarker(b, o, table, m);
  };
  // Room for a sound file's shared keys, and a little for a tiny one.
  const uint64_t copyLimit = 4 * uint64_t(b.size()) + (16u << 20);
  uint64_t refsRead = 0, copied = 0;
  std::vector<bool> reached(count, false);
  reached[top] = true;
  std::vector<uint64_t> work{top << 8};  // object index << 8 | container depth
  while (!work.empty()) {
    const uint64_t index = work.back() >> 8;
    const unsigned depth = work.back() & 0xFF;
    work.pop_back();
    Marker m;
    if (!object(index, m)) return false;
    if (!isContainer(m.kind)) continue;  // a top of another kind is the caller's to refuse
    if (depth >= maxDepth) return false;
    const uint64_t per = m.kind == 0xD ? 2 : 1;  // a dictionary lists keys, then values
    if (m.count > (table - m.contents) / refSize / per) return false;
    const uint64_t n = m.count * per;
    refsRead += n;
    if (refsRead > b.size()) return false;  // objects overlap: no writer makes that
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t r = bigEndian(b, m.contents + k * refSize, refSize);
      Marker child;
      if (r >= count || !object(r, child)) return false;
      if (isContainer(child.kind)) {
        if (reached[r]) return false;
        reached[r] = true;
        work.push_back(r << 8 | (depth + 1));
      } else if (isRun(child.kind)) {
        const uint64_t unit = child.kind == 0x6 ? 2 : 1;  // UTF-16 strings count characters
        if (child.count > (table - child.contents) / unit) return false;
        copied += child.count * unit;
        if (copied > copyLimit) return false;
        if ((child.kind == 0x5 || child.kind == 0x6) && hasNul(b, child, unit)) return false;
      }
    }
  }
  return true;
}

}  // namespace PlistShape
