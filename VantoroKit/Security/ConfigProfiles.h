// Configuration profiles from the profiles tool's listing, and whether the Mac
// is enrolled in device management.
//
// Stateless; managed() and forced() block while tools run (up to 60
// seconds), so callers keep them off the main thread. Any thread.
//
// Linux has no profiles tool. What someone else forced onto the computer is
// read where Linux keeps it (ForcedSettings: browser policies, added
// certificate authorities, domain enrolment) and shown as profile rows, each
// saying what it forces and how it is removed; a file that a package of the
// system placed is shown as the package's, and every other policy or
// certificate is a finding. Enrolment in a domain makes the computer managed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/ForcedSettings.h"
#include "VantoroKit/Security/BrowserExtensions.h"

struct ConfigProfile {
  std::string level;  // "This Mac", or the user the profile is installed for; Linux: what it forces
  std::string identifier;
  // Set for Linux's forced settings only:
  std::string removal{};  // how it is removed, or the package that placed it
  std::string path{};     // the file, as the system sees it; empty for a domain
  bool finding = false;   // placed by no package of the system
  // level|identifier
  std::string id() const { return level + "|" + identifier; }
  bool operator==(const ConfigProfile&) const = default;
};

namespace ConfigProfiles {

// The profiles tool. The listing with the user's own rights is
// Shell::run(kTool, {"list"}, false, 60).
inline constexpr const char* kTool = "/usr/bin/profiles";

// One record per line holding "profileIdentifier: ", in the order of the
// lines; the tool's other lines (its closing count) add nothing.
std::vector<ConfigProfile> parse(std::string_view listing);

// Whether "profiles status -type enrollment" says the Mac is enrolled; false
// when the tool is missing, times out or prints anything else.
bool managed(const std::string& tool = kTool);

// The reading of that status output (pure): a line that begins
// "MDM enrollment:" and contains "Yes".
bool enrolled(std::string_view status);

// ---- Linux's forced settings

struct Forced {
  std::vector<ConfigProfile> profiles;  // policies, then certificate authorities, then domains
  bool enrolled = false;                // joined to a domain
};

// The rows of what `found` holds: each browser policy and added certificate
// authority (an anchor of ca-certificates' own package left out), then each
// domain. `owners` maps a file to the package that placed it; `extensions`
// name the extensions a policy installs where the browser's data has them.
Forced forced(const ForcedSettings::Found& found, const std::map<std::string, std::string>& owners,
              const std::vector<BrowserExtension>& extensions);

// The same, read from the system.
Forced forced(const std::vector<BrowserExtension>& extensions, const ForcedSettings::Sources& s = {});

// The subject's common name of a certificate (PEM, else DER), else its
// organisation, empty when it names neither; std::nullopt when `data` is
// no certificate.
std::optional<std::string> certificate(std::string_view data);
// certificate(), empty when it is none.
std::string certificateName(std::string_view data);

}  // namespace ConfigProfiles
