// Small file primitives the engines need: whole-file reads, renames that
// never replace, folder creation and the identity of an item. (Locks and
// atomic writes: Platform/Files/FileLock.h.)
//
// All are stateless and callable from any thread. Every descriptor is opened
// close-on-exec. Paths are raw bytes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Files {

// ---- Reading files that anything may have put in place
// Downloads, the Desktop, the Trash and the home's app folders hold whatever
// a program of the user, or an unpacked archive, left there: a FIFO, a
// socket, a device node, or a link to one. Every reader of a file opens it
// through these: only a regular file is read, nothing waits on a FIFO, the
// check is made on the opened descriptor and the bytes come from that same
// descriptor, so a swap after the check changes nothing.

// Whether the last part of a path may be a symbolic link. Parts before it
// are always followed.
enum class Links { follow, refuse };

// What is read. On failure `data` is empty and `error` holds the errno:
// ENOENT for a missing file, ELOOP for a link refused, EISDIR for a folder,
// EINVAL for anything else that is not a regular file.
struct ReadResult {
  std::string data;
  int error = 0;
};
// At most `most` bytes from the start of the regular file at `path`; a
// shorter file gives all it holds.
ReadResult readRegular(const std::string& path, size_t most, Links links = Links::follow);
// The whole file (readRegular without a limit, links followed).
ReadResult readAll(const std::string& path);
// At most `most` bytes from the start of a file (readRegular, links followed).
ReadResult readHead(const std::string& path, size_t most);
// A system file's text (readRegular, links followed, as the system's own
// readers do): at most its first `most` bytes; std::nullopt when it is
// missing, unreadable or not a regular file.
std::optional<std::string> readSmallFile(const std::string& path, size_t most);

// Opens a regular file read-only, close-on-exec and without blocking on a
// FIFO put in its place; with O_NOATIME where the caller may ask for it (its
// owner, or root), so reading leaves the access time alone. With
// Links::follow, what a link leads to is looked at before it is opened (the
// open of a device can have effects of its own, a camera's light or a
// terminal taken); with Links::refuse a link is not opened at all, and a
// device node in a user's folder takes root to make. -1 with errno set (as
// for ReadResult) when it cannot be opened or is not a regular file.
int openRegular(const std::string& path, struct stat& status, Links links);
// The same, never through a link as the last part.
int openRegular(const std::string& path);
// The same, filling `status` with the file's status at the open.
int openRegular(const std::string& path, struct stat& status);

// How many descriptors the process may hold open (its soft limit); 1024
// when the limit cannot be read or is unlimited.
int64_t openFileLimit();

// Renames `from` to `to` unless something exists at `to` (renameat2 with
// RENAME_NOREPLACE). Returns 0 or the errno: EEXIST when `to` is taken;
// EINVAL on a file system that cannot promise not to replace.
int renameNoReplace(const std::string& from, const std::string& to);

// Moves a file that could not be decoded aside within its folder as
// "<name>.corrupt-<seconds since 1970>", or that name followed by "-1" to
// "-999" when taken, never replacing anything. False when it stays.
bool setAside(const std::string& file);

// Whether `path` (links followed) is a regular file that the user may run.
bool isExecutableFile(const std::string& path);

// The first executable file named `name` in the folders of `searchPath`
// (a PATH value: absolute folders separated by ":"; others are skipped);
// std::nullopt when there is none or `name` holds a "/". With `root`, the
// folders are looked at under that system root; the path found is as the
// system sees it, without the root.
std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath,
                                          const std::string& root = "");
// $PATH, else the folders the C library searches without one.
std::string searchPath();

// Creates a folder and its missing parents with `mode`. Returns 0 or the errno
// of the first step that failed (an existing folder is success).
int makeFolders(const std::string& path, unsigned mode = 0755);

// The identity of the item at `path` itself (a link is not followed): device,
// inode and, where the file system keeps one, its creation time. Linux file
// systems hand a freed inode number to the next new file at once, so device
// and inode alone can name an unrelated item later; the creation time tells
// them apart. std::nullopt when the item cannot be examined.
struct Identity {
  int64_t device = 0;
  uint64_t inode = 0;
  std::optional<int64_t> birth;  // nanoseconds since 1970; absent where not kept
};
std::optional<Identity> identity(const std::string& path);

// The bytes that deleting the file at `path` would free on a volume that
// shares blocks between copies (reflinks): the sum of its extents that no
// other file shares. Stand-in for the platform's private-size attribute, read
// from the extent map (FS_IOC_FIEMAP). std::nullopt when the volume does not
// report it: no extent is marked shared (ext4 and tmpfs never share), the map
// cannot be read, or the item is no regular file. Links are followed.
std::optional<int64_t> privateSize(const std::string& path);

// Whether the volume holding `path` may share blocks between files: false
// only for file systems that never do (ext2/3/4, tmpfs, FAT, exFAT, ...),
// where privateSize has nothing to find; true when it cannot be told.
bool mayShareBlocks(const std::string& path);

// The size in bytes of the extended attribute `name` of the item at `path`
// itself (a link is not followed), asked without reading the value.
// std::nullopt when the attribute is missing or cannot be read.
std::optional<size_t> attributeSize(const std::string& path, const std::string& name);

// Whether anything is at `path`, links followed: a dangling link is nothing.
bool exists(const std::string& path);

// Whether nothing is at `path`, links followed (a dangling link is
// nothing): only "no such file" says so; a permission or I/O error tells
// nothing (false).
bool absent(const std::string& path);

// What is at `path` itself (a link is not followed).
enum class Kind { missing, folder, file, link, other };
Kind kind(const std::string& path);

// Sets the extended attribute `name` of the item at `path` itself (a link is
// not followed) to `value`. Linux keeps a user's attributes in the "user."
// namespace, so "com.apple.quarantine" is stored as
// "user.com.apple.quarantine". Returns 0 or the errno.
int setAttribute(const std::string& path, const std::string& name, const std::string& value);
// The value of such an attribute; std::nullopt when it is not set or cannot be read.
std::optional<std::string> attribute(const std::string& path, const std::string& name);

// When the item at `path` (a link itself) was put into its folder, in seconds
// since 1970: the stand-in for the platform's added-to-folder date, which
// Linux file systems do not keep. An item directly in a trash's "files"
// folder takes the "DeletionDate" of its record (Trash::deletionDate); any
// other item, and one whose record cannot be read, takes its status-change
// time, which a move into the folder sets (as does any later write, or change
// of owner or mode), so an item never looks older than it is. `changed` is
// that time when the caller has it already (from a listing), else 0.
// std::nullopt when the item cannot be examined.
std::optional<double> addedDate(const std::string& path, double changed = 0);

// ---- Trees reached by descriptor
// For code that must not be led out of a folder by a link swapped in
// meanwhile: every folder is opened relative to its parent without following
// a link, and checked to be the folder that was looked at.

// Deeper folders are not entered: each level holds a descriptor.
inline constexpr size_t kMaxTreeDepth = 1000;

// One folder entered by walkTree: its descriptor (valid during the call) and
// whether everything below it went well so far.
struct TreeLevel {
  int fd = -1;
  bool all = true;
};

// The bound of a walk counts its work: each folder opened (or tried) and
// each entry read is one unit, so a tree of many folders costs what it takes
// to open them, not only what its entries number. A folder's names are
// counted, and paid for, when it is opened, before any of its entries is
// seen; most folders are read only once for that (see visitTree()).

// Walks the folder `name` of the open folder `folder` (seen as `st`, links
// not followed) depth first, without recursion, never entering a folder on
// another device than `device`, nor any mount point (a bind mount of the same
// volume included), and never deeper than kMaxTreeDepth. Names are read a few
// kilobytes at a time, as visitTree() reads them.
// `entry(level, child, childStat)` sees every entry below and answers whether
// to enter it; `leave(parent, name, all)` ends every folder entered, the
// first one last, and answers whether it went well. A folder that could not
// be entered or read to its end, and one whose `leave` failed, marks its
// level incomplete. Returns what the last `leave` answered; false when `name`
// cannot be entered, and false at once, with no further call, when the work
// would pass `most`: a folder's names are counted before any of its entries
// is seen.
bool walkTree(int folder, const std::string& name, const struct stat& st, dev_t device, size_t most,
              const std::function<bool(TreeLevel&, const std::string&, const struct stat&)>& entry,
              const std::function<bool(int parent, const std::string& name, bool all)>& leave);

// What a visit found and what it cost.
struct TreeVisit {
  bool complete = true;  // every entry examined, every folder below entered and read to its end
  size_t work = 0;       // folders opened (or tried) and entries read: what the bound counts
  size_t readings = 0;   // reads of names from the file system, a few kilobytes each
};

// Calls `entry` with what each entry below the folder `name` of the open
// folder `folder` (seen as `st`) is, links not followed, entering folders as
// walkTree() does (never another device, a mount point, nor past
// kMaxTreeDepth). Without `entry` only folders are examined, known by the
// type the listing gives where the file system gives one. Names are read a
// few kilobytes at a time, so a folder of a million names costs no more
// memory than a small one, and each folder is read once, the names and the
// end of one that a reading holds whole; a larger one is counted to its end
// first and then read again. What cannot be examined or read is passed by;
// `visit`, when given, then says whether nothing was, and what the visit
// cost. False, at once, when the work would pass `most`: a folder of too many
// names costs only the reading of them.
bool visitTree(int folder, const std::string& name, const struct stat& st, dev_t device, size_t most,
               const std::function<void(const struct stat&)>& entry, TreeVisit* visit = nullptr);

// Deletes `name` of the open folder `folder` and everything in it for good:
// a link is removed itself, never followed, and no folder on another device
// than `device` nor any mount point is entered (it stays, and so does
// `name`). A tree deeper than kMaxTreeDepth, a folder whose entries could not
// all be read or removed, and a tree whose work passes `most` (as walkTree()
// counts it) fail and keep what is left; the folder whose names take the work
// past `most` keeps all of its entries.
bool removeAt(int folder, const std::string& name, dev_t device, size_t most);

// removeAt() for the item at `path` (absolute), within the device of its
// parent folder, with no bound on its entries: the caller's own files, whose
// names are never all held at once. Links on the way to the parent are
// followed: callers check the parent's path first.
bool removeItem(const std::string& path);

}  // namespace Files
