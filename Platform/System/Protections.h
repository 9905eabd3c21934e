// Where Linux keeps, readable without root, the state of protections that
// the Mac reports through its own tools: an encrypted system volume, the
// firewall's switch and unattended security updates (an encrypted system
// volume: BlockDevices::rootEncrypted()).
//
// Stateless; callable from any thread. Every reader takes the roots it reads
// from (Places::Roots: the root of /etc and /usr),
// so tests run on fixture folders.
//
// Caveats: the firewall is the uncomplicated firewall's own switch
// ("ENABLED" in /etc/ufw/ufw.conf), which says what the system loads at
// boot; the rules in force can only be read as root. Other firewalls are not
// recognised.
#pragma once

#include <optional>

#include "Platform/Files/Places.h"

namespace Protections {

// The uncomplicated firewall's switch: "ENABLED=yes" in /etc/ufw/ufw.conf
// gives true, another value false; std::nullopt without that file.
std::optional<bool> firewall(const Places::Roots& r = Places::current());

// Whether APT installs updates unattended: "APT::Periodic::Unattended-Upgrade"
// above 0 in the files of /etc/apt/apt.conf.d that APT reads (in name order,
// the last one set wins) and the unattended-upgrades program installed
// (/usr/bin/unattended-upgrade). std::nullopt on a system without APT.
std::optional<bool> automaticUpdates(const Places::Roots& r = Places::current());

}  // namespace Protections
