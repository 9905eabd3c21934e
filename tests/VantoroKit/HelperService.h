// The helper's service as the service manager reports it, for model and page
// tests: its approval is whatever the test sets, registering always succeeds.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Services/ServiceManagement.h"
#include "VantoroKit/Admin/Admin.h"

namespace testenv {

class HelperService : public ServiceManagement::Service {
 public:
  explicit HelperService(ServiceManagement::Status initial = ServiceManagement::Status::requiresApproval)
      : state(initial) {}
  std::atomic<ServiceManagement::Status> state;
  ServiceManagement::Status status() override { return state; }
  std::optional<std::string> registerService() override { return std::nullopt; }
  std::optional<std::string> unregisterService() override { return std::nullopt; }
};

// The helper is not approved (and has no socket) for the length of a test.
class NoHelper {
 public:
  NoHelper() {
    Admin::configureForTesting({std::make_shared<HelperService>(), [] {}, "/nonexistent/helper.sock"});
    Admin::refresh();
  }
  ~NoHelper() { Admin::configureForTesting({}); }
};

}  // namespace testenv
