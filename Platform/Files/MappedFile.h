// A whole file mapped read-only into memory, so a large download can be
// checked without copying it into the heap.
//
// Stand-in for reading a file "mapped if safe": regular files are always
// mapped here; the mapping is private and read-only, and the pages are read
// ahead in order. One object per user; the bytes stay valid for its lifetime.
// (Truncating the file meanwhile would fault; callers map files in folders of
// their own.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class MappedFile {
 public:
  // The file at `path` (a link is not followed); std::nullopt when it is
  // missing, not a regular file, or cannot be opened or mapped.
  static std::optional<MappedFile> open(const std::string& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The file's bytes; empty for an empty file.
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  size_t size_ = 0;
};
