// What a person reads where the system's own texts name a macOS facility.
//
// Stand-in for the platform's own names. A text that describes what this
// machine has stays word for word; one that names a macOS facility says what
// stands in its place on Linux ("Show in Finder" is "Show in Folder", "your
// Mac" is "your computer"); a facility Linux lacks is not shown at all, and
// callers ask has() before they show or count anything of it. This is the one
// table of those words: pages (through the QML object `Words`) and models
// take them from here. Keys, file names, notification identifiers, history
// sources and stored formats never pass through it.
//
// Stateless apart from the disk's name, read once; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Words {

// The text a person reads for the system's text `text`: a whole text of the
// table when `text` is one, else `text` with each phrase of the table
// replaced where it stands as words (not inside a longer word), a replacement
// capitalised where it begins a sentence. Hand in only the system's own texts,
// never a name or path, which could hold a phrase by chance.
std::string say(std::string_view text);

// The name of the disk of "/" where the system writes "Macintosh HD": the
// root file system's label where it has one, else "Computer". Read once.
const std::string& diskName();
// The same read below `sysRoot` (its proc/self/mountinfo and the device
// manager's run/udev/data), without keeping it; for tests.
std::string diskName(const std::string& sysRoot);

// Facilities of the system's texts that Linux lacks: their rows, tasks,
// notices and controls are not shown and never count as findings. (What
// Linux has in their place is read where it is: Secure Boot and the
// kernel's lockdown for System Integrity Protection, browser policies, added
// certificate authorities and domain enrolment for profiles, Flatpak's
// permission store for the privacy lists, the desktop's search index for
// Spotlight's.)
enum class Facility {
  xprotect,         // the built-in malware check
  gatekeeper,       // the check of apps' developers
  fullDiskAccess,   // the access switch and its notices
  spotlight,        // Spotlight itself (the desktop's search index stands in where installed)
  timeMachine,      // local snapshots and their thinning
  onlineOnlyFiles,  // cloud folders that keep files online-only
};
// False for every facility above on Linux.
bool has(Facility facility);

}  // namespace Words
