/*
 * Checks a destination and moves files into it, by rename or by verified copy. Callers ask
 * refusal() first, since move() does not repeat its checks, and can compare spaceNeeded() with the
 * free space. For each file move() then picks a free name, tries a rename when both sides are on
 * one device and otherwise copies through a temporary file. Copied sources stay where they are
 * until the loop is done and then go to the Trash in one call.
 */
#include "VantoroKit/LargeFiles/LargeMover.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <utility>

#include "Platform/Files/FileTransfer.h"
#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Core/Trash.h"

namespace LargeMover {
namespace {

// A string shorter than the prefix compares unequal, so no length check is needed.
bool beginsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
  // The added slash keeps "/data/ab" from counting as inside "/data/a"; "/" already ends in one.
  return path == folder || beginsWith(path, folder == "/" ? folder : folder + "/");
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".".
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path standardised, with links resolved where it exists.
std::string resolved(const std::string& path) { return FileIndex::realPath(FS::standardized(path)); }

// A device that cannot be read counts as a different one, so the file is copied rather than
// renamed.
bool sameVolume(const std::string& source, const std::string& dest) {
  const auto a = FileTransfer::device(source, false);
  const auto b = FileTransfer::device(dest, true);
  return a && b && *a == *b;
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::optional<std::string> refusal(const std::string& dest, const std::vector<std::string>& sources) {
  const std::string to = resolved(dest);
  // Both the given and the resolved path are asked, because a link outside a synced folder may
  // lead into one.
  if (FS::isCloudSynced(dest) || FS::isCloudSynced(to) || FS::isUbiquitous(to))
    return "That folder syncs to the cloud: choose another";
  for (const std::string& source : sources) {
    const std::string from = resolved(source);
    if (parentOf(from) == to) return "Some files are already in that folder";
    if (within(to, from)) return "Can't move a folder into itself";
  }
  if (Files::kind(to) != Files::Kind::folder) return "That folder no longer exists";
  if (!FileTransfer::writable(to)) return "Can't write to that folder";
  return std::nullopt;
}

std::string placeName(const std::string& dest) {
  const std::string p = FS::standardized(dest);
  std::string drive;
  // The longest matching volume wins: with drives at "/mnt/a" and "/mnt/a/b", a folder below
  // "/mnt/a/b" is named "b".
  for (const std::string& v : FS::externalVolumes())
    if (within(p, v) && v.size() > drive.size()) drive = v;
  if (!drive.empty()) return lastComponent(drive);
  return FS::displayName(dest);
}

std::optional<int64_t> length(const std::string& path) { return FileTransfer::length(path); }

int64_t spaceNeeded(const std::vector<std::string>& sources, const std::string& dest) {
  int64_t sum = 0;
  for (const std::string& s : sources)
    if (!sameVolume(s, dest)) sum += length(s).value_or(0);
  return sum;
}

// "report.pdf" becomes "report 2.pdf", then "report 3.pdf"; "a.tar.gz" becomes "a.tar 2.gz";
// "notes." ends in a dot, so it has no extension and becomes "notes. 2". The name is free only at
// the moment of the check, and it is the later rename, which never replaces a file, that settles
// it.
std::string freeName(const std::string& dest, const std::string& name) {
  auto taken = [&](const std::string& n) { return Files::kind(join(dest, n)) != Files::Kind::missing; };
  if (!taken(name)) return name;
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
  const std::string base = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (long n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n) + extension;
    if (!taken(candidate)) return candidate;
  }
}

bool copyVerified(const std::string& source, const std::string& target, int64_t length, ScanCounter* counter,
                  const FolderSync& syncFolder) {
  const std::string folder = parentOf(target);
  // The temporary file lies in the target's own folder, so the final step is a rename within one
  // file system.
  const std::string part = join(folder, "." + lastComponent(target) + ".vantoro-part");
  auto progress = [counter](int64_t n) {
    if (counter) counter->add(0, n);
  };
  // The length is the one measured before the copy, so a copy cut short is not published. The
  // parameter hides the function of the same name, hence the qualified call.
  if (FileTransfer::copy(source, part, progress) && LargeMover::length(part) == length) {
    // Read before the rename, while the temporary name still exists. The file keeps its device,
    // inode and birth time under the new name, which lets the check below tell our copy from
    // another file.
    const auto ours = Files::identity(part);
    if (ours && FileTransfer::publish(part, target) == 0) {
      if (syncFolder ? syncFolder(folder) : FileTransfer::syncFolder(folder)) return true;
      // Not known to survive a crash, so the source must stay: take back
      // the copy, unless the name already holds another file.
      const auto now = Files::identity(target);
      if (now && now->device == ours->device && now->inode == ours->inode && now->birth == ours->birth)
        removeQuietly(target);
      return false;
    }
  }
  // Also removes a temporary file left by an earlier attempt (this attempt
  // failed on it).
  removeQuietly(part);
  return false;
}

Result move(const std::vector<FileItem>& items, const std::string& dest, ScanCounter* counter, History& history,
            const FolderSync& syncFolder) {
  Result r;
  std::vector<std::pair<std::string, int64_t>> copies;
  for (const FileItem& item : items) {
    const std::string& url = item.url;
    const auto len = length(url);
    if (!len) {
      r.failed.push_back(url);
      continue;
    }
    // Chosen when the earlier items are already in place: two files named "a.txt" from different
    // folders arrive as "a.txt" and "a 2.txt".
    const std::string target = join(dest, freeName(dest, lastComponent(url)));
    if (sameVolume(url, dest)) {
      const int err = FileTransfer::publish(url, target);
      // The same file system mounted twice still refuses a rename across
      // its mounts: that one is copied.
      if (err != EXDEV) {
        if (err == 0) {
          r.moved.push_back(url);
          r.bytes += *len;
        } else {
          r.failed.push_back(url);
        }
        // A rename copies no blocks, so its whole length is added at once. A failed one is added
        // too, which lets the progress still reach its total.
        if (counter) counter->add(1, *len);
        continue;
      }
    }
    if (copyVerified(url, target, *len, counter, syncFolder)) {
      copies.emplace_back(url, *len);
      r.bytes += *len;
      // Adds the file alone; its bytes were already added block by block during the copy.
      if (counter) counter->add(1, 0);
    } else {
      r.failed.push_back(url);
    }
  }
  if (!copies.empty()) {
    std::vector<std::string> urls;
    std::unordered_map<std::string, int64_t> sizes;
    for (const auto& [url, len] : copies) {
      urls.push_back(url);
      sizes.emplace(url, len);  // the first entry wins
    }
    const FS::TrashResult trashed = FS::trash(urls, sizes, history);
    const std::set<std::string> refused(trashed.failed.begin(), trashed.failed.end());
    // A source the Trash refused goes to the kept list, the others to the moved list. Its length
    // stays in the byte count either way, since the copy is at the destination.
    for (const auto& [url, len] : copies) (refused.count(url) ? r.kept : r.moved).push_back(url);
  }
  return r;
}

}  // namespace LargeMover
