// libFuzzer target: the kind rules over a home whose entries' names are the
// input (names are whatever bytes the user's apps wrote). Each line is a path
// below the home, made as a folder when it ends in "/", else as an empty file;
// "=" starts a link to the path after it. No crash, and: every find lies in
// the home, in a dot folder or an XDG or sandbox folder, below no kept entry
// and no link; its name or a folder's it lies in gives its kind (a Wine
// temporary folder and a log read by its head aside);
// no find holds another (but the row for the rest of a folder's parts, which
// stands for them); a cache that cannot be taken whole gives at most
// kMostParts parts and one such row; a folder taken whole holds no link and
// nothing kept.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "VantoroKit/Recognition/JunkKinds.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace fs = std::filesystem;

namespace {

// The input's path, or nothing when a part is empty, "." or "..".
bool plain(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 200) return false;
    start = end + 1;
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inside the run's folder, removed when the run ends.
  std::string pattern = fuzzfiles::folder() + "/home-XXXXXX";
  if (!mkdtemp(pattern.data())) return 0;
  const std::string home = pattern;
  std::error_code ec;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int made = 0;
  while (!in.empty() && made < 64) {
    const size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.find('\0') != std::string_view::npos) continue;
    const size_t eq = line.find('=');
    const bool folder = eq == std::string_view::npos && line.ends_with('/');
    std::string_view rel = eq == std::string_view::npos ? line : line.substr(0, eq);
    if (folder) rel.remove_suffix(1);
    if (!plain(rel)) continue;
    const fs::path at = fs::path(home) / std::string(rel);
    fs::create_directories(at.parent_path(), ec);
    if (eq != std::string_view::npos) {
      fs::create_symlink(std::string(line.substr(eq + 1)), at, ec);
    } else if (folder) {
      fs::create_directories(at, ec);
    } else {
      FILE* f = std::fopen(at.c_str(), "wb");
      if (f) std::fclose(f);
    }
    ++made;
  }

  Places::Roots r;
  r.home = home;
  r.cacheHome = home + "/.cache";
  r.configHome = home + "/.config";
  r.dataHome = home + "/.local/share";
  r.stateHome = home + "/.local/state";
  JunkKinds::ProvedSizes sizes;
  std::vector<JunkKinds::Found> found;
  {
    const JunkKinds::ProvedSizes::Binding bind(&sizes);
    found = JunkKinds::find(r, {});
  }
  for (const JunkKinds::Found& f : found) {
    check(f.path.starts_with(home + "/"));
    const std::string rel = f.path.substr(home.size() + 1);
    // A program's record lies in the home itself only as a crash report, proved by its head.
    check(rel.starts_with(".") || rel.starts_with("snap/") ||
          (f.kind == JunkKinds::Kind::crash && rel.find('/') == std::string::npos));
    check(!rel.starts_with(".cache/"));
    // Nothing below a kept entry or a link.
    std::string walked = home;
    size_t start = 0;
    bool named = false;  // a folder it lies in gives its kind
    while (start < rel.size()) {
      size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      const std::string part = rel.substr(start, end - start);
      walked += "/" + part;
      const bool last = end == rel.size();
      check(!JunkKinds::isKept(part, last ? f.folder : true));
      if (!last) named = named || JunkKinds::folderKind(part) == f.kind;
      // No link is followed at any step from the home.
      check(!fs::is_symlink(walked, ec));
      start = end + 1;
    }
    // Its kind is its own name's or a folder's it lies in (the rest of a
    // cache, a logs folder's files); a log lying loose is one by its head.
    const std::string name = fs::path(f.path).filename();
    if (f.folder)
      check(JunkKinds::folderKind(name) == f.kind || named ||
            (f.kind == JunkKinds::Kind::temporary && lower(name) == "temp"));
    else
      check(JunkKinds::fileKind(name) == f.kind || named || f.kind == JunkKinds::Kind::log);
    if (f.more > 0) {
      check(!f.proved && f.bytes >= 0);
      const auto parts = std::count_if(found.begin(), found.end(),
                                       [&](const JunkKinds::Found& g) { return g.path.starts_with(f.path + "/"); });
      check(size_t(parts) <= JunkKinds::kMostParts);
      continue;
    }
    for (const JunkKinds::Found& g : found) check(!g.path.starts_with(f.path + "/"));
    // A folder taken whole holds no link and nothing kept at any depth; a
    // size noted on the way is its files' allocated bytes and its entries.
    if (f.folder && f.proved) {
      int64_t bytes = 0, entries = 0;
      for (auto it = fs::recursive_directory_iterator(f.path, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        check(!it->is_symlink(ec));
        check(!JunkKinds::isKept(it->path().filename().string(), it->is_directory(ec)));
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += int64_t(st.st_blocks) * 512;
        ++entries;
      }
      if (auto noted = sizes.find(f.path)) check(noted->bytes == bytes && noted->entries == entries);
    }
  }
  fs::remove_all(home, ec);
  return 0;
}
