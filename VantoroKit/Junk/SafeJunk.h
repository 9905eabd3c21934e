// The safe junk of a scan: what may be removed without asking, by Auto Clean,
// the agent's estimate and the page's "safe" figure alike.
// Stateless; callable from any thread. Touches no file.
#pragma once

#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

namespace SafeJunk {

// The ticked items of the categories that are switched on, need no helper
// and are not the "Trash", in category order and then item order. Items come
// back unchanged.
std::vector<FileItem> items(const std::vector<JunkCategory>& cats);

}  // namespace SafeJunk
