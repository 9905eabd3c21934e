/*
 * Checks that a volume id is UUID-shaped upper-case text, equal for paths on one file system and
 * different across two. The first test asks the running system. The second passes a temporary root
 * holding only a made-up mount table, so the mount source is what tells the ids apart.
 */
#include "Platform/Files/VolumeId.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <regex>

#include "tests/TestEnv.h"

namespace {

const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// A mount table naming `source` for the device that holds `path`.
void fakeMountTable(const testenv::TempDir& sys, const std::string& path, const std::string& source) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  std::string devno = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // The second row carries the real major:minor of `path`, so a lookup by device number finds it;
  // the /proc row is there to be passed over.
  testenv::writeFile(sys / "proc/self/mountinfo",
                     "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                     "28 1 " +
                         devno + " / / rw,relatime - ext4 " + source + " rw\n");
}

}  // namespace

TEST(VolumeId, SameFileSystemSameUpperCaseUuid) {
  testenv::TempDir a, b;
  auto ida = VolumeId::of(a.path());
  ASSERT_TRUE(ida);
  EXPECT_TRUE(std::regex_match(*ida, kUuid)) << *ida;
  EXPECT_EQ(VolumeId::of(b.path()), ida);
  EXPECT_EQ(VolumeId::of(a.path()), ida);
  EXPECT_EQ(VolumeId::of("/nonexistent/vantoro"), std::nullopt);

  // Another file system gives another id (/proc is always one of its own).
  auto proc = VolumeId::of("/proc/self");
  ASSERT_TRUE(proc);
  EXPECT_NE(*proc, *ida);
}

TEST(VolumeId, WithoutUuidTheMountSourceCounts) {
  testenv::TempDir dir, sys1, sys2;
  fakeMountTable(sys1, dir.path(), "/dev/one");
  fakeMountTable(sys2, dir.path(), "/dev/two");
  auto one = VolumeId::of(dir.path(), sys1.path());
  auto two = VolumeId::of(dir.path(), sys2.path());
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(std::regex_match(*one, kUuid)) << *one;
  EXPECT_NE(*one, *two);
  // Asking again with the first table must repeat the first id.
  EXPECT_EQ(VolumeId::of(dir.path(), sys1.path()), one);
}
