// AgentService: keeps the background agent's registration with the service
// manager in step with the setting "backgroundChecks". Stateless apart from
// the service object; callable from any thread (apply() blocks on the
// service manager).
#pragma once

#include <memory>
#include <string>

#include "Platform/Services/ServiceManagement.h"

namespace AgentService {

// The settings key of the switch.
inline const std::string key = "backgroundChecks";

// The stored value when it is a boolean; true when absent or of another type.
bool isOn();
// The user turned the agent off in the system's settings (status "requires approval").
bool blockedInSettings();
// Registers the agent while the setting is on (when not registered), and
// unregisters it while off (when enabled); any other status is left alone.
// Errors are discarded: the next apply() tries again.
void apply();

// Replaces the agent's service; nullptr goes back to the real one.
void setServiceForTesting(std::shared_ptr<ServiceManagement::Service> service);

}  // namespace AgentService
