// The operating system's human-readable version text.
//
// Stand-in for the process information's operating-system version string:
// on Linux, "PRETTY_NAME" of os-release ("Debian GNU/Linux 12 (bookworm)"),
// whose default is "Linux". Stateless; callable from any thread.
#pragma once

#include <string>

namespace OsRelease {

// PRETTY_NAME of the file at `path`, else of "/usr/lib/os-release" when
// `path` is the default and missing, else "Linux".
std::string prettyName(const std::string& path = "/etc/os-release");

}  // namespace OsRelease
