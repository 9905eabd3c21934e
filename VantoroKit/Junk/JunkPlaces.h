// Listing and measuring helpers shared by the junk scanner's builders.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace JunkScanner::places {

struct Child {
  std::string name;
  std::string path;       // parent path, "/" and name
  uint32_t type = 0;      // as DirEntry: 1 file, 2 folder, 5 symbolic link
  int64_t allocated = 0;  // allocated bytes of a regular file
};

// The direct children of a folder, hidden ones included, in listing order;
// empty when the folder cannot be listed. Links in `dir` itself are followed.
std::vector<Child> children(const std::string& dir);

// Allocated size of a listed child: a folder's whole tree, a file's own
// allocation, a link as the link itself (never its target).
int64_t measure(const Child& child);

// measure() of every child, in order, with one pool of workers walking all
// their trees at once (a cache folder holds hundreds of small trees).
std::vector<int64_t> measureAll(const std::vector<Child>& children);

// The items of rows of named places or kind rules, in order: each measured
// (all with one pool of workers), ticked when proved, the row for the rest of
// a folder's parts with its own size, unticked and labelled with how many it
// stands for (restLabel). One item per row, in order: the caller drops those
// of 0 bytes or less. `labels` are the rows' labels, "" for none.
std::vector<FileItem> partItems(const std::vector<JunkKinds::Part>& parts, const std::vector<std::string>& labels);

// The same for a path that was not listed: a link is measured as the link.
int64_t measure(const std::string& path);

// `dir` + "/" + `rel`.
std::string join(const std::string& dir, const std::string& rel);

// Largest first; items of equal size keep their order.
void sortBySize(std::vector<FileItem>& items);

// A ticked, unlabelled item.
FileItem item(const std::string& path, int64_t size, bool selected = true);

// The label of a row that stands for the rest of a folder's parts: `label`
// (or none) and how many more parts it holds.
std::string restLabel(const std::string& label, size_t more);

}  // namespace JunkScanner::places
