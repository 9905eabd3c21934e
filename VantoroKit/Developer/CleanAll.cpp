#include "VantoroKit/Developer/CleanAll.h"

#include <algorithm>

#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Developer/DevTool.h"

namespace CleanAll {

int64_t bytes(const Brew::Cleanup& cleanup, const std::vector<DockerUsage>& docker,
              const std::vector<Simulator>& simulators) {
  int64_t total = cleanup.bytes;
  for (const DockerUsage& u : docker)
    if (u.type == "Containers" || u.type == "Build Cache") total = saturatingAdd(total, u.reclaimable);
  for (const Simulator& s : simulators)
    if (!s.available) total = saturatingAdd(total, s.size);
  return total;
}

std::vector<Step> plan(const std::optional<std::string>& brew, const std::optional<std::string>& docker,
                       const std::vector<Simulator>& simulators, const std::string& xcrun) {
  std::vector<Step> steps;
  if (brew) {
    steps.push_back({*brew, {"cleanup"}, kBrewTimeout});
    steps.push_back({*brew, {"autoremove"}, kBrewTimeout});
  }
  if (docker) {
    for (const char* type : {"Containers", "Build Cache"})
      steps.push_back({*docker, Docker::prune(type)->args, kOtherTimeout});
  }
  if (std::any_of(simulators.begin(), simulators.end(), [](const Simulator& s) { return !s.available; }))
    steps.push_back({xcrun, {"simctl", "delete", "unavailable"}, kOtherTimeout});
  return steps;
}

Run run(const std::vector<Step>& steps) {
  Run out;
  for (const Step& s : steps) {
    DevTool::Result r = DevTool::run(s.tool, s.args, s.timeout);
    ++out.ran;
    if (r.ok)
      ++out.succeeded;
    else
      out.lastFailure = std::move(r.out);
  }
  return out;
}

}  // namespace CleanAll
