#include "VantoroKit/Health/HealthProbe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/System/BlockDevices.h"
#include "Platform/System/DiskService.h"
#include "Platform/System/PowerSupplies.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Monitor/Probe.h"

namespace {

uint64_t u64(const std::vector<uint8_t>& b, size_t offset) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[offset + static_cast<size_t>(i)];
  return v;
}

// A counter of the report; smartctl writes 128-bit counters beyond 64 bits as text.
uint64_t counter(const nlohmann::json& log, const char* key) {
  auto it = log.find(key);
  if (it == log.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) return static_cast<uint64_t>(std::max<int64_t>(0, it->get<int64_t>()));
  return 0;
}

NVMeLog fromService(const DiskService::NVMeHealth& h) {
  NVMeLog log;
  log.criticalWarning = h.criticalWarning;
  log.spare = h.spare;
  log.spareThreshold = h.spareThreshold;
  log.percentUsed = h.percentUsed;
  log.bytesRead = static_cast<double>(h.bytesRead);
  log.bytesWritten = static_cast<double>(h.bytesWritten);
  log.powerOnHours = h.powerOnHours;
  log.unsafeShutdowns = h.unsafeShutdowns;
  log.mediaErrors = h.mediaErrors;
  return log;
}

bool deniedAccess(const nlohmann::json& report) {
  if (!report.is_object()) return false;
  auto tool = report.find("smartctl");
  if (tool == report.end() || !tool->is_object()) return false;
  auto messages = tool->find("messages");
  if (messages == tool->end() || !messages->is_array()) return false;
  for (const auto& m : *messages) {
    if (!m.is_object() || !m.contains("string") || !m["string"].is_string()) continue;
    const std::string text = m["string"].get<std::string>();
    if (text.find("Permission denied") != std::string::npos ||
        text.find("Operation not permitted") != std::string::npos)
      return true;
  }
  return false;
}

// What the SMART tool gave: nothing (not installed; installed but no
// output), a refusal to open the drive, a report; and, after a refusal, what
// the helper gave in its place.
enum class SmartTool { missing, silent, denied, answered, helperSilent, notApproved };

// Why the status could not be read, from what the service and the tool answered.
std::string unknownBecause(DiskService::Smart::State service, SmartTool tool) {
  using State = DiskService::Smart::State;
  if (service == State::disabled) return "SMART is turned off on this disk.";
  if (service == State::notRead) return "The disk service has not read it yet.";
  switch (tool) {
    case SmartTool::answered:
      return "This disk does not report a SMART status.";
    case SmartTool::silent:
      return "smartctl did not answer.";
    case SmartTool::helperSilent:
      return "The privileged helper did not read it.";
    case SmartTool::notApproved:
    case SmartTool::denied:
      // A service that knows the drive but reads no SMART of it (NVMe on an
      // older disk service) leaves only the tool, and the tool needs root.
      return service == State::unsupported ? "Reading it needs administrator approval."
                                           : "Reading it needs the disk service (udisks2) or administrator approval.";
    case SmartTool::missing:
      break;
  }
  // Without the tool nothing tells whether the disk reports a status: the
  // disk service gave none (an NVMe drive on an older service, or no service).
  return "Reading this disk's health needs smartctl (package smartmontools).";
}

}  // namespace

bool DiskHealth::failing() const {
  std::string lower = smart;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("fail") != std::string::npos) return true;
  if (!wear) return false;
  const NVMeLog& w = *wear;
  return w.criticalWarning != 0 || w.mediaErrors != 0 || (w.spareThreshold > 0 && w.spare < w.spareThreshold);
}

std::optional<NVMeLog> NVMeLog::parse(const std::vector<uint8_t>& b) {
  if (b.size() < 512) return std::nullopt;
  NVMeLog log;
  log.criticalWarning = b[0];
  log.spare = b[3];
  log.spareThreshold = b[4];
  log.percentUsed = b[5];
  log.bytesRead = static_cast<double>(u64(b, 32)) * 512000.0;
  log.bytesWritten = static_cast<double>(u64(b, 48)) * 512000.0;
  log.powerOnHours = u64(b, 128);
  log.unsafeShutdowns = u64(b, 144);
  log.mediaErrors = u64(b, 160);
  return log;
}

std::optional<NVMeLog> NVMeLog::fromSmartctl(const nlohmann::json& report) {
  if (!report.is_object()) return std::nullopt;
  auto it = report.find("nvme_smart_health_information_log");
  if (it == report.end() || !it->is_object()) return std::nullopt;
  const auto& log = *it;
  NVMeLog out;
  out.criticalWarning = static_cast<uint8_t>(counter(log, "critical_warning"));
  out.spare = static_cast<int64_t>(counter(log, "available_spare"));
  out.spareThreshold = static_cast<int64_t>(counter(log, "available_spare_threshold"));
  out.percentUsed = static_cast<int64_t>(counter(log, "percentage_used"));
  out.bytesRead = static_cast<double>(counter(log, "data_units_read")) * 512000.0;
  out.bytesWritten = static_cast<double>(counter(log, "data_units_written")) * 512000.0;
  out.powerOnHours = counter(log, "power_on_hours");
  out.unsafeShutdowns = counter(log, "unsafe_shutdowns");
  out.mediaErrors = counter(log, "media_errors");
  return out;
}

namespace HealthProbe {

std::optional<BatteryDetails> battery(const std::string& root) {
  auto base = Probe::battery(root);
  if (!base) return std::nullopt;
  BatteryDetails d;
  d.percent = base->percent;
  d.charging = base->charging;
  d.plugged = base->plugged;
  d.cycles = base->cycles;
  d.health = base->health;

  auto supplies = PowerSupplies::read(root);
  if (const auto& b = supplies.battery) {
    if (b->chargeFull && b->chargeFullDesign) {
      d.fullCapacity = *b->chargeFull / 1000;  // µAh
      d.designCapacity = *b->chargeFullDesign / 1000;
    } else if (b->energyFull && b->energyFullDesign && b->voltageMinDesign && *b->voltageMinDesign > 0) {
      // µWh / µV gives Ah; the design voltage converts both the same way.
      double volts = static_cast<double>(*b->voltageMinDesign);
      // A tiny voltage could make a figure no int64_t holds: it is read as the most one holds.
      auto mAh = [&](uint64_t energy) {
        const double v = std::round(static_cast<double>(energy) / volts * 1000.0);
        return v < 0x1p63 ? static_cast<int64_t>(v) : std::numeric_limits<int64_t>::max();
      };
      d.fullCapacity = mAh(*b->energyFull);
      d.designCapacity = mAh(*b->energyFullDesign);
    }
    if (b->temperature && *b->temperature > 0) d.temperature = static_cast<double>(*b->temperature) / 10.0;
    if (b->health && !b->health->empty()) d.condition = b->health;
  }
  for (const auto& a : supplies.adapters) {
    if (!a.online || !a.voltageMax || !a.currentMax || *a.currentMax <= 0) continue;
    d.chargerWatts = std::llround(static_cast<double>(*a.voltageMax) * static_cast<double>(*a.currentMax) / 1e12);
    break;
  }
  return d;
}

std::string smartStatus(const nlohmann::json& report) {
  if (report.is_object()) {
    auto status = report.find("smart_status");
    if (status != report.end() && status->is_object()) {
      auto passed = status->find("passed");
      if (passed != status->end() && passed->is_boolean()) return passed->get<bool>() ? "Verified" : "Failing";
    }
  }
  return "Unknown";
}

PrivilegedReading helperReading() {
  if (!Admin::approved()) return nullptr;
  return [](const std::string& kernelName) { return Admin::smart(kernelName); };
}

std::optional<DiskHealth> disk(const std::string& root, const std::string& smartctl, const std::string& diskService,
                               const PrivilegedReading& privileged) {
  auto d = BlockDevices::startupDisk(root);
  if (!d) return std::nullopt;
  DiskHealth h;
  h.name = !d->model.empty() ? d->model : !d->volumeLabel.empty() ? d->volumeLabel : d->node;
  h.size = d->size;
  if (d->volumeSize > 0 && d->volumeSize != d->size) h.volumeSize = d->volumeSize;
  h.solidState = d->solidState;
  h.smart = "Unknown";

  auto service = DiskService::smart(d->name, diskService);
  if (service.state == DiskService::Smart::State::read) {
    h.smart = service.failing ? "Failing" : "Verified";
    if (d->nvme && service.nvme) h.wear = fromService(*service.nvme);
  }
  if (h.smart != "Unknown" && (h.wear || !d->nvme)) return h;

  // The tool, for what the service did not give.
  std::string out = Shell::run(smartctl, {"--json", "-H", "-A", d->node}, false, 60);
  nlohmann::json report = nlohmann::json::parse(out, nullptr, false);
  SmartTool tool = !Files::isExecutableFile(smartctl) ? SmartTool::missing
                   : out.empty()                      ? SmartTool::silent
                   : deniedAccess(report)             ? SmartTool::denied
                                                      : SmartTool::answered;
  if (tool == SmartTool::denied) {
    // Only root may open the drive: the helper reads it for an approved app.
    std::optional<std::string> asRoot = privileged ? privileged(d->name) : std::nullopt;
    if (asRoot && !asRoot->empty()) {
      report = nlohmann::json::parse(*asRoot, nullptr, false);
      // Refused even so (a sandbox that keeps the device out): the helper did not read it.
      tool = deniedAccess(report) ? SmartTool::helperSilent : SmartTool::answered;
    } else {
      tool = privileged ? SmartTool::helperSilent : SmartTool::notApproved;
    }
  }
  if (h.smart == "Unknown") h.smart = smartStatus(report);
  if (d->nvme && !h.wear) h.wear = NVMeLog::fromSmartctl(report);
  if (h.smart == "Unknown") h.smartDetail = unknownBecause(service.state, tool);
  return h;
}

}  // namespace HealthProbe
