// libFuzzer target: the packages apt's history logs name as removed
// (SystemPackages::aptRemoved) on any bytes, read as the current log and,
// as a rotated log, through its gzip decompression. Every name given is one
// dpkg accepts.
#include <cstdint>
#include <string>

#include "Platform/Apps/SystemPackages.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::write("root/var/log/apt/history.log", data, size);
  fuzzfiles::write("root/var/log/apt/history.log.1.gz", data, size);
  Places::Roots roots;
  roots.root = fuzzfiles::folder() + "/root";
  for (const std::string& name : SystemPackages::aptRemoved(roots)) check(SystemPackages::isPackageName(name));
  return 0;
}
