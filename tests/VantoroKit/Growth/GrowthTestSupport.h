// Test helpers for the growth history: index trees built record by record,
// snapshots built folder by folder and written into the store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "VantoroKit/Core/IndexTree.h"
#include "VantoroKit/Growth/GrowthSnapshot.h"
#include "VantoroKit/Growth/GrowthStore.h"
#include "tests/TestEnv.h"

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

// A snapshot made by hand: folder() adds a kept folder below the root or an
// earlier folder (sizes given as they are, not summed), small() a small entry.
class SnapshotBuilder {
 public:
  explicit SnapshotBuilder(std::string root = "/data", bool cloud = true, int64_t rootBytes = 0,
                           int64_t rootCloud = 0) {
    s.root = std::move(root);
    s.cloud = cloud;
    s.folders.push_back({-1, "", "", {rootBytes, rootCloud, false}});
    s.index[""] = 0;
  }

  SnapshotBuilder& at(double date, int64_t free = 0) {
    s.date = date;
    s.free = free;
    return *this;
  }

  // REQUIRES: the parent path was added before.
  SnapshotBuilder& folder(const std::string& path, int64_t bytes, int64_t cloud = 0, bool inCloud = false) {
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    s.index[path] = int32_t(s.folders.size());
    s.folders.push_back({s.index.at(parent), name, path, {bytes, cloud, inCloud}});
    return *this;
  }

  SnapshotBuilder& small(const std::string& path, int64_t bytes, int64_t cloud = 0, bool inCloud = false) {
    s.small[GrowthSnapshot::hash(path)] = {bytes, cloud, inCloud};
    return *this;
  }

  // Writes the snapshot into the store as the file of its date and cloud
  // flag; returns the file's path.
  std::string write() const {
    const std::string path =
        GrowthStore::dir(s.root) + "/" + std::to_string(int64_t(s.date)) + (s.cloud ? "-c" : "") + ".snap";
    writeFile(path, *s.encoded());
    return path;
  }

  GrowthSnapshot s;
};

}  // namespace testenv
