// Test helpers for the growth history: index trees built record by record.
#pragma once

#include <string>
#include <utility>

#include "VantoroKit/Core/IndexTree.h"

namespace testenv {

// An index tree made by hand: add() appends a folder below an earlier one.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string root, int64_t rootBytes = 0) {
    tree.root = tree.walkBase = std::move(root);
    IndexedDir d;
    d.bytes = rootBytes;
    d.walked = true;
    tree.dirs.push_back(std::move(d));
  }

  // The new folder's number. `bytes` are its own files' bytes.
  int add(int parent, std::string name, int64_t bytes, bool cloud = false, bool alive = true) {
    IndexedDir d;
    d.parent = parent;
    d.name = std::move(name);
    d.depth = int16_t(tree.dirs[size_t(parent)].depth + 1);
    d.bytes = bytes;
    d.walked = true;
    d.alive = alive;
    if (cloud) d.flags.add(DirFlags::cloud);
    const int n = int(tree.dirs.size());
    if (alive) tree.dirs[size_t(parent)].children.push_back(n);
    tree.dirs.push_back(std::move(d));
    return n;
  }

  IndexTree tree;
};

}  // namespace testenv
