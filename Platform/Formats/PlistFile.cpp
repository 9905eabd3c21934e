/*
 * Gives typed, read-only access to the top dictionary of a property list. read() loads a regular
 * file and hands its bytes to parse(), which lets libplist build a tree only after PlistShape has
 * accepted them. The resulting Dictionary owns that tree; its getters look a key up on each call
 * and copy the value out, so results outlive it.
 */
#include "Platform/Formats/PlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <plist/plist.h>

#include "Platform/Formats/PlistShape.h"

namespace PlistFile {
namespace {

// Containers in these files nest a few levels; far deeper is not one of them.
constexpr PlistShape::Limits kShape{.maxDepth = 32};

// The node is borrowed from the tree under root: callers must not free it or keep it past the
// Dictionary.
plist_t item(const std::shared_ptr<void>& root, const std::string& key, plist_type type) {
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root.get()), key.c_str());
  return node && plist_get_node_type(node) == type ? node : nullptr;
}

}  // namespace

// Takes ownership of root. Copies of a Dictionary share one tree, freed when the last of them
// goes.
Dictionary::Dictionary(void* root) : root_(root, [](void* p) { plist_free(static_cast<plist_t>(p)); }) {}

std::optional<std::string> Dictionary::text(const std::string& key) const {
  plist_t node = item(root_, key, PLIST_STRING);
  if (!node) return std::nullopt;
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? std::string(s, length) : std::string();
}

std::optional<bool> Dictionary::boolean(const std::string& key) const {
  plist_t node = item(root_, key, PLIST_BOOLEAN);
  if (!node) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

std::optional<std::chrono::system_clock::time_point> Dictionary::date(const std::string& key) const {
  plist_t node = item(root_, key, PLIST_DATE);
  if (!node) return std::nullopt;
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // Property-list dates count from 1 January 2001.
  constexpr int64_t kEpoch2001 = 978307200;
  // The int64_t epoch makes the sum 64-bit, since it can pass what int32_t holds. A sec of 86400
  // gives 978393600, which is 2 January 2001.
  return std::chrono::system_clock::time_point(std::chrono::seconds(kEpoch2001 + sec) +
                                               std::chrono::microseconds(usec));
}

std::optional<std::vector<std::string>> Dictionary::texts(const std::string& key) const {
  plist_t node = item(root_, key, PLIST_ARRAY);
  if (!node) return std::nullopt;
  std::vector<std::string> out;
  const uint32_t n = plist_array_get_size(node);
  for (uint32_t i = 0; i < n; ++i) {
    plist_t element = plist_array_get_item(node, i);
    // One item of another type voids the whole list: ["a", 1] gives nullopt, not ["a"].
    if (!element || plist_get_node_type(element) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(element, &length);
    out.emplace_back(s ? std::string(s, length) : std::string());
  }
  return out;
}

std::optional<Dictionary> parse(std::string_view bytes) {
  // The size limit also keeps the cast to uint32_t below from losing bits.
  if (bytes.empty() || bytes.size() > kMaxBytes || !PlistShape::safeToParse(bytes, kShape)) {
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return std::nullopt;
  if (plist_get_node_type(root) != PLIST_DICT) {
    // No Dictionary owns the tree yet, so it must be freed here.
    plist_free(root);
    return std::nullopt;
  }
  return Dictionary(root);
}

std::optional<Dictionary> read(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string data;
  // Checking the open descriptor, not the path, ties the result to the file that is read. If a
  // check fails, data stays empty and parse() refuses it. A caller can lower the limit through
  // maxBytes but not raise it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= std::min(maxBytes, kMaxBytes)) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read() may return less than asked, so the loop goes on until the size seen by fstat is
    // filled; bytes appended later are ignored.
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    data.resize(got);  // a file cut short meanwhile is parsed as read
  }
  ::close(fd);
  return parse(data);
}

}  // namespace PlistFile
