// The keep policy: which copy of a set stays, and the ticks of the others.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "Platform/Files/Places.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Duplicates/DupScanner.h"

namespace {

icu::UnicodeString unicode(std::string_view bytes) {
  // Names that are not UTF-8 are repaired for these text rules only.
  return icu::UnicodeString::fromUTF8(Utf8::repaired(bytes));
}

// Full Unicode lower-casing, locale-independent.
std::string lowered(std::string_view bytes) {
  std::string out;
  unicode(bytes).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// The non-empty pieces of `text` between `sep`.
std::vector<std::string_view> pieces(std::string_view text, char sep) { return Text::pieces(text, sep); }

// User-perceived characters (grapheme clusters) of `path`.
int64_t characters(const std::string& path) {
  // Plain ASCII but CR LF (one cluster): one character a byte.
  if (std::all_of(path.begin(), path.end(), [](char c) { return c > 0 && c != '\r'; })) return int64_t(path.size());
  // A break iterator is not thread-safe; one per thread, made once.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(b) : nullptr;
  }();
  const icu::UnicodeString text = unicode(path);
  if (!it) return text.countChar32();
  it->setText(text);
  int64_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

// Path components as the file URL counts them: the leading "/" is one.
int64_t components(const std::string& path) {
  return int64_t(pieces(path, '/').size()) + (path.starts_with('/') ? 1 : 0);
}

// " copy 2", "(3)", " 7" at the end of a base name; \d is any Unicode digit.
bool hasCopyNumber(const std::string& base) {
  static const icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    icu::RegexPattern* p =
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(" copy \\d+$|\\(\\d+\\)$| \\d$"), 0, parse, status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = unicode(base);
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  return U_SUCCESS(status) && m && m->find(status) && U_SUCCESS(status);
}

bool inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

namespace DupScanner {

KeepPlaces KeepPlaces::current() { return of(FS::home()); }

KeepPlaces KeepPlaces::of(const std::string& home) {
  const Places::Roots roots = Places::current();
  return KeepPlaces{home, Places::pictures(roots), Places::downloads(roots)};
}

int placeScore(const std::string& path, const std::string& home) { return placeScore(path, KeepPlaces::of(home)); }

int placeScore(const std::string& path, const KeepPlaces& places) {
  std::vector<std::string> parts;
  for (std::string_view p : pieces(path, '/')) parts.push_back(lowered(p));
  const std::string& home = places.home;

  int score = 0;
  const bool library =
      std::any_of(parts.begin(), parts.end(), [](const std::string& c) { return c.ends_with(".photoslibrary"); });
  if (library || inside(path, places.pictures)) {
    score = 3;
  } else {
    for (const char* folder : {"Documents", "Pictures", "Movies", "Music"}) {
      if (path.starts_with(home + "/" + folder + "/")) {
        score = 2;
        break;
      }
    }
  }

  if (path.starts_with(home + "/Downloads/") || path.starts_with(home + "/Desktop/") ||
      inside(path, places.downloads)) {
    score -= 2;
  }

  static const char* const kTemporary[] = {".trash", ".trashes",        "trash",           "tmp",
                                           "temp",   "temporary items", ".temporaryitems", "caches"};
  bool temporary = false;
  for (size_t i = 0; i + 1 < parts.size() && !temporary; ++i) {
    for (const char* t : kTemporary) temporary |= parts[i] == t;
  }
  if (!temporary) {
    for (const char* prefix : {"/tmp/", "/private/tmp/", "/private/var/folders/", "/var/folders/"})
      temporary |= path.starts_with(prefix);
  }
  if (temporary) score -= 3;

  // "report copy.pdf" -> "report copy"; ".hidden.txt" -> "hidden".
  std::string base;
  if (!parts.empty()) {
    auto names = pieces(parts.back(), '.');
    if (!names.empty()) base = std::string(names.front());
  }
  if (base.ends_with(" copy") || hasCopyNumber(base)) score -= 1;
  return score;
}

int keepIndex(const std::vector<FileItem>& files, DupKeep keep, const std::unordered_map<std::string, double>& created,
              const std::string& home) {
  return keepIndex(files, keep, created, KeepPlaces::of(home));
}

int keepIndex(const std::vector<FileItem>& files, DupKeep keep, const std::unordered_map<std::string, double>& created,
              const KeepPlaces& places) {
  const size_t n = files.size();
  if (n == 0) return 0;
  std::vector<double> made(n);
  std::vector<int64_t> comps(n), chars(n);
  std::vector<int> score(n, 0);
  for (size_t i = 0; i < n; ++i) {
    auto it = created.find(files[i].url);
    made[i] = it == created.end() ? 0 : it->second;
    comps[i] = components(files[i].url);
    chars[i] = characters(files[i].url);
    if (keep == DupKeep::preferred) score[i] = placeScore(files[i].url, places);
  }
  const auto sameShape = [&](size_t a, size_t b) { return comps[a] == comps[b] && chars[a] == chars[b]; };
  const auto shorter = [&](size_t a, size_t b) {
    return comps[a] != comps[b] ? comps[a] < comps[b] : chars[a] < chars[b];
  };
  // Older first, then the shorter path, then the earlier in the list.
  const auto tieBreak = [&](size_t a, size_t b) {
    if (made[a] != made[b]) return made[a] < made[b];
    if (sameShape(a, b)) return a < b;
    return shorter(a, b);
  };
  const auto better = [&](size_t a, size_t b) {
    switch (keep) {
      case DupKeep::oldest:
        return tieBreak(a, b);
      case DupKeep::newest:
        return made[a] != made[b] ? made[a] > made[b] : tieBreak(a, b);
      case DupKeep::shortestPath:
        return sameShape(a, b) ? tieBreak(a, b) : shorter(a, b);
      case DupKeep::preferred:
        return score[a] != score[b] ? score[a] > score[b] : tieBreak(a, b);
    }
    return false;
  };
  size_t best = 0;
  for (size_t i = 0; i < n; ++i) {
    if (better(i, best)) best = i;
  }
  return int(best);
}

DupGroup apply(DupKeep keep, DupGroup group) { return apply(keep, std::move(group), KeepPlaces::current()); }

DupGroup apply(DupKeep keep, DupGroup group, const KeepPlaces& places) {
  if (group.files.empty()) return group;
  const int k = keepIndex(group.files, keep, group.created, places);
  if (k > 0 && size_t(k) < group.files.size()) {
    FileItem kept = std::move(group.files[size_t(k)]);
    group.files.erase(group.files.begin() + k);
    group.files.insert(group.files.begin(), std::move(kept));
  }
  for (size_t i = 0; i < group.files.size(); ++i) group.files[i].selected = i != 0;
  return group;
}

std::vector<std::string> removable(const std::vector<DupGroup>& groups) {
  std::vector<std::string> out;
  for (const DupGroup& g : groups) {
    std::vector<std::string> ticked = tickedPaths(g.files);
    out.insert(out.end(), ticked.begin(), ticked.end());
  }
  return out;
}

}  // namespace DupScanner

namespace DupKeepText {

std::string_view raw(DupKeep keep) {
  switch (keep) {
    case DupKeep::oldest:
      return "oldest";
    case DupKeep::newest:
      return "newest";
    case DupKeep::shortestPath:
      return "shortestPath";
    case DupKeep::preferred:
      return "preferred";
  }
  return "oldest";
}

std::optional<DupKeep> parse(std::string_view text) {
  for (DupKeep k : all)
    if (raw(k) == text) return k;
  return std::nullopt;
}

std::string_view title(DupKeep keep) {
  switch (keep) {
    case DupKeep::oldest:
      return "Keep oldest";
    case DupKeep::newest:
      return "Keep newest";
    case DupKeep::shortestPath:
      return "Keep shortest path";
    case DupKeep::preferred:
      return "Keep in preferred folders";
  }
  return "Keep oldest";
}

}  // namespace DupKeepText
