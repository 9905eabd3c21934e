#pragma once

#include <string>
#include <vector>

#include "Platform/Files/Files.h"

namespace Files {

// One child of a folder: what it is itself, a link not followed.
struct Child {
  std::string name;
  std::string path;
  Kind kind = Kind::other;
};

// A folder's children, links not followed (a link is Kind::link); empty when it
// cannot be listed. `sorted` puts them in name order, for listings a caller shows.
std::vector<Child> children(const std::string& folder, bool sorted = false);

// `rel` below `folder`, with one slash between.
std::string joinPath(const std::string& folder, const std::string& rel);

}  // namespace Files
