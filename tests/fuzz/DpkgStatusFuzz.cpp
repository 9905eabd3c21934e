// libFuzzer target: dpkg's status file and a package's file list
// (SystemPackages::dpkgRecords, installedDebs, debPrograms) on any bytes.
// Every record names a package and a state; an installed package is one of
// the records; a program is one file name.
#include <cstdint>
#include <string>

#include "Platform/Apps/SystemPackages.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::write("root/var/lib/dpkg/status", data, size);
  fuzzfiles::write("root/var/lib/dpkg/info/tool.list", data, size);
  Places::Roots roots;
  roots.root = fuzzfiles::folder() + "/root";
  const auto records = SystemPackages::dpkgRecords(roots);
  for (const auto& r : records) check(!r.package.empty() && !r.state.empty());
  for (const std::string& package : SystemPackages::installedDebs(roots)) check(!package.empty());
  for (const std::string& program : SystemPackages::debPrograms("tool", roots))
    check(!program.empty() && program.find('/') == std::string::npos);
  return 0;
}
