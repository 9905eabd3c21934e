// A stable identifier of the file system that holds a path: the stand-in for
// the volume UUID that the platform's file-system event service gives for a
// device number. It ties cache files to one volume, so a reformatted or
// replaced volume invalidates them.
//
// The file system's UUID where one can be read (the /dev/disk/by-uuid links,
// else a probe of the block device through libblkid, which needs read access
// to it); otherwise one built from the file-system id (statfs) and the mount
// source and type. Always "8-4-4-4-12" upper-case hexadecimal; an identifier
// of another shape (a FAT serial number) is folded into that form.
// Stateless; callable from any thread.
#pragma once

#include <optional>
#include <string>

namespace VolumeId {

// Nothing when `path` cannot be examined. `sysRoot` is prefixed to
// /proc/self/mountinfo and /dev/disk/by-uuid (tests pass a fixture folder; the
// block device is then not probed).
std::optional<std::string> of(const std::string& path, const std::string& sysRoot = "");

}  // namespace VolumeId
