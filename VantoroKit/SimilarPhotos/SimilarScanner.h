// The similar-photo scanner. For now only the file-name extensions of the
// images it compares, which the index walker also uses to decide which small
// files to record. Stateless; callable from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace SimilarScanner {

// Lower-case extensions of the images compared.
inline const std::set<std::string, std::less<>> extensions = {"jpg", "jpeg", "heic", "heif",
                                                              "png", "tif",  "tiff"};

}  // namespace SimilarScanner
