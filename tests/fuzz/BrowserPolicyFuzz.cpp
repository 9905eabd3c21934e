// libFuzzer target: the browsers' managed policy files (Chromium's JSON with
// comments, Firefox's "policies.json") and the certificate files whose names
// the forced-settings rows show (PEM, through OpenSSL). Any bytes: no crash;
// an extension installed by force is never an empty name, and a
// certificate's name is one line of valid text.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/System/ForcedSettings.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Security/ConfigProfiles.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& policy : {ForcedSettings::chromiumPolicy(text), ForcedSettings::firefoxPolicy(text)}) {
    if (!policy) continue;
    check(policy->others >= 0);
    for (const std::string& e : policy->extensions) check(!e.empty());
    // The rows made of it read whole.
    ForcedSettings::Found found;
    found.policies.push_back(*policy);
    const ConfigProfiles::Forced forced = ConfigProfiles::forced(found, {}, {});
    check(forced.profiles.size() == 1 && forced.profiles[0].finding && !forced.profiles[0].level.empty());
  }
  const std::string name = ConfigProfiles::certificateName(text);
  check(name.find('\n') == std::string::npos && Utf8::repaired(name) == name);
  return 0;
}
