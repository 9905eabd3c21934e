// Volume figures and the mount table: stand-ins for the volume resource
// values and the list of mounted volumes.
//
// Figures come from statvfs: Linux has no separate "capacity for important
// usage" (purgeable space), so both available figures are the space an
// unprivileged user may still fill. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Volumes {

struct Figures {
  int64_t total = 0;      // capacity in bytes
  int64_t available = 0;  // bytes an unprivileged user can still write
};

// Figures of the volume holding `path`; nothing when statvfs fails.
std::optional<Figures> figures(const std::string& path);

// One line of the mount table (/proc/self/mountinfo), its paths unescaped.
struct Mount {
  std::string device;  // "major:minor"; major 0 for a file system of no block device
  std::string root;    // the folder of the file system that is mounted
  std::string point;   // where it is mounted
  std::string type;    // file system type ("ext4", "fuse.sshfs")
  std::string source;  // what is mounted ("/dev/sda2", "server:/share")
};

// The mounts of the table's text in its order, where a later mount on a
// point hides the earlier ones; a line that is no mount is passed over.
std::vector<Mount> parseMounts(std::string_view table);
// The mounts of the table at `mountinfo` (a test's copy, or "" + a system
// root's); empty when it is no regular file or cannot be read.
std::vector<Mount> mounts(const std::string& mountinfo = "/proc/self/mountinfo");

// A path of the table as the C library's getmntent gives it: "\040" is a
// space, "\011" a tab, "\012" a line feed, "\134" and "\\" a backslash; every
// other byte stands for itself.
std::string unescape(std::string_view field);

// Mount points in the order of the mount table (duplicates kept once), read
// from `mountinfo` (injectable for tests); empty when it cannot be read.
std::vector<std::string> mountPoints(const std::string& mountinfo = "/proc/self/mountinfo");

// ---- where drives are mounted when they are there ----

// The mount points of an fstab's text: the second field of each entry
// (octal escapes undone), in order; swap, "none" and anything not an
// absolute path passed over, as are comments and lines of fewer fields.
std::vector<std::string> parseFstab(std::string_view text);

// The "Where=" of a systemd mount or automount unit's text, in its [Mount]
// or [Automount] section; nothing when it names no absolute path.
std::optional<std::string> parseUnitWhere(std::string_view text);

// The mount points the system knows whether or not anything is mounted
// there now: those of `root`/etc/fstab, and of the mount and automount units
// in `root`/etc/systemd/system, /run/systemd/system, /usr/lib/systemd/system
// and /lib/systemd/system (system paths, as the system names them). Each
// file read only when regular, without blocking and at most 256 KiB; at
// most 4,000 units. `root` stands for "/" (a test's fixture).
std::vector<std::string> knownPoints(const std::string& root = "/");

}  // namespace Volumes
