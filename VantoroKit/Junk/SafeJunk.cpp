#include "VantoroKit/Junk/SafeJunk.h"

namespace SafeJunk {

std::vector<FileItem> items(const std::vector<JunkCategory>& cats) {
  std::vector<FileItem> out;
  for (const JunkCategory& c : cats) {
    // The Trash is never emptied behind the user's back, even when switched on.
    if (!c.enabled || c.admin || c.name == "Trash") continue;
    for (const FileItem& it : c.items) {
      if (it.selected) out.push_back(it);
    }
  }
  return out;
}

}  // namespace SafeJunk
