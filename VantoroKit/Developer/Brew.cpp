#include "VantoroKit/Developer/Brew.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Developer/DevTool.h"

namespace Brew {

namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& object, const char* key, bool otherwise) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}

// The member as a list of objects; nothing when it is missing or holds anything else.
const json* objects(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  for (const json& e : *it)
    if (!e.is_object()) return nullptr;
  return &*it;
}

}  // namespace

std::vector<BrewPackage> parseInfo(std::string_view input) {
  std::vector<BrewPackage> out;
  const json doc = json::parse(input, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;

  if (const json* formulae = objects(doc, "formulae")) {
    for (const json& f : *formulae) {
      auto name = f.find("name");
      if (name == f.end() || !name->is_string()) continue;
      static const json none = json::object();
      const json* installed = objects(f, "installed");
      const json& record = installed && !installed->empty() ? installed->back() : none;
      BrewPackage p;
      p.name = name->get<std::string>();
      p.desc = text(f, "desc");
      p.version = text(record, "version");
      p.onRequest = flag(record, "installed_on_request", true);
      p.outdated = flag(f, "outdated", false);
      p.pinned = flag(f, "pinned", false);
      out.push_back(std::move(p));
    }
  }

  if (const json* casks = objects(doc, "casks")) {
    for (const json& c : *casks) {
      auto token = c.find("token");
      if (token == c.end() || !token->is_string()) continue;
      BrewPackage p;
      p.name = token->get<std::string>();
      p.cask = true;
      auto desc = c.find("desc");
      if (desc != c.end() && desc->is_string()) {
        p.desc = desc->get<std::string>();
      } else {
        // The display names: a list of texts, the first one shown.
        auto names = c.find("name");
        bool allText = names != c.end() && names->is_array() && !names->empty();
        if (allText)
          for (const json& n : *names) allText &= n.is_string();
        p.desc = allText ? names->front().get<std::string>() : p.name;
      }
      p.version = text(c, "installed");
      p.outdated = flag(c, "outdated", false);
      out.push_back(std::move(p));
    }
  }
  return out;
}

Cleanup parseCleanup(std::string_view text) {
  Cleanup c;
  for (std::string_view line : Text::pieces(text, '\n')) {
    if (line.substr(0, 13) != "Would remove:") continue;
    ++c.count;
    const size_t open = line.rfind('('), close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) continue;
    // "(64 files, 3.4MB)": the size is the last piece.
    const auto parts = Text::pieces(line.substr(open + 1, close - open - 1), ',');
    if (!parts.empty()) c.bytes = saturatingAdd(c.bytes, DevTool::bytes(parts.back()));
  }
  return c;
}

std::vector<std::string> parseAutoremove(std::string_view text) {
  std::vector<std::string> names;
  bool open = false;
  for (std::string_view line : Text::pieces(text, '\n')) {
    if (line.find("Would autoremove") != std::string_view::npos) {
      open = true;
      continue;
    }
    if (!open) continue;
    std::string_view name = Utf8::trimmed(line, Utf8::Blank::spaces);
    if (!name.empty() && name.substr(0, 3) != "==>" && name.find(' ') == std::string_view::npos) {
      names.emplace_back(name);
    } else {
      open = false;
    }
  }
  return names;
}

bool validName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
           c == '_' || c == '+' || c == '/' || c == '-';
  });
}

bool safeName(std::string_view name) {
  if (!validName(name)) return false;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t slash = name.find('/', begin);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view segment = name.substr(begin, slash - begin);
    if (segment == "." || segment == "..") return false;
    begin = slash + 1;
  }
  return true;
}

std::string prefix(const std::string& brew) { return std::filesystem::path(brew).parent_path().parent_path().string(); }

Inventory load(const std::string& brew) {
  Inventory inv;
  inv.packages = parseInfo(DevTool::run(brew, {"info", "--installed", "--json=v2"}, kListTimeout).out);
  const std::string top = prefix(brew);
  std::vector<std::string> folders;
  for (const BrewPackage& p : inv.packages) folders.push_back(top + (p.cask ? "/Caskroom/" : "/Cellar/") + p.name);
  const std::vector<int64_t> sizes = FS::sizes(folders);
  for (size_t i = 0; i < inv.packages.size(); ++i) inv.packages[i].size = sizes[i];
  inv.cleanup = parseCleanup(DevTool::run(brew, {"cleanup", "--dry-run"}, kListTimeout).out);
  inv.unneeded = parseAutoremove(DevTool::run(brew, {"autoremove", "--dry-run"}, kListTimeout).out);
  std::stable_sort(inv.packages.begin(), inv.packages.end(),
                   [](const BrewPackage& a, const BrewPackage& b) { return a.size > b.size; });
  return inv;
}

}  // namespace Brew
