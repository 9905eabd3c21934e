// For fuzz targets whose readers take a path: a private folder made once per
// process, and the input written to a file in it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzfiles {

// The process's folder ("$TMPDIR/vantoro-fuzz-XXXXXX"), removed when it ends.
inline const std::string& folder() {
  // Never freed: the exit handler still needs it after static objects are gone.
  static const std::string* path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantoro-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return made;
  }();
  return *path;
}

// Writes `size` bytes at `data` to `relative` in folder(), making its folders; the file's path.
inline std::string write(const std::string& relative, const uint8_t* data, size_t size) {
  const std::string path = folder() + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

// Makes `relative` in folder() a link to `target` (once: an existing one stays), making its folders.
inline void link(const std::string& target, const std::string& relative) {
  const std::filesystem::path path = folder() + "/" + relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::create_symlink(target, path, ec);
}

}  // namespace fuzzfiles
