#include "VantoroKit/Core/PhotoFiles.h"

namespace PhotoFiles {

bool hasPhotoExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  if (ext.size() > 4) return false;  // longer than every photo extension
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extensions.count(ext) > 0;
}

}  // namespace PhotoFiles
