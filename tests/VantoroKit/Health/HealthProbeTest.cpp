#include "VantoroKit/Health/HealthProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixtures = VANTORO_FIXTURES;

nlohmann::json fixture(const std::string& name) {
  return nlohmann::json::parse(testenv::readFile(kFixtures + "/Health/" + name));
}

TEST(NVMeLog, ParseReadsTheLogPage) {
  EXPECT_FALSE(NVMeLog::parse(std::vector<uint8_t>(511, 0)).has_value());
  std::vector<uint8_t> page(512, 0);
  page[0] = 0x04;   // critical warning: reliability degraded
  page[1] = 0x3A;   // composite temperature: ignored
  page[3] = 97;
  page[4] = 10;
  page[5] = 150;
  page[32] = 1;     // data units read: 1
  page[48] = 0x00;
  page[49] = 0x01;  // data units written: 256
  page[56] = 0xFF;  // high half of the 16-byte counter: ignored
  page[128] = 0x10;
  page[129] = 0x27; // power-on hours 10000
  page[144] = 3;
  page[160] = 2;
  page[168] = 9;    // high half of media errors: ignored
  auto log = NVMeLog::parse(page);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->criticalWarning, 4);
  EXPECT_EQ(log->spare, 97);
  EXPECT_EQ(log->spareThreshold, 10);
  EXPECT_EQ(log->percentUsed, 150);
  EXPECT_EQ(log->bytesRead, 512000.0);
  EXPECT_EQ(log->bytesWritten, 256 * 512000.0);
  EXPECT_EQ(log->powerOnHours, 10000u);
  EXPECT_EQ(log->unsafeShutdowns, 3u);
  EXPECT_EQ(log->mediaErrors, 2u);
}

TEST(NVMeLog, FromSmartctlReports) {
  auto passed = NVMeLog::fromSmartctl(fixture("smartctl-nvme-passed.json"));
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, (NVMeLog{0, 100, 10, 3, 31415926.0 * 512000, 27182818.0 * 512000, 5210, 97, 0}));
  auto worn = NVMeLog::fromSmartctl(fixture("smartctl-nvme-worn.json"));
  ASSERT_TRUE(worn);
  EXPECT_EQ(worn->percentUsed, 112);
  EXPECT_EQ(worn->bytesRead, 512000.0);
  EXPECT_EQ(worn->bytesWritten, 18446744073709551615.0 * 512000);
  EXPECT_EQ(worn->mediaErrors, 1u);
  EXPECT_FALSE(NVMeLog::fromSmartctl(fixture("smartctl-sata-failing.json")));
  EXPECT_FALSE(NVMeLog::fromSmartctl(nlohmann::json::parse("[1]")));
}

TEST(HealthProbe, SmartStatusText) {
  EXPECT_EQ(HealthProbe::smartStatus(fixture("smartctl-nvme-passed.json")), "Verified");
  EXPECT_EQ(HealthProbe::smartStatus(fixture("smartctl-sata-failing.json")), "Failing");
  EXPECT_EQ(HealthProbe::smartStatus(fixture("smartctl-permission-denied.json")), "Unknown");
  EXPECT_EQ(HealthProbe::smartStatus(nlohmann::json::parse("null")), "Unknown");
}

TEST(HealthProbe, BatteryDetailsFromFixtures) {
  auto laptop = HealthProbe::battery(kFixtures + "/Monitor/laptop");
  ASSERT_TRUE(laptop);
  EXPECT_EQ(laptop->percent, 81);
  EXPECT_EQ(laptop->cycles, 312);
  EXPECT_EQ(laptop->fullCapacity, 2930);    // 45.12 Wh at 15.4 V
  EXPECT_EQ(laptop->designCapacity, 3701);  // 57 Wh at 15.4 V
  EXPECT_FALSE(laptop->temperature);
  EXPECT_FALSE(laptop->condition);
  EXPECT_FALSE(laptop->chargerWatts);       // no adapter connected

  auto charging = HealthProbe::battery(kFixtures + "/Monitor/charging");
  ASSERT_TRUE(charging);
  EXPECT_EQ(charging->fullCapacity, 4620);
  EXPECT_EQ(charging->designCapacity, 4500);
  EXPECT_EQ(charging->health, 1.0);
  EXPECT_DOUBLE_EQ(charging->temperature.value_or(0), 30.5);
  EXPECT_EQ(charging->condition, "Good");
  EXPECT_EQ(charging->chargerWatts, 65);    // 20 V, 3.25 A

  EXPECT_FALSE(HealthProbe::battery(kFixtures + "/Monitor/arm-desktop"));
}

// A /proc and /sys tree whose "/" lies on the named device, built with the
// kernel's relative links.
class DiskTree {
 public:
  DiskTree() { fs::create_directories(dir_ / "sys/class/block"); }
  const std::string& root() const { return dir_.path(); }

  void mount(const std::string& majorMinor, const std::string& fstype, const std::string& source) {
    testenv::writeFile(dir_ / "proc/self/mountinfo",
                       "21 1 0:20 / /proc rw - proc proc rw\n"
                       "25 1 " + majorMinor + " / / rw,relatime shared:1 - " + fstype + " " + source + " rw\n");
  }
  // A whole disk with its attributes, and its partitions.
  void disk(const std::string& name, const std::string& number, const std::string& model, int64_t sectors,
            bool rotational, const std::vector<std::pair<std::string, std::string>>& partitions) {
    std::string d = "sys/devices/pci0000:00/block/" + name;
    testenv::writeFile(dir_ / (d + "/device/model"), model + "   \n");
    testenv::writeFile(dir_ / (d + "/size"), std::to_string(sectors) + "\n");
    testenv::writeFile(dir_ / (d + "/queue/rotational"), rotational ? "1\n" : "0\n");
    link("../../devices/pci0000:00/block/" + name, "sys/class/block/" + name);
    link("../../devices/pci0000:00/block/" + name, "sys/dev/block/" + number);
    for (const auto& [part, partNumber] : partitions) {
      testenv::writeFile(dir_ / (d + "/" + part + "/partition"), "1\n");
      testenv::writeFile(dir_ / (d + "/" + part + "/size"), "1000\n");
      link("../../devices/pci0000:00/block/" + name + "/" + part, "sys/class/block/" + part);
      link("../../devices/pci0000:00/block/" + name + "/" + part, "sys/dev/block/" + partNumber);
    }
  }
  // A mapped device (LVM, encryption) on top of `below`.
  void mapped(const std::string& name, const std::string& number, const std::string& below) {
    std::string d = "sys/devices/virtual/block/" + name;
    testenv::writeFile(dir_ / (d + "/size"), "1000\n");
    fs::create_directories(dir_ / (d + "/slaves"));
    link("../../../../../class/block/" + below, d + "/slaves/" + below);
    link("../../devices/virtual/block/" + name, "sys/class/block/" + name);
    link("../../devices/virtual/block/" + name, "sys/dev/block/" + number);
  }

  // A link in /dev, such as the mapper's alias of a mapped device.
  void alias(const std::string& at, const std::string& target) {
    link(target, "dev/" + at);
    testenv::writeFile((fs::path(dir_.path()) / "dev" / at).parent_path() / target, "");  // the device node
  }

 private:
  void link(const std::string& target, const std::string& at) {
    fs::create_directories((fs::path(dir_.path()) / at).parent_path());
    fs::create_symlink(target, dir_ / at);
  }
  testenv::TempDir dir_;
};

// A stand-in for the SMART tool that prints one recorded report and logs its arguments.
std::string smartTool(const testenv::TempDir& dir, const std::string& report) {
  std::string path = dir / "smartctl";
  testenv::writeFile(path, "#!/bin/sh\necho \"$@\" >> \"" + (dir / "calls") + "\"\ncat \"" + kFixtures +
                               "/Health/" + report + "\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(HealthProbe, DiskBehindAPartitionWithItsOwnWearLog) {
  DiskTree tree;
  tree.disk("nvme0n1", "259:0", "Samsung SSD 980 PRO 1TB", 1953525168, false, {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}});
  tree.mount("259:2", "ext4", "/dev/nvme0n1p2");
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-nvme-passed.json"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(d->size, 1953525168LL * 512);
  EXPECT_TRUE(d->solidState);
  EXPECT_EQ(d->smart, "Verified");
  ASSERT_TRUE(d->wear);
  EXPECT_EQ(d->wear->powerOnHours, 5210u);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/nvme0n1\n");
}

TEST(HealthProbe, DiskBelowAMappedDevice) {
  DiskTree tree;
  tree.disk("sda", "8:0", "WDC WD10EZEX-00B", 1953525168, true, {{"sda1", "8:1"}, {"sda2", "8:2"}});
  tree.mapped("dm-1", "253:1", "sda2");
  tree.mapped("dm-0", "253:0", "dm-1");
  tree.mount("253:0", "ext4", "/dev/mapper/vg-root");
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-sata-failing.json"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "WDC WD10EZEX-00B");
  EXPECT_FALSE(d->solidState);
  EXPECT_EQ(d->smart, "Failing");
  EXPECT_FALSE(d->wear);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/sda\n");
}

TEST(HealthProbe, DiskByNameWhenTheNumberIsAnonymous) {
  DiskTree tree;
  tree.disk("nvme1n1", "259:4", "", 1000, false, {{"nvme1n1p3", "259:7"}});
  tree.mount("0:31", "btrfs", "/dev/nvme1n1p3");  // a btrfs subvolume
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-permission-denied.json"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Startup disk");  // the drive gives no model
  EXPECT_EQ(d->smart, "Unknown");
  EXPECT_FALSE(d->wear);
}

TEST(HealthProbe, DiskBelowAMappedDeviceMountedByItsAliasWithAnAnonymousNumber) {
  DiskTree tree;
  tree.disk("nvme0n1", "259:0", "Encrypted Drive", 1000, false, {{"nvme0n1p3", "259:3"}});
  tree.mapped("dm-0", "253:0", "nvme0n1p3");
  tree.alias("mapper/luks-0b7c", "../dm-0");
  tree.mount("0:33", "btrfs", "/dev/mapper/luks-0b7c");  // btrfs on an encrypted partition
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-nvme-passed.json"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Encrypted Drive");
  EXPECT_TRUE(d->wear);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/nvme0n1\n");
}

TEST(HealthProbe, NoDiskOrNoTool) {
  DiskTree overlay;
  overlay.mount("0:45", "overlay", "overlay");
  EXPECT_FALSE(HealthProbe::disk(overlay.root(), "/bin/true"));
  EXPECT_FALSE(HealthProbe::disk(VANTORO_FIXTURES "/missing", "/bin/true"));

  // The SMART tool is missing: the disk is still read, its status unknown.
  DiskTree tree;
  tree.disk("nvme0n1", "259:0", "X", 10, false, {{"nvme0n1p1", "259:1"}});
  tree.mount("259:1", "ext4", "/dev/nvme0n1p1");
  auto d = HealthProbe::disk(tree.root(), "/nonexistent/smartctl");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->smart, "Unknown");
  EXPECT_FALSE(d->wear);
}

}  // namespace
