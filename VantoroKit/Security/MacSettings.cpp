/*
 * Builds the rows of the Mac's protection settings. read() runs the macOS tools first and turns
 * each output into on, off or unknown through tested(); an empty output for FileVault, the
 * firewall or SIP is taken as the tool being absent, and the Linux counterpart is asked instead.
 * The XProtect row is put together by xprotect() and xprotectDetail(), with lenient() reading the
 * date. open() takes the pane part of a row's settings address and opens it in System Settings.
 */
#include "VantoroKit/Security/MacSettings.h"

#include "Platform/Files/Files.h"
#include "Platform/Formats/PlistFile.h"
#include "Platform/Network/Url.h"
#include "Platform/Services/Workspace.h"
#include "Platform/System/BlockDevices.h"
#include "Platform/System/Protections.h"
#include "Platform/Text/DateText.h"
#include "Platform/Text/Text.h"
#include "PlimsekKit/Shell.h"

namespace MacSettings {
namespace {

constexpr const char* kXProtectLead = "macOS's built-in malware check · version ";

// A fixed ASCII set: unlike std::isspace it does not depend on the locale and accepts negative
// char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string run(const std::string& tool, const std::vector<std::string>& args, const Sources& s) {
  return Shell::run(tool, args, false, s.timeout);
}

}  // namespace

Sources Sources::current() {
  Sources s;
  s.places = Places::current();
  return s;
}

// Three answers: no output is unknown, output with the marker is on, and other output is off. A
// plain search is enough for the marker "enabled", since the word "disabled" does not contain it.
std::optional<bool> tested(std::string_view output, std::string_view marker) {
  if (output.empty()) return std::nullopt;
  return output.find(marker) != std::string_view::npos;
}

std::optional<std::chrono::system_clock::time_point> lenient(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  const std::string_view t = text.substr(b, e - b);
  // "yyyy-MM-dd HH:mm:ss Z": Z is a sign and four digits ("+0000", "-0530").
  if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ' ||
      (t[20] != '+' && t[20] != '-'))
    return std::nullopt;
  using namespace std::chrono;
  const int y = Text::digits(t, 0, 4), mo = Text::digits(t, 5, 2), d = Text::digits(t, 8, 2);
  const int h = Text::digits(t, 11, 2), mi = Text::digits(t, 14, 2), sec = Text::digits(t, 17, 2);
  const int zh = Text::digits(t, 21, 2), zm = Text::digits(t, 23, 2);
  // Month and day are only checked for being numbers here; ymd.ok() below refuses those that don't
  // exist, such as month 13 or 2023-02-29.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || zh < 0 || zh > 23 ||
      zm < 0 || zm > 59)
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  // The text gives local time, so the offset is subtracted to reach UTC: 01:30 on 1 March 2024 at
  // +0200 becomes 23:30 on 29 February. A "-" offset is made negative, so subtracting it moves the
  // time later.
  const minutes zone = minutes(zh * 60 + zm) * (t[20] == '-' ? -1 : 1);
  // Kept in whole seconds until the range is checked, because converting a far-off year to the
  // clock's finer unit first would overflow.
  const sys_seconds whole = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - zone;
  // The clock counts nanoseconds: about the years 1678 to 2262.
  if (whole <= floor<seconds>(system_clock::time_point::min()) ||
      whole >= floor<seconds>(system_clock::time_point::max()))
    return std::nullopt;
  return time_point_cast<system_clock::duration>(whole);
}

std::string xprotectDetail(std::string_view output, const std::string& bundleVersion) {
  static constexpr std::string_view kVersion = "Version: ", kInstalled = "Installed: ";
  const size_t at = output.find(kVersion);
  if (at == std::string_view::npos) return kXProtectLead + bundleVersion;
  const std::string_view rest = output.substr(at + kVersion.size());
  size_t end = 0;
  while (end < rest.size() && !isSpace(rest[end])) ++end;
  const std::string version(rest.substr(0, end));
  const size_t installed = rest.find(kInstalled);
  // The 25 characters after the marker are exactly the length lenient() accepts. From "Version:
  // 5287 Installed: 2025-02-05 01:33:36 +0000" come the version "5287" and the date; when the date
  // can't be read, the version is shown alone.
  if (installed != std::string_view::npos) {
    if (auto date = lenient(rest.substr(installed + kInstalled.size(), 25)))
      return kXProtectLead + version + ", updated " + DateText::abbreviated(*date);
  }
  return kXProtectLead + version;
}

std::string xprotect(const Sources& s) {
  // The marker tested below has to stay the same as kVersion in xprotectDetail(). If they
  // differed, the empty bundle version passed here could end up in the row.
  const std::string output = run(s.xprotect, {"version"}, s);
  // The bundle is read only when the tool gives no version.
  if (output.find("Version: ") != std::string::npos) return xprotectDetail(output, "");
  // Shown when neither the tool nor the bundle's property list gives a version.
  std::string bundle = "?";
  if (auto info = PlistFile::read(s.xprotectInfo))
    if (auto v = info->text("CFBundleShortVersionString")) bundle = *v;
  return xprotectDetail(output, bundle);
}

BootRow bootRow(const Protections::BootProtection& boot) {
  using Protections::SecureBoot;
  BootRow row;
  // A lockdown state that is unknown counts as not locked, just like "none".
  const bool locked = boot.lockdown && *boot.lockdown != "none";
  switch (boot.secureBoot) {
    case SecureBoot::on:
      row.detail = "Secure Boot on";
      row.on = true;
      break;
    case SecureBoot::off:
      row.detail = "Secure Boot off";
      // With Secure Boot off, an active kernel lockdown alone still makes the row on.
      row.on = locked;
      break;
    case SecureBoot::unsupported:
    case SecureBoot::notEfi:
      row.detail = boot.secureBoot == SecureBoot::notEfi ? "No Secure Boot: this computer starts without EFI firmware"
                                                         : "No Secure Boot in this computer's firmware";
      // Without a lockdown, row.on keeps its initial value here instead of being set to false:
      // firmware that has no Secure Boot is not reported as having it switched off.
      if (locked) row.on = true;
      row.counts = locked;
      break;
    case SecureBoot::unknown:
      row.detail = "Secure Boot unknown";
      if (locked) row.on = true;
      break;
  }
  // The state is added whenever it is known, "none" included, as in "Secure Boot off · kernel
  // lockdown: none".
  if (boot.lockdown) row.detail += " · kernel lockdown: " + *boot.lockdown;
  return row;
}

// The tools run one after another, so their timeouts add up; xprotect() starts one more while the
// last row is built.
std::vector<MacSetting> read(const Sources& s) {
  const std::string vault = run(s.fdesetup, {"status"}, s);
  const std::string firewall = run(s.socketfilterfw, {"--getglobalstate"}, s);
  const std::string sip = run(s.csrutil, {"status"}, s);
  const std::string gatekeeper = run(s.spctl, {"--status"}, s);

  // Stays true when the preferences exist but can't be read as a property list. In a readable one
  // a missing key counts as on, and either key set to false turns the row off.
  std::optional<bool> updates = true;
  if (!Files::identity(s.softwareUpdate)) {
    // No Software Update preferences at all: Linux installs security fixes
    // by itself only through unattended-upgrades; without it nothing says so.
    updates = Protections::automaticUpdates(s.places);
  } else if (auto prefs = PlistFile::read(s.softwareUpdate)) {
    updates =
        prefs->boolean("CriticalUpdateInstall").value_or(true) && prefs->boolean("ConfigDataInstall").value_or(true);
  }

  // Where the macOS tool is absent, the same state as Linux keeps it.
  std::optional<bool> vaultOn = tested(vault, "FileVault is On");
  if (vault.empty()) {
    vaultOn = BlockDevices::rootEncrypted(s.places.root);
    // A home on an encrypted volume of its own keeps the user's files safe too.
    if (!vaultOn.value_or(false) && !s.places.home.empty()) {
      // The home's answer replaces the root's when the home is encrypted or when nothing is known
      // about the root. A root known to be unencrypted stays off if the home's state is unknown.
      if (auto home = BlockDevices::encrypted(s.places.home, s.places.root); home && (*home || !vaultOn))
        vaultOn = home;
    }
  }
  std::optional<bool> firewallOn = tested(firewall, "enabled");
  if (firewall.empty()) firewallOn = Protections::firewall(s.places, s.firewall);
  // Built ahead of the other rows because the fallback below rewrites its detail and counts as
  // well as its state; it is moved into its place in the list later.
  MacSetting integrity{"sip",
                       "System Integrity Protection",
                       "Stops anything changing macOS's own files",
                       tested(sip, "enabled"),
                       std::nullopt,
                       true};
  if (sip.empty()) {
    const BootRow boot = bootRow(Protections::bootProtection(s.places, s.mokutil));
    integrity.on = boot.on;
    integrity.detail = boot.detail;
    integrity.counts = boot.counts;
  }

  std::vector<MacSetting> rows;
  rows.push_back({"filevault", "FileVault", "Encrypts the disk, so a lost or stolen Mac can't be read", vaultOn,
                  "com.apple.preference.security?FileVault", true});
  rows.push_back({"firewall", "Firewall", "Blocks unwanted incoming connections", firewallOn,
                  "com.apple.preference.security?Firewall", true});
  rows.push_back({"gatekeeper", "Gatekeeper", "Checks apps are from identified developers before they open",
                  tested(gatekeeper, "assessments enabled"), "com.apple.preference.security?General", true});
  rows.push_back(std::move(integrity));
  rows.push_back({"updates", "Automatic security updates", "Installs security fixes and XProtect updates by itself",
                  updates, "com.apple.Software-Update-Settings.extension", true});
  rows.push_back({"xprotect", "XProtect", xprotect(s), true, std::nullopt, false});
  return rows;
}

// For "com.apple.preference.security?Firewall" the address is
// "x-apple.systempreferences:com.apple.preference.security?Firewall". A pane that gives no valid
// address is ignored without a message.
void open(const std::string& pane) {
  const std::string url = "x-apple.systempreferences:" + pane;
  if (Url::parses(url)) Workspace::open(url);
}

}  // namespace MacSettings
