/*
 * Asks logind over the system bus for the current inhibitor locks, then dates each by its
 * process's start. A missing bus or failed call gives an empty list, just as no locks would.
 */
#include "Platform/System/SleepInhibitors.h"

#include "Platform/Services/Processes.h"
#include "Platform/Services/SystemBus.h"
#include "Platform/System/KernelStats.h"

namespace SleepInhibitors {

std::vector<Inhibitor> list(const std::string& busAddress, const std::string& root) {
  std::vector<Inhibitor> out;
  SystemBus bus(busAddress);
  if (!bus) return out;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "");
  sd_bus_error_free(&error);
  if (r < 0 || sd_bus_message_enter_container(reply, 'a', "(ssssuu)") < 0) {
    sd_bus_message_unref(reply);
    return out;
  }
  const char *what, *who, *why, *mode;
  uint32_t uid = 0, pid = 0;
  // The strings read belong to the reply, so it is released only after the loop.
  while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
    out.push_back({what, who, why, mode, uid, pid, std::nullopt});
  sd_bus_message_unref(reply);

  auto boot = KernelStats::bootTime(root);
  Processes::Reader processes(root);
  const double hz = static_cast<double>(Processes::clockTicksPerSecond());
  for (auto& i : out) {
    if (!boot || i.pid == 0) continue;
    // Start times count clock ticks from boot: boot at 1000 s, 250 ticks and 100 ticks a second
    // give 1002.5. This is when the process started, not when it took the lock.
    if (auto info = processes.readStat(static_cast<int32_t>(i.pid)))
      i.started = static_cast<double>(*boot) + static_cast<double>(info->startTime) / hz;
  }
  return out;
}

}  // namespace SleepInhibitors
