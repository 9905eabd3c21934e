// Test helper: a /proc and /sys tree whose "/" lies on a named block device.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestEnv.h"

namespace testenv {

// A /proc and /sys tree whose "/" lies on the named device, built with the
// kernel's relative links.
class DiskTree {
 public:
  DiskTree() { std::filesystem::create_directories(dir_ / "sys/class/block"); }
  const std::string& root() const { return dir_.path(); }

  void mount(const std::string& majorMinor, const std::string& fstype, const std::string& source) {
    testenv::writeFile(dir_ / "proc/self/mountinfo",
                       "21 1 0:20 / /proc rw - proc proc rw\n"
                       "25 1 " +
                           majorMinor + " / / rw,relatime shared:1 - " + fstype + " " + source + " rw\n");
  }
  // Another volume mounted at `point`, after the ones before.
  void mountAt(const std::string& point, const std::string& majorMinor, const std::string& fstype,
               const std::string& source) {
    const std::string table = testenv::readFile(dir_ / "proc/self/mountinfo");
    testenv::writeFile(dir_ / "proc/self/mountinfo", table + "30 25 " + majorMinor + " / " + point +
                                                         " rw,relatime shared:2 - " + fstype + " " + source + " rw\n");
  }
  // A whole disk with its attributes, and its partitions.
  void disk(const std::string& name, const std::string& number, const std::string& model, int64_t sectors,
            bool rotational, const std::vector<std::pair<std::string, std::string>>& partitions) {
    std::string d = "sys/devices/pci0000:00/block/" + name;
    testenv::writeFile(dir_ / (d + "/device/model"), model + "   \n");
    testenv::writeFile(dir_ / (d + "/size"), std::to_string(sectors) + "\n");
    testenv::writeFile(dir_ / (d + "/queue/rotational"), rotational ? "1\n" : "0\n");
    testenv::writeFile(dir_ / (d + "/dev"), number + "\n");
    link("../../devices/pci0000:00/block/" + name, "sys/class/block/" + name);
    link("../../devices/pci0000:00/block/" + name, "sys/dev/block/" + number);
    for (const auto& [part, partNumber] : partitions) {
      testenv::writeFile(dir_ / (d + "/" + part + "/partition"), "1\n");
      testenv::writeFile(dir_ / (d + "/" + part + "/size"), "1000\n");
      testenv::writeFile(dir_ / (d + "/" + part + "/dev"), partNumber + "\n");
      link("../../devices/pci0000:00/block/" + name + "/" + part, "sys/class/block/" + part);
      link("../../devices/pci0000:00/block/" + name + "/" + part, "sys/dev/block/" + partNumber);
    }
  }
  // A mapped device (LVM, encryption) on top of `below`.
  void mapped(const std::string& name, const std::string& number, const std::string& below) {
    std::string d = "sys/devices/virtual/block/" + name;
    testenv::writeFile(dir_ / (d + "/size"), "1000\n");
    testenv::writeFile(dir_ / (d + "/dev"), number + "\n");
    std::filesystem::create_directories(dir_ / (d + "/slaves"));
    link("../../../../../class/block/" + below, d + "/slaves/" + below);
    link("../../devices/virtual/block/" + name, "sys/class/block/" + name);
    link("../../devices/virtual/block/" + name, "sys/dev/block/" + number);
  }

  // The device manager's record of block device `number`, naming its file
  // system's label as the record escapes it ("My\\x20Disk").
  void label(const std::string& number, const std::string& escaped) {
    testenv::writeFile(dir_ / ("run/udev/data/b" + number),
                       "S:disk/by-label/" + escaped + "\nE:ID_FS_LABEL_ENC=" + escaped + "\nE:ID_FS_TYPE=ext4\n");
  }

  // A link in /dev, such as the mapper's alias of a mapped device.
  void alias(const std::string& at, const std::string& target) {
    link(target, "dev/" + at);
    testenv::writeFile((std::filesystem::path(dir_.path()) / "dev" / at).parent_path() / target,
                       "");  // the device node
  }

 private:
  void link(const std::string& target, const std::string& at) {
    std::filesystem::create_directories((std::filesystem::path(dir_.path()) / at).parent_path());
    std::filesystem::create_symlink(target, dir_ / at);
  }
  testenv::TempDir dir_;
};

}  // namespace testenv
