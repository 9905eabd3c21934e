// libFuzzer target: the readers of smartctl's JSON report
// (HealthProbe::smartStatus and NVMeLog::fromSmartctl, on the report as
// nlohmann/json parses it without exceptions) on any bytes. The status is
// one of the three the Health page shows.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "VantoroKit/Health/HealthProbe.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json report = nlohmann::json::parse(data, data + size, nullptr, false);
  const std::string status = HealthProbe::smartStatus(report);
  check(status == "Verified" || status == "Failing" || status == "Unknown");
  NVMeLog::fromSmartctl(report);
  return 0;
}
