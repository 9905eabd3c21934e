// Where Linux keeps, readable without root, the state of protections that
// the Mac reports through its own tools: an encrypted system volume, the
// firewall's switch and unattended security updates (an encrypted system
// volume: BlockDevices::rootEncrypted()).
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
// installed (/usr/bin/unattended-upgrade) and "APT::Periodic::Unattended-Upgrade"
// above 0 in the files of /etc/apt/apt.conf.d that APT reads (in name order,
// the last one set wins): true when both, false when installed and not
// switched on, std::nullopt where it is not installed.
std::optional<bool> automaticUpdates(const Places::Roots& r = Places::current());

}  // namespace Protections
