/*
 * Sends each query and eviction to one provider kept in a function-local static, which use()
 * swaps. The default provider reports what lstat tells and refuses evictions. The attribute-driven
 * one starts from the same lstat values, adds marks read through Files, and evicts by punching the
 * blocks out of the real file. The static has no lock of its own, so a swap must not overlap a
 * call.
 */
#include "Platform/Files/CloudProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "Platform/Files/Files.h"

namespace CloudProvider {
namespace {

constexpr const char* kAttributePrefix = "vantoro.cloud.";  // under "user.", as Files keeps them

// Uses lstat, so a link is described itself and a dangling one still gives values.
std::optional<struct stat> itself(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// st_blocks counts units of 512 bytes whatever st_blksize says: a sparse file with 8 blocks gives
// 4096, however long it is.
Values plainValues(const struct stat& st) {
  Values v;
  v.regular = S_ISREG(st.st_mode);
  v.allocated = int64_t(st.st_blocks) * 512;
  return v;
}

// Linux has no file-provider system: no item is a cloud item.
class PlatformProvider : public Provider {
 public:
  std::optional<Values> values(const std::string& path) override {
    auto st = itself(path);
    if (!st) return std::nullopt;
    return plainValues(*st);
  }
  std::optional<Error> evict(const std::string&) override {
    return Error{"NSCocoaErrorDomain", 3328, nullptr};  // the feature is not supported
  }
};

std::shared_ptr<Provider>& current() {
  static std::shared_ptr<Provider> provider = std::make_shared<PlatformProvider>();
  return provider;
}

std::optional<std::string> attribute(const std::string& path, const std::string& name) {
  return Files::attribute(path, kAttributePrefix + name);
}

// The error of a pinned file from its ".pinned" value (see the header).
Error pinnedError(std::string value) {
  // "wrapped wrapped -2006" gives depth 2 and leaves "-2006", so the result is that code inside
  // two 256 errors.
  int depth = 0;
  const std::string wrapped = "wrapped ";
  while (value.compare(0, wrapped.size(), wrapped) == 0) {
    value.erase(0, wrapped.size());
    ++depth;
  }
  int64_t code = kPinned;
  // from_chars leaves code alone when no number parses, so kPinned stands. The default "1" of
  // mark() parses as code 1; only an explicit empty value means kPinned.
  if (!value.empty()) std::from_chars(value.data(), value.data() + value.size(), code);
  Error e{kErrorDomain, code, nullptr};
  for (int i = 0; i < depth; ++i) e = Error{"NSCocoaErrorDomain", 256, std::make_shared<const Error>(std::move(e))};
  return e;
}

}  // namespace

std::optional<Values> values(const std::string& path) { return current()->values(path); }
std::optional<Error> evict(const std::string& path) { return current()->evict(path); }

void use(std::shared_ptr<Provider> provider) {
  current() = provider ? std::move(provider) : std::make_shared<PlatformProvider>();
}

int AttributeProvider::mark(const std::string& path, const std::string& name, const std::string& value) {
  return Files::setAttribute(path, kAttributePrefix + name, value);
}

void AttributeProvider::log(const char* what, const std::string& path) {
  if (!logCalls_) return;
  std::lock_guard lock(mu_);
  calls_.push_back({what, path});
}

std::vector<AttributeProvider::Call> AttributeProvider::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::optional<Values> AttributeProvider::values(const std::string& path) {
  log("values", path);
  auto st = itself(path);
  if (!st) return std::nullopt;
  Values v = plainValues(*st);
  v.ubiquitous = attribute(path, "ubiquitous").has_value();
  v.uploaded = attribute(path, "uploaded").has_value();
  if (attribute(path, "conflict")) v.conflicts = true;
  return v;
}

std::optional<Error> AttributeProvider::evict(const std::string& path) {
  log("evict", path);
  // Runs before the mark is read and the file opened, so whatever the hook changes there decides
  // this eviction.
  if (beforeEvict) beforeEvict(path);
  if (auto pinned = attribute(path, "pinned")) return pinnedError(*pinned);
  // O_NOFOLLOW makes a link at the path fail, and O_NONBLOCK keeps a fifo without a reader from
  // hanging the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{"NSPOSIXErrorDomain", errno, nullptr};
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else {
    // Whole blocks: a hole ending inside the last block only zeroes that block.
    const off_t block = st.st_blksize > 0 ? st.st_blksize : 4096;
    // With 4096-byte blocks a size of 5000 rounds up to 8192; if 32 units are allocated, 16384
    // wins, so space reserved past the end goes too.
    const off_t length = std::max<off_t>((st.st_size + block - 1) / block * block, off_t(st.st_blocks) * 512);
    // fallocate refuses a zero length, so an empty file without blocks is skipped and counts as
    // evicted.
    if (length > 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, length) != 0) err = errno;
  }
  ::close(fd);
  if (err) return Error{"NSPOSIXErrorDomain", err, nullptr};
  return std::nullopt;
}

}  // namespace CloudProvider
