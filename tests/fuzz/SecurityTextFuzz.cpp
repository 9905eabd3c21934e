// libFuzzer target: the readers of the security tools' outputs (profiles'
// listing and enrolment status, pluginkit's records, xprotect's version and
// its timestamps). Any bytes: no crash, no out-of-bounds read; every
// identifier found stands in the text and no record keeps a line feed.
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Security/BrowserExtensions.h"
#include "VantoroKit/Security/ConfigProfiles.h"
#include "VantoroKit/Security/MacSettings.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const ConfigProfile& p : ConfigProfiles::parse(text)) {
    check(text.find(p.identifier) != std::string_view::npos);
    check(p.level.find('\n') == std::string::npos && p.identifier.find('\n') == std::string::npos);
  }
  if (ConfigProfiles::enrolled(text)) check(text.find("MDM enrollment:") != std::string_view::npos);
  for (const BrowserExtension& e : BrowserExtensions::parsePluginKit(text)) {
    check(e.browser == "Safari" && e.profile.empty());
    check(!e.extID.empty() && !e.folder.empty() && !e.folder.starts_with("/System/"));
    check(text.find(e.extID) != std::string_view::npos && text.find(e.folder) != std::string_view::npos);
    check(e.name.find('\n') == std::string::npos && e.version.find('\n') == std::string::npos);
  }
  const std::string detail = MacSettings::xprotectDetail(text, "?");
  check(detail.starts_with("macOS's built-in malware check · version "));
  (void)MacSettings::lenient(text);
  return 0;
}
