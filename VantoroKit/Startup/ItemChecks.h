// The tests a startup item is judged by: left behind, new, doubtful, and
// worth a look, which the Startup page marks and the Overview counts.
//
// Stateless; callable from any thread. Whether a program is there is asked
// of the file system at the moment of the call.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "VantoroKit/Startup/BackgroundItems.h"

namespace ItemChecks {

// A job is new while its file is younger than this.
inline constexpr std::chrono::seconds kNewFor{604800};

// A job whose absolute program is gone, or a unit or autostart entry whose
// program the scan found nowhere on the user's PATH (BackgroundItems keeps
// it as a bare name then) and that is not on this process's PATH now; a
// login item whose file is gone.
bool leftBehind(const BackgroundItem& item);
bool leftBehind(const LoginItem& item);
// A systemd unit or autostart entry (not a launchd property list).
bool linuxEntry(const BackgroundItem& item);
// A job whose file was made within kNewFor before `now`.
bool isNew(const BackgroundItem& item, std::chrono::system_clock::time_point now);
bool doubtful(const std::optional<Signature>& signature);
bool worthALook(const BackgroundItem& item, std::chrono::system_clock::time_point now);
bool worthALook(const LoginItem& item);
// How many of the jobs and login items are worth a look at `now`.
int worthALook(const std::vector<BackgroundItem>& items, const std::vector<LoginItem>& login,
               std::chrono::system_clock::time_point now);

}  // namespace ItemChecks
