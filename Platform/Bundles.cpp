/*
 * Reads a bundle's Info.plist and hands out its string values. open checks the folder,
 * readSmallFile loads the file and parseInfo turns the bytes into an Info that owns the parsed
 * tree; Bundle::value and Info::text then look keys up in it. A folder whose Info.plist is missing
 * or unusable still opens, only without values.
 */
#include "Platform/Bundles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <plist/plist.h>

#include "Platform/PlistShape.h"

namespace Bundles {
namespace {

// Containers in an Info.plist nest a few levels; far deeper is not one.
constexpr PlistShape::Limits kInfoShape{.maxDepth = 32};

// The bytes of a regular file of at most kMaxInfoBytes; empty otherwise.
// Opened without blocking, so a FIFO named Info.plist never stalls the caller.
std::string readSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st{};
  std::string data;
  // The size is checked before the buffer is allocated, and anything but a regular file is left
  // unread.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= kMaxInfoBytes) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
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
  return data;
}

}  // namespace

// Takes ownership of `root`: the caller must not free it afterwards.
Info::Info(void* root) : root_(root, [](void* p) { plist_free(static_cast<plist_t>(p)); }) {}

std::optional<std::string> Info::text(const char* key) const {
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key);
  // A value of another type counts as absent, while an empty string is returned as one.
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? std::string(s, length) : std::string();
}

std::optional<Info> parseInfo(std::string_view bytes) {
  // The shape check must precede the parse, since it is what limits nesting before libplist sees
  // the bytes.
  if (bytes.empty() || bytes.size() > kMaxInfoBytes || !PlistShape::safeToParse(bytes, kInfoShape)) {
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // The untouched null root signals a failed parse, so the call's own result is not needed.
  if (!root) return std::nullopt;
  if (plist_get_node_type(root) != PLIST_DICT) {
    // No Info owns the tree yet, so it has to be freed by hand.
    plist_free(root);
    return std::nullopt;
  }
  return Info(root);
}

std::optional<std::string> Bundle::identifier() const { return value("CFBundleIdentifier"); }

std::optional<std::string> Bundle::value(const char* key) const {
  return info ? info->text(key) : std::nullopt;
}

std::optional<Bundle> open(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::string infoPath = path;
  if (infoPath.back() != '/') infoPath += '/';
  infoPath += "Contents/Info.plist";
  return Bundle{path, parseInfo(readSmallFile(infoPath))};
}

std::optional<std::string> identifier(const std::string& path) {
  auto b = open(path);
  return b ? b->identifier() : std::nullopt;
}

}  // namespace Bundles
