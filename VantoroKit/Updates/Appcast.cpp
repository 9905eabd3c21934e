/*
 * Turns the parser's events for an update feed into a list of releases and picks the one to offer.
 * A start tag opens an item or reads its enclosure, character data gathers in one buffer, and an
 * end tag stores the trimmed buffer in the matching field. The item under construction moves to
 * the finished list only at its closing tag, so an item cut off by a parse error is not listed.
 * newest() works on such a list without touching the parser's state.
 */
#include "VantoroKit/Updates/Appcast.h"

#include <cctype>
#include <charconv>

#include "Platform/Network/Url.h"
#include "Platform/Text/Utf8.h"
#include "PlimsekKit/Versions.h"

namespace {

// A decimal signed 64-bit number with an optional sign; 0 for anything else.
int64_t lengthValue(std::string_view s) {
  // std::from_chars rejects a leading "+", so it is removed first; the second check stops "+-5"
  // from passing as -5. "+120" gives 120, while "12kB" stops early and gives 0, as does a number
  // too large for 64 bits.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty() || s[0] == '-') return 0;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void AppcastParser::didStartElement(std::string_view name, const XmlParser::Attributes& attributes) {
  text_.clear();
  // A new item starts from empty fields and a zero delta depth, so nothing carries over from an
  // item that was never closed.
  if (name == "item") {
    cur_ = AppcastItem{};
    deltas_ = 0;
  }
  if (!cur_) return;
  if (name == "sparkle:deltas") {
    ++deltas_;
    return;
  }
  if (name != "enclosure" || deltas_ > 0) return;
  const std::string_view* url = XmlParser::attribute(attributes, "url");
  // A later enclosure outside the deltas replaces the address, signature and length together, so
  // they always describe the same download. The two versions change only when their attributes are
  // present.
  cur_->url = url && Url::parses(*url) ? std::optional<std::string>(*url) : std::nullopt;
  if (auto* v = XmlParser::attribute(attributes, "sparkle:version")) cur_->version = *v;
  if (auto* v = XmlParser::attribute(attributes, "sparkle:shortVersionString")) cur_->shortVersion = *v;
  const std::string_view* sig = XmlParser::attribute(attributes, "sparkle:edSignature");
  cur_->edSignature = sig ? std::optional<std::string>(*sig) : std::nullopt;
  const std::string_view* length = XmlParser::attribute(attributes, "length");
  cur_->length = length ? lengthValue(*length) : 0;
}

// Appending joins text that arrives in several pieces; the buffer is emptied at every tag.
void AppcastParser::foundCharacters(std::string_view text) { text_ += text; }

void AppcastParser::didEndElement(std::string_view name) {
  if (cur_) {
    const std::string t(Utf8::trimmed(text_, Utf8::Blank::spacesAndNewlines));
    if (name == "sparkle:version") {
      // A non-empty version attribute wins over the element in either order: here the element
      // fills only a gap, while an enclosure read later overwrites it.
      if (cur_->version.empty()) cur_->version = t;
    } else if (name == "sparkle:shortVersionString") {
      if (cur_->shortVersion.empty()) cur_->shortVersion = t;
    } else if (name == "sparkle:minimumSystemVersion") {
      cur_->minimumSystem = t;
    } else if (name == "sparkle:channel") {
      cur_->channel = t;
    } else if (name == "sparkle:releaseNotesLink") {
      auto scheme = Url::scheme(t);
      bool web = scheme && (lowered(*scheme) == "https" || lowered(*scheme) == "http");
      cur_->notes = web ? std::optional<std::string>(t) : std::nullopt;
    } else if (name == "sparkle:deltas") {
      if (deltas_ > 0) --deltas_;
    } else if (name == "item") {
      if (cur_->url && !cur_->version.empty()) items_.push_back(std::move(*cur_));
      cur_.reset();
    }
  }
  text_.clear();
}

std::optional<AppcastItem> AppcastParser::newest(const std::vector<AppcastItem>& items, std::string_view os) {
  const AppcastItem* choice = nullptr;
  for (const AppcastItem& item : items) {
    if (item.channel) continue;
    if (item.minimumSystem && Versions::compare(os, *item.minimumSystem) == Versions::Order::ascending) {
      continue;
    }
    // Only a strictly higher version replaces the choice, which keeps the first of equals: with
    // builds 10, 12 and 12 in feed order, the second is returned.
    if (!choice || Versions::compare(choice->version, item.version) == Versions::Order::ascending) {
      choice = &item;
    }
  }
  if (!choice) return std::nullopt;
  return *choice;
}

std::vector<AppcastItem> readAppcast(std::string_view feed) {
  AppcastParser reader;
  XmlParser::parse(feed, reader);
  return reader.items();
}

std::string osNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // A last word without a following space runs to the end of the text; the step to `end + 1`
    // then ends the loop.
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    if (Utf8::startsWithNumber(word)) return std::string(word);
    i = end + 1;
  }
  return std::string(text);
}
