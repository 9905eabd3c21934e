// Where Linux keeps, readable without root, the state of protections that
// the Mac reports through its own tools: an encrypted system volume, the
// firewall's switch, unattended security updates and what guards the
// running system against change (an encrypted system volume:
// BlockDevices::rootEncrypted()).
//
// Stateless; callable from any thread. Every reader takes the roots it reads
// from (Places::Roots: the root of /etc and /usr),
// so tests run on fixture folders.
//
// Caveats: the uncomplicated firewall is read by its own switch ("ENABLED"
// in /etc/ufw/ufw.conf), which says what the system loads at boot; firewalld
// by its state on the system bus; a plain nftables ruleset only where "nft"
// may list it (root, or CAP_NET_ADMIN), else by whether the nftables service
// loads one at boot. Rules loaded by other means (iptables-restore) are not
// seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/Places.h"

namespace Protections {

// What the firewall reading runs and asks.
struct FirewallSources {
  std::string nft = "/usr/sbin/nft";
  std::string systemBus;  // the bus firewalld serves on; empty: the machine's system bus
  double timeout = 10;    // seconds "nft" may run
};

// Whether a firewall guards incoming connections: true when the
// uncomplicated firewall is switched on, firewalld runs, or the nftables
// ruleset has an input chain whose policy drops; false when none of them is
// active; std::nullopt when that cannot be told (the ruleset cannot be read
// and the nftables service loads one at boot).
std::optional<bool> firewall(const Places::Roots& r = Places::current(), const FirewallSources& s = {});

// The uncomplicated firewall's switch: "ENABLED=yes" in /etc/ufw/ufw.conf
// gives true, another value false; std::nullopt without that file.
std::optional<bool> ufw(const Places::Roots& r = Places::current());

// Whether firewalld runs: its name has an owner on the bus and its "state"
// is "RUNNING" (or cannot be read). False without a bus or an owner; a
// service that is not running is never started by asking.
bool firewalld(const std::string& systemBus = "");

// Whether `nft -j list ruleset` output holds a base chain of the input hook
// whose policy is "drop"; std::nullopt when the output is no such JSON.
std::optional<bool> dropsInput(std::string_view json);

// Whether APT installs updates unattended: the unattended-upgrades program
// installed (/usr/bin/unattended-upgrade) and, in APT's configuration as
// APT reads it (AptConfig), "APT::Periodic::Unattended-Upgrade" an interval
// that runs and "APT::Periodic::Enable" not 0: true when so, false when
// installed and not switched on, std::nullopt where it is not installed.
std::optional<bool> automaticUpdates(const Places::Roots& r = Places::current());

// ---- boot protection: Secure Boot and the kernel's lockdown, which stand
// in for a system that refuses to be changed while it runs

enum class SecureBoot {
  on,
  off,
  unsupported,  // started by EFI firmware that has no Secure Boot
  notEfi,       // started without EFI firmware (a BIOS or a virtual machine's plain boot)
  unknown,      // EFI, but neither the variable nor mokutil tells
};

struct BootProtection {
  SecureBoot secureBoot = SecureBoot::unknown;
  // The kernel's lockdown: "none", "integrity" or "confidentiality";
  // std::nullopt where the kernel has no lockdown.
  std::optional<std::string> lockdown;
  bool operator==(const BootProtection&) const = default;
};

// Read as the user: root/sys/firmware/efi (EFI or not), its efivars'
// "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c", else `mokutil
// --sb-state`, and root/sys/kernel/security/lockdown.
BootProtection bootProtection(const Places::Roots& r = Places::current(),
                              const std::string& mokutil = "/usr/bin/mokutil");

// The SecureBoot variable's bytes as efivarfs gives them (four bytes of
// attributes, then the value): true for 1, false for 0, std::nullopt for
// anything else.
std::optional<SecureBoot> secureBootVariable(std::string_view bytes);

// `mokutil --sb-state`'s answer: "SecureBoot enabled" / "disabled", or the
// firmware's lack of it; std::nullopt for other text.
std::optional<SecureBoot> mokutilState(std::string_view output);

// The active mode of root/sys/kernel/security/lockdown ("none [integrity]
// confidentiality" gives "integrity"); std::nullopt when no known mode is marked.
std::optional<std::string> lockdownMode(std::string_view text);

}  // namespace Protections
