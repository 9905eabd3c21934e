// Cloud folders in a temporary home for the Cloud Downloads tests: files with
// real blocks, sparse ones, and the marks of the attribute provider.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Platform/Files/CloudProvider.h"
#include "tests/TestEnv.h"

namespace cloudhome {

// A file of `bytes` real bytes (allocated on disk), its folders made.
inline void file(const std::string& path, size_t bytes) { testenv::writeFile(path, std::string(bytes, 'c')); }

// A file `length` bytes long of which only the first `written` are allocated.
inline void sparse(const std::string& path, off_t length, size_t written) {
  file(path, written);
  ::truncate(path.c_str(), length);
}

inline int64_t allocated(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

inline int64_t length(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Marks a file as a cloud item of the attribute provider, uploaded unless told.
inline void cloudItem(const std::string& path, bool uploaded = true) {
  CloudProvider::AttributeProvider::mark(path, "ubiquitous");
  if (uploaded) CloudProvider::AttributeProvider::mark(path, "uploaded");
}

// A file of `bytes` bytes that the provider can evict.
inline void evictable(const std::string& path, size_t bytes) {
  file(path, bytes);
  cloudItem(path);
}

// Puts an attribute provider in use for the life of the object.
class Provider {
 public:
  explicit Provider(bool logCalls = true) : p_(std::make_shared<CloudProvider::AttributeProvider>(logCalls)) {
    CloudProvider::use(p_);
  }
  ~Provider() { CloudProvider::use(nullptr); }
  CloudProvider::AttributeProvider* operator->() const { return p_.get(); }

 private:
  std::shared_ptr<CloudProvider::AttributeProvider> p_;
};

}  // namespace cloudhome
