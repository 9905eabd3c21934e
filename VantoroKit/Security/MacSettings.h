// The Mac's six protections (disk encryption, firewall, Gatekeeper, System
// Integrity Protection, automatic security updates, XProtect) as rows of the
// Security page, read from the system's tools and the Software Update
// preferences, and opening a System Settings pane.
//
// Stateless; read() and xprotect() block while the tools run (up to 60
// seconds each), so callers keep them off the main thread. Any thread.
//
// On Linux the macOS tools are absent and answer nothing; where Linux keeps
// the same state readable without root the row reads that instead: disk
// encryption from a root or home volume on dm-crypt, the firewall from ufw,
// firewalld or an nftables ruleset (Protections::firewall), and automatic
// security updates from unattended-upgrades, unknown where that is not
// installed (there is no Software Update to be on by default), and System
// Integrity Protection from Secure Boot and the kernel's lockdown
// (Protections::bootProtection), read as the user.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"
#include "Platform/System/Protections.h"

struct MacSetting {
  std::string id;  // "filevault", "firewall", "gatekeeper", "sip", "updates", "xprotect"
  std::string name;
  std::string detail;
  std::optional<bool> on;           // absent: the tool answered nothing
  std::optional<std::string> pane;  // what MacSettings::open() takes; absent when no pane changes it
  bool counts = false;              // whether an off state is a finding
  bool operator==(const MacSetting&) const = default;
};

namespace MacSettings {

// Where read() looks; tests point any part at a fixture or a stand-in tool.
struct Sources {
  std::string fdesetup = "/usr/bin/fdesetup";
  std::string socketfilterfw = "/usr/libexec/ApplicationFirewall/socketfilterfw";
  std::string csrutil = "/usr/bin/csrutil";
  std::string spctl = "/usr/sbin/spctl";
  std::string xprotect = "/usr/bin/xprotect";
  std::string softwareUpdate = "/Library/Preferences/com.apple.SoftwareUpdate.plist";
  std::string xprotectInfo = "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist";
  double timeout = 60;                    // seconds each tool may run
  Places::Roots places;                   // the Linux places (root, mount table, home)
  Protections::FirewallSources firewall;  // nft and the system bus
  std::string mokutil = "/usr/bin/mokutil";

  // The tools' and files' real places and the current Linux places.
  static Sources current();
};

// The six rows, always in the order filevault, firewall, gatekeeper, sip,
// updates, xprotect, whatever fails.
std::vector<MacSetting> read(const Sources& s = Sources::current());

// The detail line of the XProtect row: "macOS's built-in malware check ·
// version <v>[, updated <date>]", "?" as the version when none is readable.
std::string xprotect(const Sources& s = Sources::current());

// Opens "x-apple.systempreferences:" + `pane`; nothing when that is no URL
// or nothing takes it. Nothing is reported.
void open(const std::string& pane);

// "yyyy-MM-dd HH:mm:ss Z" (e.g. "2024-03-05 10:20:30 +0000") after trimming
// white space and line breaks; std::nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> lenient(std::string_view text);

// The "sip" row's state, detail and counting from Linux's boot protection:
// on where Secure Boot is on or the kernel is locked down, off where EFI
// firmware runs without Secure Boot and nothing locks the kernel; a computer
// whose firmware has no Secure Boot has nothing to switch on, so its row is
// of unknown state and never counts.
struct BootRow {
  std::optional<bool> on;
  std::string detail;  // "Secure Boot on · kernel lockdown: integrity"
  bool counts = true;
  bool operator==(const BootRow&) const = default;
};
BootRow bootRow(const Protections::BootProtection& boot);

// ---- readers of the tools' outputs (pure)

// Absent for an empty output, else whether `output` contains `marker`
// (case-sensitive).
std::optional<bool> tested(std::string_view output, std::string_view marker);

// The detail line from the xprotect tool's "version" output; `bundleVersion`
// is used when the output holds no "Version: ".
std::string xprotectDetail(std::string_view output, const std::string& bundleVersion);

}  // namespace MacSettings
