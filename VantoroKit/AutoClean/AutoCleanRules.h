// Rules of the clean that runs without asking. Stateless; callable from any thread.
#pragma once

#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

namespace AutoCleanRules {

// The safe junk of a scan: the ticked items of the categories that are
// switched on, need no helper and are not the "Trash", in category order and
// then item order. Items come back unchanged. Pure: touches no file.
std::vector<FileItem> defaultJunk(const std::vector<JunkCategory>& cats);

}  // namespace AutoCleanRules
