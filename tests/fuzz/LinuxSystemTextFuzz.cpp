// libFuzzer target: the readers of Linux's system files and tools' outputs
// that stand in for the Mac's protections, maintenance and privacy lists:
// APT's configuration, the Secure Boot variable, mokutil's answer, the
// kernel's lockdown, "realm list", /etc/ca-certificates.conf, systemctl's
// running services, and Flatpak's permission store and static permissions.
// Any bytes: no crash, no out-of-bounds read; what each reader answers stands
// in the text it read.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Apps/Flatpak.h"
#include "Platform/System/AptConfig.h"
#include "Platform/System/ForcedSettings.h"
#include "Platform/System/Protections.h"
#include "VantoroKit/Maintenance/MaintenanceTask.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  AptConfig::Settings settings;
  AptConfig::apply(text, settings);
  for (const auto& [name, value] : settings) {
    // Names are lower-cased and never hold a separator of the syntax.
    check(name.find_first_of(";{}\"") == std::string::npos);
    for (char c : name) check(!(c >= 'A' && c <= 'Z'));
  }
  (void)AptConfig::periodicOn(text);

  (void)Protections::secureBootVariable(text);
  (void)Protections::mokutilState(text);
  if (auto mode = Protections::lockdownMode(text)) check(text.find("[" + *mode + "]") != std::string_view::npos);

  for (const ForcedSettings::Enrolment& e : ForcedSettings::parseRealmList(text)) {
    check(!e.domain.empty() && text.find(e.domain) != std::string_view::npos);
    check(e.domain.find('\n') == std::string::npos);
  }
  for (const std::string& anchor : ForcedSettings::trustedAnchors(text)) {
    check(!anchor.empty() && anchor[0] != '/' && anchor.find("..") == std::string::npos);
    check(text.find(anchor) != std::string_view::npos);
  }

  for (const std::string& unit : MaintenanceTools::runningResolvers(text))
    check(text.find(unit) != std::string_view::npos);

  for (const Flatpak::StoreGrant& g : Flatpak::parsePermissionList(text)) {
    check(!g.table.empty() && !g.app.empty());
    check(text.find(g.app) != std::string_view::npos);
    for (const std::string& p : g.permissions) check(!p.empty() && p.find(',') == std::string::npos);
  }
  (void)Flatpak::parseStaticPermissions(text);
  return 0;
}
