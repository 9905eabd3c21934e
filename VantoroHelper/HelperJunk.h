// The root side of the "junk" job for the Linux places, beside what the
// root script lists for the macOS ones: installed package files
// ("/var/cache/apt/archives/*.deb") as "cache", rotated system logs of
// "/var/log" as "log", and the caches and logs of the other accounts' homes
// of the user database as "user" (proved junk, ticked), "listed" (for the
// user to judge, never ticked) and "rest:<count>" (the rest of a folder's
// parts past the most listed, summed, never ticked). Lines of the script's
// form ("kind<TAB>kilobytes<TAB>path"), each item reached as HelperFiles
// reaches it, so a folder an account swaps for a link is never measured or
// named: measured so too, or, for the parts of a folder that cannot be taken
// whole, by the walk that proved them (never from "/" again). The looks
// through one home share one walk's bound of work (JunkKinds::SharedWork):
// past it, the home's further folders are listed as they are, unticked, or
// left out.
// Stateless; callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace HelperJunk {

// The lines for a caller whose home is `me` (its own account is left out).
// `root` is the folder that stands for "/"; a fixture tree's own
// "/etc/passwd" is its user database. Paths are as seen from `root`.
std::string linuxJunk(const std::string& me, const std::string& root = "/");

// What a "trash" of `paths` moves: each as it is, but for a folder in the
// dot folders or XDG folders of an account's home that is the row for the
// rest of a folder's parts (HomeJunk::restOf: a folder that lists its logs,
// or holds what stays there, a save, a document, the app's state), which is
// never moved whole: those parts are moved, all but the kMostParts largest.
// `root` as for linuxJunk().
std::vector<std::string> takeable(const std::vector<std::string>& paths, const std::string& root = "/");

}  // namespace HelperJunk
