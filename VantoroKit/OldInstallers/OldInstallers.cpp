#include "VantoroKit/OldInstallers/OldInstallers.h"

#include <algorithm>

#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Leftovers/AppFolders.h"

namespace OldInstallers {
namespace {

// An installed name with its letters, worked out once per search.
struct Candidate {
  const std::string* name;
  std::string letters;
  size_t count = 0;
};

std::vector<Candidate> candidates(const std::vector<std::string>& installed) {
  std::vector<Candidate> out;
  for (const std::string& name : installed) {
    std::string l = letters(name);
    const size_t count = Text::characterCount(l);
    // Short names would claim far too many installers.
    if (count >= kMinimumLetters) out.push_back({&name, std::move(l), count});
  }
  return out;
}

// Whether `text` holds `part` as a run of whole characters.
bool holds(std::string_view text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    if (Text::startsCharacter(text.substr(at)) && Text::startsCharacter(text.substr(at + part.size()))) return true;
  }
  return false;
}

std::optional<std::string> match(std::string_view name, const std::vector<Candidate>& installed) {
  const size_t dot = name.rfind('.');
  // "name." has no extension, nor has a hidden name such as ".dmg".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (!kinds().contains(Text::lowercased(name.substr(dot + 1)))) return std::nullopt;
  const std::string stem = letters(name.substr(0, dot));
  const Candidate* best = nullptr;
  for (const Candidate& c : installed) {
    if ((!best || c.count > best->count) && holds(stem, c.letters)) best = &c;
  }
  if (!best) return std::nullopt;
  return *best->name;
}

}  // namespace

const std::set<std::string>& kinds() {
  static const std::set<std::string> set = [] {
    std::set<std::string> s{"dmg", "pkg", "mpkg"};
    for (const char* ext : Places::linuxInstallerExtensions()) s.insert(ext);
    return s;
  }();
  return set;
}

std::vector<std::string> defaultRoots() { return {"/Applications", FS::home() + "/Applications"}; }

std::vector<std::string> installedNames(const std::vector<std::string>& roots, const Places::Roots& linux) {
  std::vector<std::string> out;
  for (const std::string& root : roots) {
    for (const std::string& path : AppFolders::bundles(root)) {
      const std::string file = path.substr(path.rfind('/') + 1);
      out.push_back(file.substr(0, file.size() - 4));
    }
  }
  for (Places::DesktopApplication& app : Places::desktopApplications(linux)) out.push_back(std::move(app.name));
  return out;
}

std::string letters(std::string_view text) {
  std::string out;
  if (!Utf8::valid(text)) return out;
  const std::string lower = Text::lowercased(text);  // the characters point into it
  for (const Text::Character& c : Text::characters(lower))
    if (Text::isLetter(c.first)) out += c.text;
  return out;
}

std::optional<std::string> app(std::string_view name, const std::vector<std::string>& installed) {
  return match(name, candidates(installed));
}

std::vector<std::string> defaultFolders() { return FS::downloadsAndDesktop(); }

std::vector<FileItem> find(const std::vector<std::string>& folders, const std::vector<std::string>& installed) {
  const std::vector<Candidate> names = candidates(installed);
  std::vector<FileItem> out;
  for (const std::string& folder : folders) {
    FastDir::list(folder, [&](const DirEntry& e) {
      auto owner = match(e.name, names);
      if (!owner) return;
      FileItem item;
      item.url = folder + "/" + e.name;
      item.selected = true;
      item.label = e.name + " · " + *owner + " is installed";
      out.push_back(std::move(item));
    });
  }
  std::vector<std::string> paths;
  for (const FileItem& item : out) paths.push_back(item.url);
  const std::vector<int64_t> sizes = FS::sizes(paths);
  for (size_t i = 0; i < out.size(); ++i) out[i].size = sizes[i];
  std::stable_sort(out.begin(), out.end(), [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
  return out;
}

}  // namespace OldInstallers
