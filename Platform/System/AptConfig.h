// APT's configuration as APT itself reads it: the files of /etc/apt/apt.conf.d
// in name order, then /etc/apt/apt.conf, each in APT's own syntax.
//
// Stand-in for asking the Software Update preferences whether security fixes
// install by themselves. The syntax read: "Name "value";" with a name written
// whole ("APT::Periodic::Unattended-Upgrade") or inside scopes ("APT {
// Periodic { Unattended-Upgrade "1"; }; };", also "APT::Periodic { ... };"),
// values quoted or bare, names compared without regard to case (as APT does),
// "//", "#" and "/* */" comments, and "#clear Name;"; a word alone ("Name;")
// is a value of a list and sets nothing. Differences from APT:
// "#include" is not followed, and list values ("Name { "a"; "b"; };") are
// not kept; a later setting replaces an earlier one, as in APT.
//
// Stateless; callable from any thread. Reads only regular files, at most
// 1 MiB each, opened without blocking.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/Places.h"

namespace AptConfig {

// Settings by full name, lower-cased ("apt::periodic::unattended-upgrade"),
// each with the last value set.
using Settings = std::map<std::string, std::string>;

// Applies one file's text to `settings`: its settings replace earlier ones,
// its "#clear" lines drop earlier ones. Malformed text is read as far as it
// goes; nothing throws.
void apply(std::string_view text, Settings& settings);

// The files APT reads, in its order: the names of root/etc/apt/apt.conf.d
// that APT reads (letters, digits, "-", "_" and "."; no extension or
// ".conf"), sorted, then root/etc/apt/apt.conf.
Settings read(const Places::Roots& r = Places::current());

// The value of `name` (any case), std::nullopt when unset.
std::optional<std::string> value(const Settings& settings, std::string_view name);

// An APT::Periodic interval as apt's daily job reads it: "always", or a
// whole number of days or of seconds, minutes, hours or days with the suffix
// "s", "m", "h" or "d"; true when it makes the job run, false for 0 or text
// the job would not take.
bool periodicOn(std::string_view interval);

}  // namespace AptConfig
