// The physical disk behind the startup volume.
//
// Stand-in for the disk tool's answer for "/" followed to its whole disk: the
// mount table gives the device of "/", and sysfs leads from a partition to
// its disk and from a mapped device (LVM, encryption) to the disk below it.
// Read below `root`. A root on a file system without a block device (an
// overlay in a container, a network mount) has no startup disk.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace BlockDevices {

struct Disk {
  std::string name;         // kernel name of the whole disk: "nvme0n1", "sda"
  std::string node;         // "/dev/nvme0n1"
  std::string model;        // the drive's model text, trimmed; may be empty
  int64_t size = 0;         // bytes
  bool solidState = false;  // not rotational
  bool nvme = false;
  // The volume mounted there: the bytes of its own block device (a
  // partition, a mapped device), equal to `size` when it fills the drive;
  // and its file system's label from the device manager's record, may be empty.
  int64_t volumeSize = 0;
  std::string volumeLabel;
};

std::optional<Disk> startupDisk(const std::string& root = "/");

// The file system label the device manager recorded for the block device
// "major:minor" (root/run/udev/data/b<major:minor>, its escapes undone);
// empty without a record or a label.
std::string fsLabel(const std::string& majorMinor, const std::string& root = "/");

// The same for the volume that holds the absolute path `path` (the mount of
// the longest mount point above it). std::nullopt when that volume has no
// block device.
std::optional<Disk> diskOf(const std::string& path, const std::string& root = "/");

// Whether the startup volume lies on a dm-crypt mapping ("dm/uuid" beginning
// "CRYPT-"), directly or below other mapped layers (LVM on LUKS), following
// the same way down as startupDisk(). std::nullopt when "/" has no block
// device.
std::optional<bool> rootEncrypted(const std::string& root = "/");

// The same for the volume that holds the absolute path `path` (the mount of
// the longest mount point above it): a home on its own encrypted volume.
// std::nullopt when that volume has no block device.
std::optional<bool> encrypted(const std::string& path, const std::string& root = "/");

}  // namespace BlockDevices
