#include "VantoroKit/Health/HealthProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/System/BlockDevices.h"
#include "tests/FakeSystemServices.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Health/DiskTree.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixtures = VANTORO_FIXTURES;
// No disk service: nothing listens there.
const std::string kNoBus = "unix:path=/nonexistent/vantoro-test-bus";

nlohmann::json fixture(const std::string& name) {
  return nlohmann::json::parse(testenv::readFile(kFixtures + "/Health/" + name));
}

TEST(NVMeLog, ParseReadsTheLogPage) {
  EXPECT_FALSE(NVMeLog::parse(std::vector<uint8_t>(511, 0)).has_value());
  std::vector<uint8_t> page(512, 0);
  page[0] = 0x04;  // critical warning: reliability degraded
  page[1] = 0x3A;  // composite temperature: ignored
  page[3] = 97;
  page[4] = 10;
  page[5] = 150;
  page[32] = 1;  // data units read: 1
  page[48] = 0x00;
  page[49] = 0x01;  // data units written: 256
  page[56] = 0xFF;  // high half of the 16-byte counter: ignored
  page[128] = 0x10;
  page[129] = 0x27;  // power-on hours 10000
  page[144] = 3;
  page[160] = 2;
  page[168] = 9;  // high half of media errors: ignored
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
  EXPECT_FALSE(laptop->chargerWatts);  // no adapter connected

  auto charging = HealthProbe::battery(kFixtures + "/Monitor/charging");
  ASSERT_TRUE(charging);
  EXPECT_EQ(charging->fullCapacity, 4620);
  EXPECT_EQ(charging->designCapacity, 4500);
  EXPECT_EQ(charging->health, 1.0);
  EXPECT_DOUBLE_EQ(charging->temperature.value_or(0), 30.5);
  EXPECT_EQ(charging->condition, "Good");
  EXPECT_EQ(charging->chargerWatts, 65);  // 20 V, 3.25 A

  EXPECT_FALSE(HealthProbe::battery(kFixtures + "/Monitor/arm-desktop"));
}

// A stand-in for the SMART tool that prints one recorded report and logs its arguments.
std::string smartTool(const testenv::TempDir& dir, const std::string& report) {
  std::string path = dir / "smartctl";
  testenv::writeFile(
      path, "#!/bin/sh\necho \"$@\" >> \"" + (dir / "calls") + "\"\ncat \"" + kFixtures + "/Health/" + report + "\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(HealthProbe, DiskBehindAPartitionWithItsOwnWearLog) {
  testenv::DiskTree tree;
  tree.disk("nvme0n1", "259:0", "Samsung SSD 980 PRO 1TB", 1953525168, false,
            {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}});
  tree.mount("259:2", "ext4", "/dev/nvme0n1p2");
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-nvme-passed.json"), kNoBus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(d->size, 1953525168LL * 512);  // the drive's, not its partition's
  EXPECT_EQ(d->volumeSize, 1000 * 512);
  EXPECT_TRUE(d->solidState);
  EXPECT_EQ(d->smart, "Verified");
  ASSERT_TRUE(d->wear);
  EXPECT_EQ(d->wear->powerOnHours, 5210u);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/nvme0n1\n");
}

// A path's disk is the one of the volume mounted nearest above it: whether
// it spins decides how many files Duplicates reads at once.
TEST(BlockDevices, DiskOfAPathIsTheDiskOfItsMount) {
  testenv::DiskTree tree;
  tree.disk("sda", "8:0", "WDC WD10EZEX-00B", 1000, true, {{"sda1", "8:1"}});
  tree.disk("nvme0n1", "259:0", "Fast", 1000, false, {{"nvme0n1p1", "259:1"}});
  tree.mount("8:1", "ext4", "/dev/sda1");
  tree.mountAt("/srv", "259:1", "ext4", "/dev/nvme0n1p1");
  struct Case {
    const char* path;
    const char* disk;
    bool solidState;
  } cases[] = {{"/", "sda", false},
               {"/home/me/x", "sda", false},
               {"/srv", "nvme0n1", true},
               {"/srv/data files/x", "nvme0n1", true},
               {"/srvx", "sda", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto d = BlockDevices::diskOf(c.path, tree.root());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, c.disk);
    EXPECT_EQ(d->solidState, c.solidState);
  }
  EXPECT_EQ(BlockDevices::startupDisk(tree.root())->name, "sda");
}

TEST(HealthProbe, DiskBelowAMappedDevice) {
  testenv::DiskTree tree;
  tree.disk("sda", "8:0", "WDC WD10EZEX-00B", 1953525168, true, {{"sda1", "8:1"}, {"sda2", "8:2"}});
  tree.mapped("dm-1", "253:1", "sda2");
  tree.mapped("dm-0", "253:0", "dm-1");
  tree.mount("253:0", "ext4", "/dev/mapper/vg-root");
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-sata-failing.json"), kNoBus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "WDC WD10EZEX-00B");
  EXPECT_FALSE(d->solidState);
  EXPECT_EQ(d->smart, "Failing");
  EXPECT_FALSE(d->wear);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/sda\n");
}

TEST(HealthProbe, DiskByNameWhenTheNumberIsAnonymous) {
  testenv::DiskTree tree;
  tree.disk("nvme1n1", "259:4", "", 1000, false, {{"nvme1n1p3", "259:7"}});
  tree.mount("0:31", "btrfs", "/dev/nvme1n1p3");  // a btrfs subvolume
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-permission-denied.json"), kNoBus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "/dev/nvme1n1");  // the drive gives no model, the volume no label
  EXPECT_EQ(d->smart, "Unknown");
  EXPECT_EQ(d->smartDetail, "Reading it needs the disk service (udisks2) or administrator approval.");
  EXPECT_FALSE(d->wear);
}

TEST(HealthProbe, DiskBelowAMappedDeviceMountedByItsAliasWithAnAnonymousNumber) {
  testenv::DiskTree tree;
  tree.disk("nvme0n1", "259:0", "Encrypted Drive", 1000, false, {{"nvme0n1p3", "259:3"}});
  tree.mapped("dm-0", "253:0", "nvme0n1p3");
  tree.alias("mapper/luks-0b7c", "../dm-0");
  tree.mount("0:33", "btrfs", "/dev/mapper/luks-0b7c");  // btrfs on an encrypted partition
  testenv::TempDir tools;
  auto d = HealthProbe::disk(tree.root(), smartTool(tools, "smartctl-nvme-passed.json"), kNoBus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Encrypted Drive");
  EXPECT_TRUE(d->wear);
  EXPECT_EQ(testenv::readFile(tools / "calls"), "--json -H -A /dev/nvme0n1\n");
}

TEST(HealthProbe, NoDiskOrNoTool) {
  testenv::DiskTree overlay;
  overlay.mount("0:45", "overlay", "overlay");
  EXPECT_FALSE(HealthProbe::disk(overlay.root(), "/bin/true", kNoBus));
  EXPECT_FALSE(HealthProbe::disk(VANTORO_FIXTURES "/missing", "/bin/true", kNoBus));

  // The SMART tool is missing: the disk is still read, its status unknown.
  testenv::DiskTree tree;
  tree.disk("nvme0n1", "259:0", "X", 10, false, {{"nvme0n1p1", "259:1"}});
  tree.mount("259:1", "ext4", "/dev/nvme0n1p1");
  auto d = HealthProbe::disk(tree.root(), "/nonexistent/smartctl", kNoBus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->smart, "Unknown");
  EXPECT_EQ(d->smartDetail, "Reading this disk's health needs smartctl (package smartmontools).");
  EXPECT_FALSE(d->wear);
}

// The drive is named by its model, else by the label of the volume "/" lies
// on, else by its device; its size is its own, the volume's beside it only
// where the volume has part of it.
TEST(HealthProbe, TheDriveIsNamedAndSizedByItself) {
  struct Case {
    const char* model;
    const char* label;  // escaped as the device manager writes it; "" for none
    bool partitioned;   // else the file system fills the drive
    const char* name;
    int64_t volumeSize;
  } cases[] = {
      {"Samsung SSD 980 PRO 1TB", "root", true, "Samsung SSD 980 PRO 1TB", 1000 * 512},
      {"", "Debian\\x20root", true, "Debian root", 1000 * 512},
      {"", "", true, "/dev/vda", 1000 * 512},
      {"", "data", false, "data", 0},
      {"", "", false, "/dev/vda", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::DiskTree tree;
    if (c.partitioned) {
      tree.disk("vda", "254:0", c.model, 4000, false, {{"vda1", "254:1"}});
      tree.mount("254:1", "ext4", "/dev/vda1");
      if (*c.label) tree.label("254:1", c.label);
    } else {
      tree.disk("vda", "254:0", c.model, 4000, false, {});
      tree.mount("254:0", "ext4", "/dev/vda");
      if (*c.label) tree.label("254:0", c.label);
    }
    auto d = HealthProbe::disk(tree.root(), "/nonexistent/smartctl", kNoBus);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->size, 4000 * 512);
    EXPECT_EQ(d->volumeSize, c.volumeSize);
  }
}

// One drive behind "/" and a disk service that shows it as `drive` describes.
struct ServedDisk {
  explicit ServedDisk(const testenv::FakeDrive& drive) : udisks(bus.address(), {drive}) {
    tree.disk(drive.block, "259:0", "Served Drive", 1000, false, {{drive.block + "p1", "259:1"}});
    tree.mount("259:1", "ext4", "/dev/" + drive.block + "p1");
  }
  testenv::DiskTree tree;
  testenv::PrivateBus bus;
  testenv::FakeUDisks udisks;
};

TEST(HealthProbe, DiskServiceGivesTheStatusWithoutTheTool) {
  testenv::FakeDrive ata;
  ata.block = "sda";
  testenv::FakeDrive nvme;
  nvme.block = "nvme0n1";
  nvme.kind = testenv::FakeDrive::Kind::nvme;
  nvme.warnings = {"degraded"};
  nvme.powerOnHours = 77;
  nvme.byteAttributes = {{"avail_spare", 100}, {"spare_thresh", 10}, {"percent_used", 2}};
  nvme.countAttributes = {{"total_data_written", 512000}};
  for (const auto& drive : {ata, nvme}) {
    ServedDisk served(drive);
    ASSERT_TRUE(served.udisks.ready());
    testenv::TempDir tools;
    auto d =
        HealthProbe::disk(served.tree.root(), smartTool(tools, "smartctl-sata-failing.json"), served.bus.address());
    ASSERT_TRUE(d);
    EXPECT_FALSE(std::filesystem::exists(tools / "calls")) << drive.block;  // the tool is not needed
    EXPECT_EQ(d->smartDetail, "");
    if (drive.kind == testenv::FakeDrive::Kind::ata) {
      EXPECT_EQ(d->smart, "Verified");
      EXPECT_FALSE(d->wear);
      continue;
    }
    EXPECT_EQ(d->smart, "Failing");  // a critical warning
    ASSERT_TRUE(d->wear);
    EXPECT_EQ(*d->wear, (NVMeLog{4, 100, 10, 2, 0, 512000, 77, 0, 0}));
  }
}

TEST(HealthProbe, AnUnknownStatusSaysWhy) {
  using Kind = testenv::FakeDrive::Kind;
  struct Case {
    Kind kind;
    bool enabled;
    uint64_t updated;
    const char* report;  // the tool's answer; nullptr: no tool installed
    const char* smart;
    const char* detail;
  } cases[] = {
      {Kind::ata, false, 1, "smartctl-permission-denied.json", "Unknown", "SMART is turned off on this disk."},
      {Kind::ata, true, 0, "smartctl-permission-denied.json", "Unknown", "The disk service has not read it yet."},
      // A service that knows the drive but reads no SMART of it (NVMe on Debian 12's), and a tool
      // refused the drive: reading it needs root, so an approval; it is not the disk that is silent.
      {Kind::plain, true, 1, "smartctl-permission-denied.json", "Unknown", "Reading it needs administrator approval."},
      {Kind::plain, true, 1, "smartctl-no-verdict.json", "Unknown", "This disk does not report a SMART status."},
      // An older service without the NVMe interface: the tool still gives status and wear where it may.
      {Kind::plain, true, 1, "smartctl-nvme-passed.json", "Verified", ""},
      // No tool: nothing says the disk reports none, only that reading it needs the tool.
      {Kind::plain, true, 1, nullptr, "Unknown", "Reading this disk's health needs smartctl (package smartmontools)."},
      {Kind::ata, true, 0, nullptr, "Unknown", "The disk service has not read it yet."},
  };
  for (const auto& c : cases) {
    testenv::FakeDrive drive;
    drive.block = "nvme0n1";
    drive.kind = c.kind;
    drive.enabled = c.enabled;
    drive.updated = c.updated;
    ServedDisk served(drive);
    ASSERT_TRUE(served.udisks.ready());
    testenv::TempDir tools;
    const std::string tool = c.report ? smartTool(tools, c.report) : tools / "smartctl";
    auto d = HealthProbe::disk(served.tree.root(), tool, served.bus.address());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->smart, c.smart) << c.detail;
    EXPECT_EQ(d->smartDetail, c.detail);
    EXPECT_EQ(d->wear.has_value(), std::string(c.smart) == "Verified") << c.detail;
  }
}

// Where only root may open the drive, the approved helper's report counts
// as the tool's; without an approval, or without an answer, the row says so.
TEST(HealthProbe, TheHelperReadsWhatOnlyRootMay) {
  testenv::FakeDrive drive;
  drive.block = "nvme0n1";
  drive.kind = testenv::FakeDrive::Kind::plain;  // a disk service without NVMe support
  ServedDisk served(drive);
  ASSERT_TRUE(served.udisks.ready());
  testenv::TempDir tools;
  const std::string denied = smartTool(tools, "smartctl-permission-denied.json");
  std::vector<std::string> asked;
  auto helper = [&](std::optional<std::string> answer) {
    return HealthProbe::PrivilegedReading([&asked, answer](const std::string& name) {
      asked.push_back(name);
      return answer;
    });
  };
  auto d = HealthProbe::disk(served.tree.root(), denied, served.bus.address(),
                             helper(testenv::readFile(kFixtures + "/Health/smartctl-nvme-passed.json")));
  ASSERT_TRUE(d);
  EXPECT_EQ(asked, std::vector<std::string>{"nvme0n1"});
  EXPECT_EQ(d->smart, "Verified");
  EXPECT_EQ(d->smartDetail, "");
  ASSERT_TRUE(d->wear);
  EXPECT_EQ(d->wear->powerOnHours, 5210u);

  for (const auto& answer :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(testenv::readFile(kFixtures + "/Health/smartctl-permission-denied.json"))}) {
    d = HealthProbe::disk(served.tree.root(), denied, served.bus.address(), helper(answer));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->smart, "Unknown");
    EXPECT_EQ(d->smartDetail, "The privileged helper did not read it.");
  }
  d = HealthProbe::disk(served.tree.root(), denied, served.bus.address(), nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->smartDetail, "Reading it needs administrator approval.");
  EXPECT_FALSE(d->wear);

  // A tool that reads the drive itself needs no helper.
  asked.clear();
  d = HealthProbe::disk(served.tree.root(), smartTool(tools, "smartctl-nvme-passed.json"), served.bus.address(),
                        helper(std::nullopt));
  ASSERT_TRUE(d);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(d->smart, "Verified");
}

}  // namespace
