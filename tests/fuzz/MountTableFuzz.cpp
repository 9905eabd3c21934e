// libFuzzer target: the readers of the mount table (Volumes::mountPoints,
// VolumeId::of, BlockDevices::diskOf and Words::diskName over a fixture root
// holding the input as its proc/self/mountinfo), of where drives are mounted
// when they are there (Volumes::parseFstab, parseUnitWhere and knownPoints,
// the same bytes as the root's fstab and a unit) and of a device's udev
// record (BlockDevices::fsLabel, the same bytes as the record), on any bytes.
// Reading ends without a crash or an out-of-bounds read; every mount point
// read is a name (an absolute path, for fstab's and the units'), the disk
// always has one, and a label never ends in a space.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Files/VolumeId.h"
#include "Platform/Files/Volumes.h"
#include "Platform/System/BlockDevices.h"
#include "Platform/Text/Words.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string table = fuzzfiles::write("root/proc/self/mountinfo", data, size);
  for (const std::string& point : Volumes::mountPoints(table)) check(!point.empty());
  const std::string root = fuzzfiles::folder() + "/root";
  VolumeId::of(fuzzfiles::folder(), root);
  BlockDevices::diskOf(fuzzfiles::folder(), root);
  check(!Words::diskName(root).empty());
  // The same bytes as an fstab and as a mount unit: every point read is an absolute path.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& point : Volumes::parseFstab(text)) check(!point.empty() && point.front() == '/');
  if (auto where = Volumes::parseUnitWhere(text)) check(!where->empty() && where->front() == '/');
  fuzzfiles::write("root/etc/fstab", data, size);
  fuzzfiles::write("root/etc/systemd/system/x.automount", data, size);
  for (const std::string& point : Volumes::knownPoints(root)) check(!point.empty() && point.front() == '/');
  fuzzfiles::write("root/run/udev/data/b8:1", data, size);
  const std::string label = BlockDevices::fsLabel("8:1", root);
  check(label.empty() || !std::isspace(static_cast<unsigned char>(label.back())));
  return 0;
}
