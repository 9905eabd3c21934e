// libFuzzer target: the readers of package files found in Downloads
// (SystemPackages::debPackage, rpmPackage, flatpakrefName) on any bytes,
// written to a file of each kind. Reading must end without a crash, an
// out-of-bounds read or an allocation past the limit, whatever an archive
// member, a compressed stream or a header claims; a name read is one the
// readers promise.
#include <cstdint>
#include <string>

#include "Platform/Apps/SystemPackages.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto package = SystemPackages::debPackage(fuzzfiles::write("in.deb", data, size)))
    check(SystemPackages::isPackageName(*package));
  if (auto name = SystemPackages::rpmPackage(fuzzfiles::write("in.rpm", data, size)))
    check(!name->empty() && name->find_first_of("/ \t\n") == std::string::npos);
  if (auto id = SystemPackages::flatpakrefName(fuzzfiles::write("in.flatpakref", data, size)))
    check(!id->empty() && id->find('/') == std::string::npos);
  return 0;
}
