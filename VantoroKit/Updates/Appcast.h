// Reading an application's update feed (an RSS appcast with "sparkle:"
// fields) into releases, and choosing the one to offer.
//
// An AppcastParser serves one feed on one thread; newest() and osNumber()
// are stateless and callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Formats/XmlParser.h"
#include "VantoroKit/Updates/UpdateHash.h"

// One release, read from one "item" element.
struct AppcastItem {
  std::string version;                       // build number, compared by machines
  std::string shortVersion;                  // the version shown to people
  std::optional<std::string> url;            // the download
  std::optional<std::string> edSignature;    // the download's signature as written
  int64_t length = 0;                        // announced size; 0 when missing or not a number
  std::optional<std::string> minimumSystem;  // "sparkle:minimumSystemVersion"
  std::optional<std::string> channel;        // present (even empty): not for everyone
  std::optional<std::string> notes;          // release notes, web addresses only

  bool operator==(const AppcastItem&) const = default;
};

template <>
struct std::hash<AppcastItem> {
  size_t operator()(const AppcastItem& i) const noexcept {
    return updatehash::combine(i.version, i.shortVersion, i.url, i.edSignature, i.length, i.minimumSystem, i.channel,
                               i.notes);
  }
};

// Gathers the releases of a feed from the XML parser's events. Releases
// finished before a parse error stay; releases without a download address or
// a version are dropped. Enclosures inside "sparkle:deltas" are patches
// against older versions and are ignored.
class AppcastParser : public XmlParser::Delegate {
 public:
  void didStartElement(std::string_view name, const XmlParser::Attributes& attributes) override;
  void foundCharacters(std::string_view text) override;
  void didEndElement(std::string_view name) override;

  // The finished releases in feed order.
  const std::vector<AppcastItem>& items() const { return items_; }

  // The release to offer on a system whose version is `os`: among those
  // without a channel whose minimum system is not newer than `os`, the one
  // with the highest version, the first in the feed among equals. Absent
  // when none qualifies.
  static std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, std::string_view os);

 private:
  std::vector<AppcastItem> items_;
  std::optional<AppcastItem> cur_;  // the item being read
  std::string text_;                // character data since the last tag
  int deltas_ = 0;                  // depth of "sparkle:deltas" inside cur_
};

// The releases in `feed`, read with a fresh AppcastParser (the parse's own
// success is ignored).
std::vector<AppcastItem> readAppcast(std::string_view feed);

// The first space-separated word of `text` that begins with a digit, else
// `text` itself: "Version 14.5 (Build 23F79)" gives "14.5".
std::string osNumber(std::string_view text);
