// Which files count as photos: a photo extension and more than kSmallest
// bytes. The index walker records every such file, however small, and the
// similar-photo finder compares exactly these.
//
// Stateless: callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace PhotoFiles {

// Lower-case extensions of the images compared.
inline const std::set<std::string, std::less<>> extensions = {"jpg", "jpeg", "heic", "heif", "png", "tif", "tiff"};

// Photos of this many bytes or fewer are left out.
inline constexpr int64_t kSmallest = 20'000;

// Whether the text after the last "." of `name`, lower-cased, is one of `extensions`.
bool hasPhotoExtension(std::string_view name);

// Whether a file of this name and logical size is a photo candidate.
inline bool isCandidate(std::string_view name, int64_t size) { return size > kSmallest && hasPhotoExtension(name); }

}  // namespace PhotoFiles
