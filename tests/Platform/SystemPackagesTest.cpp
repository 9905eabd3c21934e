// The system's package records on fixture roots, and package files built by the test.
#include "Platform/Apps/SystemPackages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/Platform/PackageFiles.h"
#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using testenv::TempDir;
using testenv::writeFile;

// PATH set for one test, put back after.
struct PathFor {
  std::string saved;
  explicit PathFor(const std::string& value) : saved(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", value.c_str(), 1);
  }
  ~PathFor() { setenv("PATH", saved.c_str(), 1); }
};

Places::Roots rootsAt(const TempDir& dir) {
  Places::Roots r;
  r.home = dir / "home";
  r.root = dir / "root";
  return r;
}

TEST(SystemPackages, DpkgStatusStatesAndPrograms) {
  TempDir dir;
  const Places::Roots r = rootsAt(dir);
  writeFile(dir / "root/var/lib/dpkg/status",
            "Package: vlc\nStatus: install ok installed\nDescription: player\n with a long text\n\n"
            "Package: zoom\nStatus: deinstall ok config-files\nVersion: 5.0\n\n"
            "Package: gone\nStatus: purge ok not-installed\n\n"
            "Package: libc6\nArchitecture: amd64\nStatus: hold ok installed\n");
  const auto records = SystemPackages::dpkgRecords(r);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].package, "zoom");
  EXPECT_EQ(records[1].state, "config-files");
  EXPECT_EQ(SystemPackages::installedDebs(r), (std::set<std::string>{"libc6", "vlc"}));

  writeFile(dir / "root/var/lib/dpkg/info/zoom.list", "/.\n/usr\n/usr/bin\n/usr/bin/zoom\n/opt/zoom/ZoomLauncher\n");
  writeFile(dir / "root/var/lib/dpkg/info/skype:amd64.list", "/usr/bin/skypeforlinux\n/usr/share/skype/x\n");
  EXPECT_EQ(SystemPackages::debPrograms("zoom", r), std::vector<std::string>{"zoom"});
  EXPECT_EQ(SystemPackages::debPrograms("skype", r), std::vector<std::string>{"skypeforlinux"});
  EXPECT_TRUE(SystemPackages::debPrograms("missing", r).empty());
  EXPECT_TRUE(SystemPackages::debPrograms("../../etc/passwd", r).empty());
  EXPECT_TRUE(SystemPackages::installedDebs(rootsAt(TempDir())).empty());
}

TEST(SystemPackages, AptHistoryRemovedAndPurgedIncludingRotatedLogs) {
  TempDir dir;
  const Places::Roots r = rootsAt(dir);
  writeFile(dir / "root/var/log/apt/history.log",
            "Start-Date: 2024-05-01  10:00:00\nCommandline: apt remove skypeforlinux\n"
            "Remove: skypeforlinux:amd64 (8.98.0.402), libskype-extra:amd64 (1.0, 2)\nEnd-Date: x\n\n"
            "Install: newapp:amd64 (1.0, automatic)\nUpgrade: vlc:amd64 (3.0.1, 3.0.2)\n");
  writeFile(dir / "root/var/log/apt/history.log.1.gz",
            packagefiles::archiveBytes(archive_write_set_format_raw, ARCHIVE_FILTER_GZIP,
                                       {{"history.log.1", "Purge: slack-desktop:amd64 (4.29.149)\n"}}));
  writeFile(dir / "root/var/log/apt/history.log.2.gz", "not gzip at all");
  writeFile(dir / "root/var/log/apt/term.log", "Remove: not-a-history-line:amd64 (1)\n");
  EXPECT_EQ(SystemPackages::aptRemoved(r), (std::set<std::string>{"libskype-extra", "skypeforlinux", "slack-desktop"}));
}

TEST(SystemPackages, DebPackageFromItsControlFile) {
  TempDir dir;
  using C = packagefiles::Compression;
  for (C c : {C::gzip, C::xz, C::zstd}) {
    const std::string path = dir / ("code" + std::to_string(static_cast<int>(c)) + ".deb");
    packagefiles::deb(path, "Package: code\nVersion: 1.95.3-1731513102\nArchitecture: amd64\n");
    EXPECT_EQ(SystemPackages::debPackage(path), "code") << static_cast<int>(c);
  }
  packagefiles::deb(dir / "bad-name.deb", "Package: Not A Name\n");
  packagefiles::deb(dir / "no-package.deb", "Version: 1\n");
  writeFile(dir / "text.deb", "hello");
  writeFile(dir / "other.deb", packagefiles::archiveBytes(archive_write_set_format_ar_svr4, ARCHIVE_FILTER_NONE,
                                                          {{"readme", "2.0\n"}, {"control.tar.gz", "x"}}));
  writeFile(dir / "broken.deb", packagefiles::archiveBytes(archive_write_set_format_ar_svr4, ARCHIVE_FILTER_NONE,
                                                           {{"debian-binary", "2.0\n"}, {"control.tar.xz", "x"}}));
  for (const char* name : {"bad-name.deb", "no-package.deb", "text.deb", "other.deb", "broken.deb", "missing.deb"})
    EXPECT_FALSE(SystemPackages::debPackage(dir / name)) << name;
}

// A small control archive may expand to gigabytes before its control file:
// what comes out of it is bounded (16 MiB), whatever it was packed with.
TEST(SystemPackages, DebControlArchiveIsReadOnlyUpToItsLimit) {
  TempDir dir;
  using C = packagefiles::Compression;
  const struct {
    C compression;
    size_t before;  // bytes of the entry before ./control
    bool found;
  } cases[] = {
      {C::gzip, size_t{20} << 20, false}, {C::zstd, size_t{20} << 20, false}, {C::xz, size_t{20} << 20, false},
      {C::gzip, size_t{8} << 20, true},   {C::zstd, size_t{8} << 20, true},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "code.deb";
    packagefiles::deb(path, "Package: code\n", c.compression, std::string(c.before, '\0'));
    EXPECT_EQ(SystemPackages::debPackage(path).has_value(), c.found)
        << static_cast<int>(c.compression) << " " << c.before;
  }
}

TEST(SystemPackages, RpmNameFromItsHeaderAndInstalledNamesFromRpm) {
  TempDir dir;
  packagefiles::rpm(dir / "MySoftware-2.1.rpm", "mysoftware");
  EXPECT_EQ(SystemPackages::rpmPackage(dir / "MySoftware-2.1.rpm"), "mysoftware");
  const std::string whole = testenv::readFile(dir / "MySoftware-2.1.rpm");
  writeFile(dir / "short.rpm", whole.substr(0, whole.size() - 6));  // the name cut off before its end
  writeFile(dir / "lead-only.rpm", whole.substr(0, 96));
  writeFile(dir / "text.rpm", "hello");
  for (const char* name : {"short.rpm", "lead-only.rpm", "text.rpm", "missing.rpm"})
    EXPECT_FALSE(SystemPackages::rpmPackage(dir / name)) << name;

  // rpm's database through a stand-in rpm first on PATH.
  PathFor path(dir / "bin");
  EXPECT_FALSE(SystemPackages::installedRpms());
  writeFile(dir / "bin/rpm",
            "#!/bin/sh\n[ \"$1 $2 $3\" = '-qa --qf %{NAME}\\n' ] || exit 2\nprintf 'bash\\nmysoftware\\n'\n");
  fs::permissions(dir / "bin/rpm", fs::perms::owner_all);
  EXPECT_EQ(SystemPackages::installedRpms(), (std::set<std::string>{"bash", "mysoftware"}));
}

TEST(SystemPackages, FlatpakrefName) {
  TempDir dir;
  writeFile(dir / "a.flatpakref", "[Flatpak Ref]\r\nTitle=Maps\r\nName=org.gnome.Maps\r\nBranch=stable\r\n");
  writeFile(dir / "b.flatpakref", "[Other]\nName=org.example.Wrong\n");
  writeFile(dir / "c.flatpakref", "[Flatpak Ref]\nName=../x/y\n");
  EXPECT_EQ(SystemPackages::flatpakrefName(dir / "a.flatpakref"), "org.gnome.Maps");
  EXPECT_FALSE(SystemPackages::flatpakrefName(dir / "b.flatpakref"));
  EXPECT_FALSE(SystemPackages::flatpakrefName(dir / "c.flatpakref"));
}

}  // namespace
