// The root side of the "junk" job for the Linux places, beside what the
// root script lists for the macOS ones: installed package files
// ("/var/cache/apt/archives/*.deb") as "cache", rotated system logs of
// "/var/log" as "log", and the caches and logs of the other accounts' homes
// of the user database as "user". Lines of the script's form
// ("kind<TAB>kilobytes<TAB>path"), each item measured as HelperFiles reaches
// it, so a folder an account swaps for a link is never measured or named.
// Stateless; callable from any thread.
#pragma once

#include <string>

namespace HelperJunk {

// The lines for a caller whose home is `me` (its own account is left out).
// `root` is the folder that stands for "/"; a fixture tree's own
// "/etc/passwd" is its user database. Paths are as seen from `root`.
std::string linuxJunk(const std::string& me, const std::string& root = "/");

}  // namespace HelperJunk
