/*
 * Turns record numbers into paths and back, adds up sizes over subtrees and cuts subtrees out of
 * the index. Paths are built by climbing parent numbers and looked up by descending `children`
 * lists, so both links must agree. The climb and the summing also depend on each parent having a
 * smaller number than its children. Nothing here locks or reads the disk.
 */
#include "VantoroKit/Core/IndexTree.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/Checked.h"

namespace {

bool ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The canonical decomposition of well-formed UTF-8; nothing for bytes that are
// not UTF-8, which are equivalent only to themselves.
std::optional<icu::UnicodeString> decomposed(std::string_view s) {
  // Checked first because ICU replaces malformed bytes with U+FFFD, which would make two different
  // broken names compare equal.
  if (!Utf8::valid(s)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out =
      nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size()))), status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::string IndexTree::join(const std::string& base, int index) const {
  if (index == 0) return base;
  // Records from this one up to the root's child (parents precede children,
  // so the climb ends), then their names joined top-down.
  std::vector<int32_t> chain;
  // The chain holds one number per level, so the depth is the room it needs.
  chain.reserve(size_t(std::max<int16_t>(dirs[size_t(index)].depth, 1)));
  size_t length = base.size();
  for (int32_t i = index; i > 0; i = dirs[size_t(i)].parent) {
    chain.push_back(i);
    length += 1 + dirs[size_t(i)].name.size();
  }
  std::string p;
  p.reserve(length);
  p = base;
  for (size_t k = chain.size(); k-- > 0;) {
    // With base "/" and names "usr" and "bin", the test gives "/usr/bin" rather than "//usr/bin".
    if (p != "/") p += '/';
    p += dirs[size_t(chain[k])].name;
  }
  return p;
}

std::optional<IndexTree::Found> IndexTree::find(std::string_view path) const {
  if (dirs.empty()) return std::nullopt;
  std::string_view rest;
  // Needs its own branch: the general test wants a slash right after the root, and in "/usr" that
  // place holds "u". For other roots that slash keeps "/a/bc" out of "/a/b".
  if (root == "/") {
    if (path.empty() || path[0] != '/') return std::nullopt;
    rest = path.substr(1);
  } else if (path == root) {
    rest = {};
  } else if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
    rest = path.substr(root.size() + 1);
  } else {
    return std::nullopt;
  }

  int current = 0;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;

    const auto& children = dirs[size_t(current)].children;
    if (children.empty()) return Found{current, false};
    int next = -1;
    for (int32_t c : children) {
      if (dirs[size_t(c)].name == part) {
        next = c;
        break;
      }
    }
    // Only text outside ASCII can have another canonically equivalent spelling.
    if (next < 0 && !ascii(part)) {
      // For example, "é" may be one code point or "e" plus a combining accent; both decompose to
      // the same text. The wanted part is decomposed once, the children's names one by one.
      if (auto want = decomposed(part)) {
        for (int32_t c : children) {
          const std::string& name = dirs[size_t(c)].name;
          if (ascii(name)) continue;
          auto have = decomposed(name);
          if (have && *have == *want) {
            next = c;
            break;
          }
        }
      }
    }
    if (next < 0) return Found{current, false};
    current = next;
  }
  return Found{current, true};
}

std::vector<int64_t> IndexTree::totals() const {
  std::vector<int64_t> t(dirs.size(), 0);
  for (size_t i = 0; i < dirs.size(); ++i)
    if (dirs[i].alive) t[i] = dirs[i].bytes;
  // Going backwards, a record's total is complete before it is added to its parent. With bytes 10,
  // 5 and 3 down a chain, the middle becomes 8 and then the root 18.
  for (size_t i = dirs.size(); i-- > 1;) {
    const IndexedDir& d = dirs[i];
    if (d.alive && d.parent >= 0) t[size_t(d.parent)] = saturatingAdd(t[size_t(d.parent)], t[i]);
  }
  return t;
}

void IndexTree::kill(int index) {
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    IndexedDir& d = dirs[size_t(i)];
    d.alive = false;
    // The children must be stacked before the list is cleared, or the rest of the subtree would
    // stay alive.
    stack.insert(stack.end(), d.children.begin(), d.children.end());
    d.children.clear();
    // The dead record keeps its slot in `dirs`, so its lists give their memory back here.
    d.children.shrink_to_fit();
    d.files.clear();
    d.files.shrink_to_fit();
  }
}
