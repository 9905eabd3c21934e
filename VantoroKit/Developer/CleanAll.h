// Clean All of the Developer tool: the commands it runs over what a load
// found, what they would free, and running them.
//
// Stateless; callable from any thread. run() blocks until every command ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Developer/Brew.h"
#include "VantoroKit/Developer/DevTool.h"
#include "VantoroKit/Developer/Docker.h"
#include "VantoroKit/Developer/Simulators.h"

namespace CleanAll {

struct Step {
  std::string tool;
  std::vector<std::string> args;
  double timeout;  // seconds
};

// What running the steps gave.
struct Run {
  int ran = 0;
  int succeeded = 0;
  std::string lastFailure;  // output of the last command that failed
};

// Homebrew's cleanup and autoremove may take as long as any Homebrew action.
inline constexpr double kBrewTimeout = DevTool::kActionTimeout;
inline constexpr double kOtherTimeout = 300;

// The bytes Clean All would free: Homebrew's cleanup, the reclaimable space
// of Docker's containers and build cache, and the unavailable simulators.
int64_t bytes(const Brew::Cleanup& cleanup, const std::vector<DockerUsage>& docker,
              const std::vector<Simulator>& simulators);

// The commands, in order: Homebrew's cleanup and autoremove (with `brew`),
// Docker's prunes of containers and build cache (with `docker`, a running
// one's), and deleting the unavailable simulators through `xcrun` (when
// there is one).
std::vector<Step> plan(const std::optional<std::string>& brew, const std::optional<std::string>& docker,
                       const std::vector<Simulator>& simulators, const std::string& xcrun);

// Runs the steps one after another, each to its end.
Run run(const std::vector<Step>& steps);

}  // namespace CleanAll
