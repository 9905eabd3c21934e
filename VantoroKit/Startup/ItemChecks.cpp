#include "VantoroKit/Startup/ItemChecks.h"

#include <algorithm>
#include <string_view>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Files/Files.h"

namespace ItemChecks {

bool leftBehind(const BackgroundItem& item) {
  if (!item.program || item.program->empty() || item.programUnknown) return false;
  // Only "no such file" leaves a job behind: an unreadable program, or one
  // on a drive not plugged in, may be there. Asked while drawing: the
  // machine's own root and mount table, nothing read from the environment.
  static const Places::Roots machine;
  if ((*item.program)[0] == '/')
    return InstalledSoftware::fileAt(*item.program, machine) == InstalledSoftware::Presence::missing;
  // The scan placed a unit's or entry's program wherever the user's PATH
  // finds it; a bare name is one it found nowhere, unless installed since.
  // launchd's own search is not ours to judge.
  return linuxEntry(item) && !Files::findExecutable(*item.program, Files::searchPath());
}

bool linuxEntry(const BackgroundItem& item) {
  for (std::string_view kind : {".service", ".timer", ".desktop"})
    if (std::string_view(item.plist).ends_with(kind)) return true;
  return false;
}

bool leftBehind(const LoginItem& item) { return item.url && Files::absent(*item.url); }

bool isNew(const BackgroundItem& item, std::chrono::system_clock::time_point now) {
  return item.added && *item.added > now - kNewFor;
}

bool doubtful(const std::optional<Signature>& signature) { return signature && signature->doubtful(); }

bool worthALook(const BackgroundItem& item, std::chrono::system_clock::time_point now) {
  return leftBehind(item) || isNew(item, now) || doubtful(item.signature);
}

bool worthALook(const LoginItem& item) { return leftBehind(item) || doubtful(item.signature); }

int worthALook(const std::vector<BackgroundItem>& items, const std::vector<LoginItem>& login,
               std::chrono::system_clock::time_point now) {
  auto jobs = std::count_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return worthALook(i, now); });
  auto logins = std::count_if(login.begin(), login.end(), [](const LoginItem& i) { return worthALook(i); });
  return static_cast<int>(jobs + logins);
}

}  // namespace ItemChecks
