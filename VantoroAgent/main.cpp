// The background agent: one pass of the checks that are due, then exit.
// The service manager starts it once an hour; it takes no arguments and
// always exits with status 0.
#include <cstdlib>
#include <string>

#include "BuildInfo.h"
#include "VantoroKit/Agent/Agent.h"

int main() {
  // Started under another job's name: not ours to run. Started by hand
  // (no name at all) is fine.
  const char* job = std::getenv("XPC_SERVICE_NAME");
  if (job && std::string(job) != std::string(BuildInfo::bundleIdentifier) + ".agent") return 0;

  Agent::run();
  return 0;
}
