#include "PlimsekKit/Shell.h"

#include <chrono>

#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Utf8.h"

namespace Shell {

std::string run(const std::string& path, const std::vector<std::string>& args, bool status,
                std::optional<double> timeout) {
  std::optional<std::chrono::milliseconds> limit;
  if (timeout) limit = std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0, *timeout) * 1000));
  Subprocess::Result r = Subprocess::run(path, args, limit);
  if (!r.started) return status ? "1" : "";
  if (!status) return Utf8::repaired(r.output);
  if (r.signal != 0) return std::to_string(128 + r.signal);
  return std::to_string(r.exitCode < 0 ? 1 : r.exitCode);
}

}  // namespace Shell
