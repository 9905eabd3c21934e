// Copying and moving whole trees without ever replacing anything.
//
// Stand-in for the file manager's copy and move (and for ditto's copy of one
// bundle): items are taken as they are, links never followed. A copy keeps
// symbolic links as links, permission bits (set-user-ID and set-group-ID
// dropped), modification times and the extended attributes Linux lets a user
// set ("user.*"). Fifos, sockets and devices are left out. Hard links become
// separate files.
//
// Stateless; callable from any thread. Every descriptor is close-on-exec.
#pragma once

#include <string>

namespace FileCopy {

// Copies the item at `from` (a folder with everything below it, a file or a
// link) to `to`, which must not exist. Returns 0 or the errno of the first
// step that failed; a failed copy removes what it made.
int copyTree(const std::string& from, const std::string& to);

// Renames `from` to `to` without replacing anything there (EEXIST when `to`
// is taken). Across file systems (EXDEV) the item is copied with copyTree(),
// then the original removed; a failed copy leaves the original alone.
// Returns 0 or the errno.
int moveItem(const std::string& from, const std::string& to);

// Removes the item at `path` with everything below it, links not followed.
// Returns 0 (also when nothing was there) or the errno of the first failure.
int removeTree(const std::string& path);

}  // namespace FileCopy
