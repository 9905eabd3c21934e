// Screenshot helper: fills $HOME with the junk fixture and cleans its safe
// junk to the Trash the way the one-click clean does, so the history window
// has a session to show; then puts the largest item back and empties the
// second largest from the Trash, so every state of a row shows.
#include <cstdio>
#include <filesystem>

#include "Platform/Files/Paths.h"
#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "tests/VantoroKit/Junk/JunkHome.h"

int main() {
  junkhome::build(Paths::home());
  std::vector<FileItem> junk = SafeJunk::items(JunkScanner::scan());
  FS::TrashResult moved = FS::trash(junk);
  History& history = History::shared();
  auto sessions = history.sessions();
  if (sessions.empty() || sessions[0].items.size() < 2) return 1;
  const auto& items = sessions[0].items;
  try {
    history.restore(items[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restore: %s\n", e.what());
    return 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(*items[1].trashed, ec);
  Trash::forgetRecord(*items[1].trashed);
  history.flush();
  std::printf("cleaned %zu items, %lld bytes\n", junk.size(), static_cast<long long>(moved.freed));
  return 0;
}
