// One node of the disk map's size tree: a folder or a file below the scanned
// folder, its allocated bytes, its children largest first and a weak link to
// the folder that holds it. `build` turns the file index of a folder into
// such a tree, down to a fixed depth.
//
// A node owns its children; whoever holds the root keeps the tree alive, and
// a node taken out of the tree lives on only while something else holds it.
// Nodes have no lock: `build` runs on one thread and hands the finished tree
// over; from then on one thread (the model's main thread) reads and changes it.
// Equality is identity. Names are raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileIndex;

class DiskNode {
 public:
  // `url` is kept only for a node made without a parent (the root).
  DiskNode(std::string name, const std::string& url, const std::shared_ptr<DiskNode>& parent);
  DiskNode(const DiskNode&) = delete;
  DiskNode& operator=(const DiskNode&) = delete;

  std::string name;
  int64_t size = 0;                               // allocated bytes, of everything below for a folder
  std::vector<std::shared_ptr<DiskNode>> sorted;  // children, largest first
  std::weak_ptr<DiskNode> parent;                 // empty for the root; kept when taken out of the tree

  // The tree of `root` (as given, also as the root's url) from `index`:
  // folders down to `maxDepth` levels below it and the files the index
  // records one by one directly inside folders above that level; everything
  // else counts only in the size of the folder holding it. `progress` gets
  // the bytes measured so far, about every 0.3 seconds, on a thread of its
  // own (never the caller's); no report comes after `build` returns.
  // Blocks while the index is built or brought up to date.
  static std::shared_ptr<DiskNode> build(const std::string& root, int maxDepth, std::function<void(int64_t)> progress);
  static std::shared_ptr<DiskNode> build(const std::string& root, int maxDepth, std::function<void(int64_t)> progress,
                                         FileIndex& index);

  // The name of a root made for `url`: its last component, "/" for the whole disk.
  static std::string rootName(const std::string& url);

  // The item's location: the root's as given to `build`, else the parent's
  // plus this name. Nothing once this node or a folder above it was
  // detached, or its parent no longer exists: a node whose item went to the
  // Trash never names what later appears at its old path.
  std::optional<std::string> url() const;

  // Takes `child` (that very object) out of `sorted`, keeping the others'
  // order; false when it is not there. Sizes stay as they are.
  bool remove(const std::shared_ptr<DiskNode>& child);

  // Sorts the children of this node and of every node below it, largest first (stable).
  void settle();
  // Sorts this node's own children only, largest first (stable).
  void resort();

  // Marks the node as taken out of the tree (see url()).
  void markDetached() { detached_ = true; }
  bool detached() const { return detached_; }

  bool operator==(const DiskNode& other) const { return this == &other; }

 private:
  std::string rootURL_;  // set on the root only
  bool isRoot_ = false;
  bool detached_ = false;
};
