// The verified mover: moves the picked files into a folder, possibly on
// another drive. On the folder's own volume a file is renamed into place.
// Across volumes it is copied into a hidden "." + name + ".vantoro-part"
// file beside the target, flushed to the device, its length checked, and
// renamed into place without ever replacing a file; only then does the
// source go to the Trash (FS::trash, recorded in the cleaning history).
//
// Stateless; callable from any thread. Every operation may block on the
// file system; models call them on a worker. Nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/History.h"

class ScanCounter;

namespace LargeMover {

// The outcome of one move; every item is in exactly one of the three lists.
struct Result {
  // Sources that left their place: same-volume renames first, then the
  // copied ones whose source went to the Trash, each in item order.
  std::vector<std::string> moved;
  // The lengths of every file whose data is now at the destination: the
  // renames and the verified copies, those in `kept` included.
  int64_t bytes = 0;
  // Sources neither moved nor copied, in item order.
  std::vector<std::string> failed;
  // Sources whose verified copy is in place but which the Trash refused (a
  // file in a cloud-synced folder, one the user may not move): the data is
  // now in both places. In item order.
  std::vector<std::string> kept;
  bool operator==(const Result&) const = default;
};

// Why `sources` cannot go to `dest`, or nothing when it can. Checks in this
// order, with links resolved: a destination in a cloud-synced folder; for
// each source in turn, a destination that is its folder, or the source itself
// or inside it; a destination that is missing or no folder; one the user
// cannot write to.
std::optional<std::string> refusal(const std::string& dest, const std::vector<std::string>& sources);

// The destination's name in status texts: the folder name of the external
// drive (FS::externalVolumes) that holds it, else FS::displayName.
std::string placeName(const std::string& dest);

// The logical length of the item itself; nothing when it cannot be examined.
std::optional<int64_t> length(const std::string& path);

// The bytes the destination's volume must take in: the lengths of the
// sources not on its volume (an unreadable volume counts as another one; an
// unreadable length as 0).
int64_t spaceNeeded(const std::vector<std::string>& sources, const std::string& dest);

// The name `name` takes in `dest`: itself when nothing is there under it,
// else "base n.ext" (or "base n" without an extension) for the first n from
// 2 on that is free. A name that begins with its only dot (".bashrc") has no
// extension.
std::string freeName(const std::string& dest, const std::string& name);

// Flushes a folder's entries to the device; false when that failed. Empty:
// FileTransfer::syncFolder (tests hand in one that fails).
using FolderSync = std::function<bool(const std::string& folder)>;

// Copies `source` to a new file at `target` on another volume through the
// hidden temporary file; true when the copy, of `length` bytes, is in place
// at `target` and flushed with its folder (by `syncFolder`). Adds each
// block's bytes to `counter` (may be null). On false nothing of ours is
// left: not the temporary file, not a published copy whose folder could not
// be flushed; the source and anything that was at `target` are untouched.
bool copyVerified(const std::string& source, const std::string& target, int64_t length, ScanCounter* counter,
                  const FolderSync& syncFolder = {});

// Moves the items' files (FileItem::url) into `dest`, one after another,
// adding one file per item handled to `counter` (may be null). Copied
// sources go to the Trash together at the end, recorded in `history`
// without a source label. An empty list touches nothing.
Result move(const std::vector<FileItem>& items, const std::string& dest, ScanCounter* counter,
            History& history = History::shared(), const FolderSync& syncFolder = {});

}  // namespace LargeMover
