#include "VantoroKit/Admin/AgentService.h"

#include <mutex>
#include <variant>

#include "BuildInfo.h"
#include "Platform/Services/Settings.h"

namespace AgentService {
namespace {

using ServiceManagement::Status;

std::mutex mu;
std::shared_ptr<ServiceManagement::Service> current;  // guarded by mu; made on first use

std::shared_ptr<ServiceManagement::Service> service() {
  std::lock_guard<std::mutex> lock(mu);
  if (!current) current = ServiceManagement::agentService(std::string(BuildInfo::bundleIdentifier) + ".agent.plist");
  return current;
}

}  // namespace

bool isOn() {
  auto value = Settings::standard().get(key);
  if (!value) return true;
  if (const bool* b = std::get_if<bool>(&value->value)) return *b;
  return true;
}

bool blockedInSettings() { return service()->status() == Status::requiresApproval; }

void apply() {
  auto svc = service();
  Status status = svc->status();
  if (isOn()) {
    if (status == Status::notRegistered || status == Status::notFound) svc->registerService();
  } else if (status == Status::enabled) {
    svc->unregisterService();
  }
}

void setServiceForTesting(std::shared_ptr<ServiceManagement::Service> s) {
  std::lock_guard<std::mutex> lock(mu);
  current = std::move(s);
}

}  // namespace AgentService
