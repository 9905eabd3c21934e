#include "VantoroKit/Startup/BTM.h"

#include <algorithm>

#include "Platform/Network/Url.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Startup/TextParts.h"

namespace {

constexpr std::string_view kSection = "Records for UID ";

bool beginsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::optional<std::string> BTMRecord::operator[](const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end() || it->second.empty() || it->second == "(null)") return std::nullopt;
  return it->second;
}

std::set<std::string> BTMRecord::disposition() const {
  auto it = fields.find("Disposition");
  if (it == fields.end()) return {};
  const std::string& raw = it->second;
  size_t open = raw.find('['), close = raw.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::set<std::string> words;
  std::string_view inner = std::string_view(raw).substr(open + 1, close - open - 1);
  size_t start = 0;
  while (start <= inner.size()) {
    size_t comma = inner.find(',', start);
    if (comma == std::string_view::npos) comma = inner.size();
    std::string_view piece = inner.substr(start, comma - start);
    // Empty pieces go before trimming: a piece of spaces is one empty word.
    if (!piece.empty()) words.emplace(TextParts::trimmed(piece));
    start = comma + 1;
  }
  return words;
}

namespace BTM {

std::vector<BTMRecord> parse(std::string_view text) {
  std::vector<BTMRecord> records;
  std::string uid;
  BTMRecord current;
  bool open = false;  // a record head was read and its record not yet flushed
  auto flush = [&] {
    if (open) records.push_back(std::move(current));
    open = false;
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TextParts::trimmed(text.substr(start, end - start));
    start = end + 1;

    if (beginsWith(line, kSection)) {
      flush();
      // The first word, words parted by runs of spaces; trimming left one.
      std::string_view rest = line.substr(kSection.size());
      rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
      uid = std::string(rest.substr(0, rest.find(' ')));
      continue;
    }
    if (line.size() >= 2 && line.front() == '#' && line.back() == ':' &&
        TextParts::integer(line.substr(1, line.size() - 2))) {
      flush();
      current = BTMRecord{uid, {}};
      open = true;
      continue;
    }
    if (!open) continue;
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    current.fields.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  flush();
  return records;
}

std::optional<std::string> url(const BTMRecord& record, const BTMRecord* parent) {
  auto value = record["URL"];
  if (!value) return std::nullopt;
  if (beginsWith(*value, "file://")) {
    if (!Url::parses(*value)) return std::nullopt;
    std::string_view rest = std::string_view(*value).substr(7);
    size_t slash = rest.find('/');  // past the host, usually empty
    if (slash == std::string_view::npos) return std::nullopt;
    auto path = Url::percentDecoded(rest.substr(slash));
    if (!path) return std::nullopt;
    return FS::standardized(*path);
  }
  if (!parent) return std::nullopt;
  auto base = url(*parent, nullptr);
  if (!base) return std::nullopt;
  auto relative = Url::percentDecoded(*value);
  if (!relative) return std::nullopt;
  if (base->back() == '/' || (!relative->empty() && relative->front() == '/')) return *base + *relative;
  return *base + "/" + *relative;
}

}  // namespace BTM
