/*
 * Hooks the growth history to the file index, leaving the store's hourly and minimum-size limits
 * in force by passing false for `force`.
 */
#include "VantoroKit/Growth/GrowthTracking.h"

#include <chrono>

#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Growth/GrowthStore.h"

namespace GrowthTracking {

void install() {
  FileIndex::setOnTree([](const IndexTree& tree, bool includeCloud) {
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    GrowthStore::record(tree, includeCloud, false, now);
  });
}

}  // namespace GrowthTracking
