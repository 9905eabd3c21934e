// The Linux words: the table's whole texts and phrases, where a phrase counts
// as words, capitals at the start of a sentence, and the disk's name from a
// fixture mount table and device record.
#include "Platform/Text/Words.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/TestEnv.h"

namespace {

TEST(Words, SaysWhatStandsInPlaceOnLinux) {
  const struct {
    std::string mac, linux;
  } cases[] = {
      {"Show in Finder", "Show in Folder"},
      {"Quick Look", "Preview"},
      {"Including items Finder can't delete", "Including items the file manager can't delete"},
      {"Click Scan to check this Mac's protection.", "Click Scan to check this computer's protection."},
      {"Select an app to see what it left on this Mac.", "Select an app to see what it left on this computer."},
      {"Your Mac is hot and is slowing down to cool off", "Your computer is hot and is slowing down to cool off"},
      {"Mac busy for 5 minutes", "Computer busy for 5 minutes"},
      {"Checked once an hour by the background checks; Mac busy is checked while the menu-bar item is on.",
       "Checked once an hour by the background checks; computer busy is checked while the tray icon is on."},
      {"Launch Agents for everyone on this Mac", "User services for everyone on this computer"},
      {"Launch Daemons, run as the system", "System services, run as the system"},
      {"Login Items\u2026", "Autostart\u2026"},
      {"Rebuild Launch Services", "Rebuild the application list"},
      {"No removed app left anything in your Library.",
       "No removed app left anything in your settings and data folders."},
      {"From the developer's own feed, the App Store or Homebrew",
       "From the developer's own feed, Homebrew or Flatpak"},
      {"FileVault", "Disk encryption"},
      {"Encrypts the disk, so a lost or stolen Mac can't be read",
       "Encrypts the disk, so a lost or stolen computer can't be read"},
      {"Open in System Settings", "Open in Settings"},
      {"Nothing Is Slowing Your Mac", "Nothing Is Slowing Your Computer"},
      // Tools' descriptions name only what their pages show here.
      {"Xcode, simulators, Homebrew, Docker and package caches", "Homebrew, Docker and package caches"},
      {"Protections, adware, extensions and profiles", "Protections, adware, extensions and forced settings"},
      {"npm, pip, Cargo, Gradle, DerivedData and the like", "npm, pip, yarn, Go, Cargo, Gradle and the like"},
      // Texts right on Linux stay word for word, and a phrase inside a longer word is no phrase.
      {"Fixes stale website addresses", "Fixes stale website addresses"},
      {"Machine learning caches", "Machine learning caches"},
      {"MacPorts", "MacPorts"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Words::say(c.mac), c.linux) << c.mac;
  // The disk's name wherever the system writes "Macintosh HD".
  EXPECT_EQ(Words::say(" free on Macintosh HD. Open Vantoro to make room."),
            " free on " + Words::diskName() + ". Open Vantoro to make room.");
}

TEST(Words, LinuxLacksTheMacOnlyFacilities) {
  using F = Words::Facility;
  for (F f : {F::xprotect, F::gatekeeper, F::fullDiskAccess, F::spotlight, F::timeMachine, F::onlineOnlyFiles})
    EXPECT_FALSE(Words::has(f));
}

// "/" mounted from 259:2; the device manager's record of it holds the label.
TEST(Words, DiskNameIsTheRootFileSystemsLabelElseComputer) {
  testenv::TempDir root;
  testenv::writeFile(root / "proc/self/mountinfo",
                     "22 1 0:21 / /proc rw - proc proc rw\n"
                     "26 1 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw\n"
                     "27 26 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n");
  EXPECT_EQ(Words::diskName(root.path()), "Computer");  // no record
  testenv::writeFile(root / "run/udev/data/b259:2", "S:disk/by-uuid/1234\nE:ID_FS_TYPE=ext4\n");
  EXPECT_EQ(Words::diskName(root.path()), "Computer");  // no label
  testenv::writeFile(root / "run/udev/data/b259:2",
                     "E:ID_FS_LABEL=Work_Disk\nE:ID_FS_LABEL_ENC=Work\\x20Disk\nE:ID_FS_TYPE=ext4\n");
  EXPECT_EQ(Words::diskName(root.path()), "Work Disk");
  testenv::writeFile(root / "run/udev/data/b259:2", "E:ID_FS_LABEL=debian\n");
  EXPECT_EQ(Words::diskName(root.path()), "debian");
  // A later mount on "/" is the one on top.
  testenv::writeFile(root / "proc/self/mountinfo",
                     "26 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n31 26 0:40 / / rw - overlay overlay rw\n");
  EXPECT_EQ(Words::diskName(root.path()), "Computer");
}

}  // namespace
