/*
 * Turns the differences between two snapshots into English text and a colour. Differences are
 * handled in 128 bits, so subtracting two 64-bit figures cannot overflow, and are narrowed only
 * when a size is formatted. The headline and the free-space line share one threshold up to which a
 * change counts as none; the functions for single rows do not apply it.
 */
#include "VantoroKit/Growth/GrowthText.h"

#include <algorithm>
#include <limits>

#include "Platform/Text/ByteCountFormatter.h"

namespace {

constexpr int64_t kUnchanged = 999'999;  // a change up to this reads as none

// The size of a (possibly wide) magnitude, with digits even for 0.
std::string size(__int128 bytes) {
  // A wide difference may exceed what the formatter's int64_t holds; it is then written as the
  // largest int64_t instead of wrapping.
  const __int128 top = std::numeric_limits<int64_t>::max();
  return ByteCountFormatter::string(int64_t(std::min(bytes, top)), ByteCountFormatter::Style::file, false);
}

__int128 magnitude(__int128 v) { return v < 0 ? -v : v; }

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "3 days ago" becomes "in the last 3 days"; a text without " ago", such as "yesterday", becomes
// "since yesterday".
std::string period(const std::string& relative) {
  if (!endsWith(relative, " ago")) return "since " + relative;
  std::string p = "in the last " + relative.substr(0, relative.size() - 4);
  // The space at the end matters: without it "in the last 12 hours" would match too and lose its
  // first digit.
  const std::string one = "in the last 1 ";  // "1 hour ago" reads "in the last hour"
  if (p.compare(0, one.size(), one) == 0) p = "in the last " + p.substr(one.size());
  return p;
}

}  // namespace

namespace GrowthText {

std::string headline(const std::string& name, const GrowthSummary& summary, const std::string& relative) {
  const __int128 delta = __int128(summary.after) - summary.before;
  // 1,000,000 bytes either way is the first change to be given a size.
  if (magnitude(delta) <= kUnchanged) return name + " hasn't changed " + period(relative);
  return name + (delta > 0 ? " grew " : " shrank ") + size(magnitude(delta)) + " " + period(relative);
}

std::string freeLine(const GrowthSummary& summary) {
  const __int128 delta = __int128(summary.freeAfter) - summary.freeBefore;
  std::string line = magnitude(delta) <= kUnchanged
                         ? std::string("Free space is unchanged")
                         : std::string("Free space went ") + (delta > 0 ? "up " : "down ") + size(magnitude(delta));
  return line + " \u00b7 " + size(summary.freeAfter) + " free";
}

std::string label(const GrowthRow::Amount& amount) {
  switch (amount.kind) {
    case GrowthRow::Amount::Kind::under:
      return "under " + size(std::max<int64_t>(amount.value, 1));
    case GrowthRow::Amount::Kind::exactly:
      return size(amount.value);
    case GrowthRow::Amount::Kind::none:
      break;
  }
  return "none";
}

std::string changeText(const GrowthRow& row) {
  const __int128 c = Growth::change(row);
  return (c > 0 ? "+" : "\u2212") + size(magnitude(c));
}

std::string badge(const GrowthRow& row) {
  if (row.before.kind == GrowthRow::Amount::Kind::none) return "New";
  if (row.after.kind == GrowthRow::Amount::Kind::none) return "Gone";
  return "";
}

Tone tone(const GrowthRow& row) {
  const __int128 c = Growth::change(row);
  if (c < 0) return Tone::green;
  return c < 1'000'000'000 ? Tone::orange : Tone::red;
}

}  // namespace GrowthText
