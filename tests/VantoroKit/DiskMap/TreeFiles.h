// Test helpers of the disk map: files with real data, their allocated size,
// and finding nodes of a tree by name.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "VantoroKit/DiskMap/DiskNode.h"
#include "tests/TestEnv.h"

namespace disktest {

using Node = std::shared_ptr<DiskNode>;

// Real data, so the file has allocated blocks.
inline void data(const std::string& path, size_t bytes) { testenv::writeFile(path, std::string(bytes, 'd')); }

inline int64_t allocated(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// The child of `node` named `name`, or null.
inline Node child(const Node& node, const std::string& name) {
  if (!node) return nullptr;
  for (const Node& c : node->sorted)
    if (c->name == name) return c;
  return nullptr;
}

// The node at a "/"-separated path below `node`, or null.
inline Node at(Node node, const std::string& path) {
  size_t pos = 0;
  while (node && pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    node = child(node, path.substr(pos, next - pos));
    pos = next + 1;
  }
  return node;
}

// The children's names, in their order.
inline std::vector<std::string> names(const Node& node) {
  std::vector<std::string> out;
  for (const Node& c : node->sorted) out.push_back(c->name);
  return out;
}

}  // namespace disktest
