// libFuzzer target: simctl's device and runtime listings, their dates and
// runtime names. Any text: no crash, and the lists keep their order.
#include <cstdint>
#include <string_view>

#include "VantoroKit/Developer/Simulators.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto devices = Simulators::parseDevices(text);
  for (size_t i = 1; i < devices.size(); ++i) {
    const Simulator& a = devices[i - 1];
    const Simulator& b = devices[i];
    // Unavailable first; within each group larger first.
    check(a.available == b.available ? a.size >= b.size : !a.available);
  }
  const auto runtimes = Simulators::parseRuntimes(text);
  for (size_t i = 1; i < runtimes.size(); ++i) check(runtimes[i - 1].size >= runtimes[i].size);
  for (const SimRuntime& r : runtimes) check(r.platform.find("com.apple.platform.") == std::string::npos);
  (void)Simulators::date(text);
  const std::string name = Simulators::runtimeName(text);
  check(name.size() <= text.size());
  return 0;
}
