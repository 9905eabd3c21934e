#include "Platform/Files/RecentlyUsed.h"

#include <sys/stat.h>

#include <mutex>
#include <pugixml.hpp>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Network/Url.h"
#include "Platform/Text/Calendar.h"

namespace RecentlyUsed {
namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The element's name without its namespace prefix ("bookmark:application").
std::string_view localName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void later(std::optional<Date>& best, const pugi::xml_attribute& a) {
  if (!a) return;
  if (auto d = date(a.value()); d && (!best || *d > *best)) best = d;
}

// The local path of a file URI: "file:///a%20b" and "file://localhost/a%20b" give "/a b".
std::optional<std::string> pathOf(std::string_view href) {
  constexpr std::string_view kScheme = "file://";
  if (href.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  href.remove_prefix(kScheme.size());
  if (href.substr(0, 10) == "localhost/") href.remove_prefix(9);
  if (href.empty() || href[0] != '/') return std::nullopt;
  return Url::percentDecoded(href);
}

// The time of use of one bookmark: its own dates and those of its
// applications, wherever they sit below it.
std::optional<Date> used(const pugi::xml_node& bookmark) {
  std::optional<Date> best;
  later(best, bookmark.attribute("modified"));
  later(best, bookmark.attribute("visited"));
  // Walked with a list of our own: a deep document must not deepen our stack.
  std::vector<pugi::xml_node> todo;
  for (pugi::xml_node c = bookmark.first_child(); c; c = c.next_sibling()) todo.push_back(c);
  while (!todo.empty()) {
    pugi::xml_node n = todo.back();
    todo.pop_back();
    if (n.type() != pugi::node_element) continue;
    if (localName(n) == "application") later(best, n.attribute("modified"));
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) todo.push_back(c);
  }
  return best;
}

struct Cache {
  std::mutex mu;
  std::string file;  // guarded by mu, with the three below
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds
  std::unordered_map<std::string, Date> uses;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::optional<Date> date(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  auto seconds = Calendar::utc(s.substr(0, 19));
  if (!seconds || s[10] != 'T') return std::nullopt;
  const int year = number(s.substr(0, 4));
  if (year < 1900 || year > 2200) return std::nullopt;  // beyond what a nanosecond clock holds safely
  s.remove_prefix(19);
  int64_t nanos = 0;
  if (!s.empty() && s[0] == '.') {
    size_t n = 1;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 1) return std::nullopt;
    std::string_view frac = s.substr(1, n - 1);
    int64_t scale = 100000000;
    for (size_t i = 0; i < frac.size() && i < 9; ++i, scale /= 10) nanos += (frac[i] - '0') * scale;
    s.remove_prefix(n);
  }
  int offset = 0;
  if (s != "Z" && !s.empty()) {
    if ((s[0] != '+' && s[0] != '-') || (s.size() != 6 && s.size() != 5)) return std::nullopt;
    std::string_view hh = s.substr(1, 2), mm = s.size() == 6 ? s.substr(4, 2) : s.substr(3, 2);
    if (!digits(hh) || !digits(mm) || (s.size() == 6 && s[3] != ':')) return std::nullopt;
    if (number(hh) > 23 || number(mm) > 59) return std::nullopt;
    offset = (number(hh) * 3600 + number(mm) * 60) * (s[0] == '-' ? -1 : 1);
  }
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(*seconds - offset) +
                                                         std::chrono::nanoseconds(nanos)));
}

std::unordered_map<std::string, Date> parse(std::string_view xbel) {
  std::unordered_map<std::string, Date> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xbel.data(), xbel.size(), pugi::parse_default, pugi::encoding_utf8)) return out;
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "xbel") return out;
  for (pugi::xml_node b = root.child("bookmark"); b; b = b.next_sibling("bookmark")) {
    auto path = pathOf(b.attribute("href").value());
    if (!path) continue;
    auto when = used(b);
    if (!when) continue;
    auto [it, added] = out.emplace(std::move(*path), *when);
    if (!added && *when > it->second) it->second = *when;
  }
  return out;
}

std::optional<Date> lastUsed(const std::string& path, const std::string& file) {
  struct stat st {};
  const bool present = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const int64_t size = present ? int64_t(st.st_size) : -1;
  const int64_t modified = present ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.file != file || c.size != size || c.modified != modified) {
    c.file = file;
    c.size = size;
    c.modified = modified;
    c.uses.clear();
    if (present && size <= kMaxBytes) {
      // A list that changed while it was read is read again at the next call.
      Files::ReadResult r = Files::readHead(file, static_cast<size_t>(kMaxBytes) + 1);
      if (r.error == 0 && r.data.size() <= static_cast<size_t>(kMaxBytes)) c.uses = parse(r.data);
      if (r.data.size() != static_cast<size_t>(size)) c.size = -2;
    }
  }
  auto it = c.uses.find(path);
  if (it == c.uses.end()) return std::nullopt;
  return it->second;
}

}  // namespace RecentlyUsed
