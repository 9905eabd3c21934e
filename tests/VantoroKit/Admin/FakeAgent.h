// The agent's service as a test sets it: a fixed status, and counts of the
// registrations asked for (registering fails, as without a user bus).
#pragma once

#include <optional>
#include <string>

#include "Platform/Services/ServiceManagement.h"

class FakeAgent : public ServiceManagement::Service {
 public:
  explicit FakeAgent(ServiceManagement::Status s) : status_(s) {}
  ServiceManagement::Status status() override { return status_; }
  std::optional<std::string> registerService() override {
    ++registers;
    return std::string("no user bus");  // errors are discarded
  }
  std::optional<std::string> unregisterService() override {
    ++unregisters;
    return std::nullopt;
  }
  ServiceManagement::Status status_;
  int registers = 0, unregisters = 0;
};
