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
#include <vector>

namespace Volumes {

struct Figures {
  int64_t total = 0;      // capacity in bytes
  int64_t available = 0;  // bytes an unprivileged user can still write
};

// Figures of the volume holding `path`; nothing when statvfs fails.
std::optional<Figures> figures(const std::string& path);

// Mount points in the order of the mount table (duplicates kept once), read
// from `mountinfo` (injectable for tests); empty when it cannot be read.
std::vector<std::string> mountPoints(const std::string& mountinfo = "/proc/self/mountinfo");

}  // namespace Volumes
