#include "VantoroKit/Components/Tool.h"

#include <algorithm>

#include "VantoroKit/Components/Place.h"

namespace {

struct ToolRow {
  std::string_view title, icon, blurb;
};

// Indexed by Tool::Case.
constexpr std::array<ToolRow, Tool::count> kTools{{
    {"Smart Scan", "sparkles", ""},
    {"System Junk", "trash", "Caches, logs and leftovers apps don't clean up"},
    {"Cloud Downloads", "icloud.and.arrow.down", "Downloaded copies of cloud files kept on this Mac"},
    {"Uninstaller", "shippingbox", "Remove apps with everything they left behind"},
    {"App Updates", "arrow.down.app", "Apps with a newer version available"},
    {"Developer", "terminal", "Xcode, simulators, Homebrew, Docker and package caches"},
    {"Security", "lock.shield", "Protections, adware, extensions and profiles"},
    {"Health", "heart.text.square", ""},
    {"Large & Old Files", "doc.badge.ellipsis", "The biggest files, and the ones you haven't opened in a while"},
    {"Duplicates", "doc.on.doc", "Identical files in more than one place"},
    {"Similar Photos", "photo.on.rectangle.angled", "Near-identical photos, to keep the best"},
    {"Disk Map", "chart.pie", "Where the space on your disk goes"},
    {"Startup", "power", "What starts with your Mac and runs in the background"},
    {"Maintenance", "wrench.and.screwdriver", "Flush DNS, reindex Spotlight, free up snapshots and more"},
    {"Auto Clean", "calendar.badge.clock", "Clean junk, old downloads and old Trash on a schedule"},
    {"What Grew", "chart.line.uptrend.xyaxis", "Folders that grew since yesterday, last week or last month"},
    {"Cleaning History", "clock.arrow.circlepath", ""},
    {"Leftovers", "archivebox", "What removed apps left in your Library"},
    {"Old Installers", "opticaldiscdrive", "Installers in Downloads for apps you already have"},
    {"Performance", "gauge.with.dots.needle.67percent", "Why your Mac is slow right now, and what to do about it"},
    {"Sleep & Battery", "moon.zzz", "What woke your Mac overnight, and where the battery went"},
    {"Organize", "folder.badge.gearshape", "Sort Downloads and the Desktop into folders"},
}};

std::string_view trimSpacesAndTabs(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Titles are ASCII, so folding ASCII letters is the whole of a case-insensitive
// test here: a query byte outside ASCII can never match a title byte.
bool containsIgnoringCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return fold(a) == fold(b); });
  return it != hay.end();
}

}  // namespace

const std::array<Tool, Tool::count>& Tool::allCases() {
  static const std::array<Tool, count> all = [] {
    std::array<Tool, count> a;
    for (int i = 0; i < count; ++i) a[i] = Tool(static_cast<Case>(i));
    return a;
  }();
  return all;
}

std::optional<Tool> Tool::fromRawValue(std::string_view text) {
  for (Tool t : allCases())
    if (t.rawValue() == text) return t;
  return std::nullopt;
}

std::vector<Tool> Tool::matching(std::string_view query) {
  std::string_view q = trimSpacesAndTabs(query);
  std::vector<Tool> out;
  if (q.empty()) return out;
  for (Tool t : allCases()) {
    if (t == history) continue;
    if (containsIgnoringCase(t.rawValue(), q)) out.push_back(t);
  }
  return out;
}

std::string_view Tool::rawValue() const { return kTools[value].title; }
std::string_view Tool::icon() const { return kTools[value].icon; }
std::string_view Tool::blurb() const { return kTools[value].blurb; }

Place Tool::place() const {
  if (value == smart || value == health) return Place::overview;
  if (value == history) return Place::maintenance;
  for (Place p : Place::allCases()) {
    const auto& tools = p.tools();
    if (std::find(tools.begin(), tools.end(), *this) != tools.end()) return p;
  }
  return Place::overview;
}
