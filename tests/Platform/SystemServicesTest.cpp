// The readers of the disk service, the login manager's locks, the journal and
// the charge history, each against a fake or a fixture and without one.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "Platform/System/ChargeHistory.h"
#include "Platform/System/DiskService.h"
#include "Platform/System/Journal.h"
#include "Platform/System/SleepInhibitors.h"
#include "Platform/System/Users.h"
#include "tests/FakeSystemServices.h"
#include "tests/TestEnv.h"

namespace {

using State = DiskService::Smart::State;
using testenv::FakeDrive;

const std::string kFixtures = VANTORO_FIXTURES;

FakeDrive ata(const std::string& block) {
  FakeDrive d;
  d.block = block;
  return d;
}

TEST(DiskService, ReadsEachKindOfDrive) {
  testenv::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  std::vector<FakeDrive> drives;
  drives.push_back(ata("sda"));
  drives.push_back(ata("sdb"));
  drives.back().failing = true;
  drives.push_back(ata("sdc"));
  drives.back().enabled = false;
  drives.push_back(ata("sdd"));
  drives.back().supported = false;
  drives.push_back(ata("sde"));
  drives.back().updated = 0;
  drives.push_back(ata("vda"));
  drives.back().kind = FakeDrive::Kind::plain;  // a virtual disk: no SMART at all
  FakeDrive nvme;
  nvme.block = "nvme0n1";
  nvme.kind = FakeDrive::Kind::nvme;
  nvme.powerOnHours = 5210;
  nvme.byteAttributes = {{"avail_spare", 97}, {"spare_thresh", 10}, {"percent_used", 3}};
  nvme.countAttributes = {{"total_data_read", 1'000'000'000},
                          {"total_data_written", 512000},
                          {"unsafe_shutdowns", 12},
                          {"media_errors", 0},
                          {"power_cycles", 900}};
  drives.push_back(nvme);
  nvme.block = "nvme1n1";
  nvme.warnings = {"spare", "readonly"};
  nvme.attributesFail = true;
  drives.push_back(nvme);
  testenv::FakeUDisks service(bus.address(), drives);
  ASSERT_TRUE(service.ready());

  struct Case {
    std::string block;
    State state;
    bool failing;
  } cases[] = {
      {"sda", State::read, false},         {"sdb", State::read, true},
      {"sdc", State::disabled, false},     {"sdd", State::unsupported, false},
      {"sde", State::notRead, false},      {"vda", State::unsupported, false},
      {"nvme0n1", State::read, false},     {"nvme1n1", State::read, true},
      {"sdz", State::unknownDrive, false},  // not a device the service knows
  };
  for (const auto& c : cases) {
    auto s = DiskService::smart(c.block, bus.address());
    EXPECT_EQ(s.state, c.state) << c.block;
    EXPECT_EQ(s.failing, c.failing) << c.block;
    EXPECT_EQ(s.nvme.has_value(), c.block == "nvme0n1") << c.block;
  }
  auto log = DiskService::smart("nvme0n1", bus.address()).nvme;
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, (DiskService::NVMeHealth{0, 97, 10, 3, 1'000'000'000, 512000, 5210, 12, 0}));
}

TEST(DiskService, WithoutTheServiceNothingIsRead) {
  testenv::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  EXPECT_EQ(DiskService::smart("sda", bus.address()).state, State::unreachable);      // a bus without it
  EXPECT_EQ(DiskService::smart("sda", bus.deadAddress()).state, State::unreachable);  // no bus at all
}

TEST(DiskService, ObjectPathsEscapeTheName) {
  EXPECT_EQ(DiskService::blockObjectPath("nvme0n1"), "/org/freedesktop/UDisks2/block_devices/nvme0n1");
  EXPECT_EQ(DiskService::blockObjectPath("dm-0"), "/org/freedesktop/UDisks2/block_devices/dm_2d0");
  EXPECT_EQ(DiskService::blockObjectPath("a_b.c"), "/org/freedesktop/UDisks2/block_devices/a_5fb_2ec");
}

TEST(SleepInhibitors, ListsTheLocksWithTheirHoldersStart) {
  testenv::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  // A pid that is certainly unused: a child that has been reaped.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  testenv::FakeLogind logind(
      bus.address(), {
                         {"sleep", "Backup Tool", "Copying files", "block", 1000, static_cast<uint32_t>(getpid())},
                         {"sleep:handle-lid-switch", "Gone", "", "delay", 1000, static_cast<uint32_t>(gone)},
                     });
  ASSERT_TRUE(logind.ready());
  auto list = SleepInhibitors::list(bus.address());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].what, "sleep");
  EXPECT_EQ(list[0].who, "Backup Tool");
  EXPECT_EQ(list[0].why, "Copying files");
  EXPECT_EQ(list[0].mode, "block");
  EXPECT_EQ(list[0].uid, 1000u);
  ASSERT_TRUE(list[0].started);
  // This test process started a moment ago.
  EXPECT_LT(std::fabs(*list[0].started - static_cast<double>(time(nullptr))), 600);
  EXPECT_EQ(list[1].mode, "delay");
  EXPECT_FALSE(list[1].started);

  EXPECT_TRUE(SleepInhibitors::list(bus.deadAddress()).empty());
  testenv::PrivateBus empty;
  EXPECT_TRUE(SleepInhibitors::list(empty.address()).empty());
}

TEST(Journal, ParsesExportedEntries) {
  auto entries = Journal::parseExport(testenv::readFile(kFixtures + "/Sleep/journal-export.txt"));
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_EQ(entries[1].date, 1761739200.0);
  EXPECT_EQ(entries[1].field("MESSAGE_ID"), "6bbd95ee977941e497c48be27c254128");
  EXPECT_EQ(entries[1].field("SLEEP"), "suspend");
  // The binary field (a message with escape codes) is passed over; the entry after it is whole.
  EXPECT_EQ(entries[8].field("MESSAGE"), "ACPI: EC: interrupt blocked");
  EXPECT_EQ(entries[9].field("MESSAGE"), "PM: suspend exit");

  // An entry without a time is dropped; a binary field cut short ends the reading.
  using namespace std::string_literals;
  auto cut = Journal::parseExport(
      "MESSAGE=no time\n\n__REALTIME_TIMESTAMP=5000000\nMESSAGE=kept\n\n"
      "__REALTIME_TIMESTAMP=6000000\nMESSAGE\n\x10\x00\x00\x00\x00\x00\x00\x00short"s);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].date, 5.0);
  EXPECT_EQ(cut[0].field("MESSAGE"), "kept");
}

TEST(Journal, AFolderWithoutJournalsHasNoEntries) {
  testenv::TempDir dir;
  EXPECT_TRUE(Journal::read({"_TRANSPORT=kernel"}, 0, {"MESSAGE"}, dir.path()).empty());
  EXPECT_TRUE(Journal::read({"_TRANSPORT=kernel"}, 0, {"MESSAGE"}, dir / "missing").empty());
}

// An access ACL as the kernel stores it: version 2, then (tag, permissions, id) entries.
std::string acl(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries) {
  std::string out("\x02\x00\x00\x00", 4);
  for (auto [tag, perm, id] : entries) {
    const unsigned char e[8] = {static_cast<unsigned char>(tag),      static_cast<unsigned char>(tag >> 8),
                                static_cast<unsigned char>(perm),     static_cast<unsigned char>(perm >> 8),
                                static_cast<unsigned char>(id),       static_cast<unsigned char>(id >> 8),
                                static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
    out.append(reinterpret_cast<const char*>(e), 8);
  }
  return out;
}

// Who may read the system journal, judged from its files' owner, mode and
// ACL for an account that is not root (the test itself runs as root, which
// may read anything).
TEST(Journal, WhoMayReadTheSystemJournal) {
  // The journal's files belong to whoever runs the test (root's, as on a
  // system, when root runs it); the user asking is someone else.
  const uid_t kUser = ::geteuid() == 4242 ? 4243 : 4242;
  const gid_t kOwn = ::getegid() == 4242 ? 4243 : 4242, kFileGroup = ::getegid(), kAclGroup = 3999001;
  const std::string fileGroup = Users::groupName(kFileGroup).value_or(std::to_string(kFileGroup));
  const std::string aclGroup = Users::groupName(kAclGroup).value_or(std::to_string(kAclGroup));
  testenv::TempDir root;
  // No journal kept at all: nothing to say.
  EXPECT_TRUE(Journal::systemAccess(root.path(), kUser, {kOwn}).readable);

  const std::string dir = root / "var/log/journal/0123456789abcdef0123456789abcdef";
  const std::string system = dir + "/system.journal";
  testenv::writeFile(system, "x");
  // The user's own is no system journal: readable by everyone, and the
  // user's where the test may give it away, it would count as readable.
  const std::string userJournal = dir + "/user-" + std::to_string(kUser) + ".journal";
  testenv::writeFile(userJournal, "x");
  ASSERT_EQ(::chmod(userJournal.c_str(), 0644), 0);
  ::chown(userJournal.c_str(), kUser, kOwn);
  ASSERT_EQ(::chown(system.c_str(), ::geteuid(), kFileGroup), 0);
  ASSERT_EQ(::chmod(system.c_str(), 0640), 0);
  auto access = Journal::systemAccess(root.path(), kUser, {kOwn});
  EXPECT_FALSE(access.readable);
  EXPECT_EQ(access.groups, std::vector<std::string>{fileGroup});
  EXPECT_TRUE(Journal::systemAccess(root.path(), kUser, {kOwn, kFileGroup}).readable);
  EXPECT_TRUE(Journal::systemAccess(root.path(), 0, {0}).readable);
  ASSERT_EQ(::chmod(system.c_str(), 0600), 0);
  EXPECT_TRUE(Journal::systemAccess(root.path(), kUser, {kOwn, kFileGroup}).groups.empty());

  // The ACL systemd-tmpfiles sets: another group may read; a mask without reading takes it back.
  constexpr uint16_t kUserObj = 1, kGroupObj = 4, kGroup = 8, kMask = 0x10, kOther = 0x20;
  const std::string granted =
      acl({{kUserObj, 6, 0}, {kGroupObj, 4, 0}, {kGroup, 4, kAclGroup}, {kMask, 4, 0}, {kOther, 0, 0}});
  if (::setxattr(system.c_str(), "system.posix_acl_access", granted.data(), granted.size(), 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
  access = Journal::systemAccess(root.path(), kUser, {kOwn});
  EXPECT_FALSE(access.readable);
  EXPECT_EQ(access.groups, (std::vector<std::string>{fileGroup, aclGroup}));
  EXPECT_TRUE(Journal::systemAccess(root.path(), kUser, {kOwn, kAclGroup}).readable);
  const std::string masked =
      acl({{kUserObj, 6, 0}, {kGroupObj, 4, 0}, {kGroup, 4, kAclGroup}, {kMask, 0, 0}, {kOther, 0, 0}});
  ASSERT_EQ(::setxattr(system.c_str(), "system.posix_acl_access", masked.data(), masked.size(), 0), 0);
  access = Journal::systemAccess(root.path(), kUser, {kOwn, kAclGroup});
  EXPECT_FALSE(access.readable);
  EXPECT_TRUE(access.groups.empty());

  // A journal kept only in memory (/run) is judged the same way; one readable file is enough.
  const std::string volatileJournal = root / "run/log/journal/0123456789abcdef0123456789abcdef/system.journal";
  testenv::writeFile(volatileJournal, "x");
  ASSERT_EQ(::chmod(volatileJournal.c_str(), 0644), 0);
  EXPECT_TRUE(Journal::systemAccess(root.path(), kUser, {kOwn}).readable);
}

TEST(ChargeHistory, ReadsTheNewestBatteryFile) {
  auto samples = ChargeHistory::read(kFixtures + "/Sleep/upower");
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0], (ChargeHistory::Sample{1761777000, 82, "discharging"}));
  EXPECT_EQ(samples[2].state, "charging");
  EXPECT_TRUE(ChargeHistory::read(kFixtures + "/Monitor/laptop").empty());  // no charge daemon

  auto parsed = ChargeHistory::parse("20\t5.500\tcharging\r\n10\t4\tdischarging\nbad line\n30\tx\tcharging\n");
  ASSERT_EQ(parsed.size(), 2u);  // sorted by time, malformed lines left out
  EXPECT_EQ(parsed[0], (ChargeHistory::Sample{10, 4, "discharging"}));
  EXPECT_EQ(parsed[1], (ChargeHistory::Sample{20, 5.5, "charging"}));
}

}  // namespace
