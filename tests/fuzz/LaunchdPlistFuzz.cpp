// libFuzzer target: a launchd job's property list (XML or binary, through the
// shared reader's shape check) read into its label and program. Any bytes: no
// crash, no out-of-bounds read, no runaway memory.
#include <cstdint>
#include <string_view>

#include "VantoroKit/Startup/BackgroundItems.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto plist = PlistFile::parse(bytes);
  if (!plist) return 0;
  auto job = BackgroundItems::job(*plist);
  if (job)
    check(plist->text("Label") == job->label);
  else
    check(!plist->text("Label"));
  return 0;
}
