// Cloud Downloads: the folders cloud-storage clients keep on this machine
// ("Library/CloudStorage" of the home folder, one root per provider, and
// iCloud Drive), how many bytes of each top-level item in them are
// downloaded, and the eviction of chosen items' local copies through the
// file-provider system (Platform/CloudProvider), which keeps every file in
// the cloud. Nothing goes to the Trash or into the cleaning history.
//
// Stateless apart from the stored setting "cloud.keptOffline"; every
// function blocks and may run on any thread. Sizes are allocated sizes
// (st_blocks * 512), so files already evicted count as 0. Paths are raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Files/CloudProvider.h"

class ScanCounter;

// One top-level item (folder or file) inside a provider root.
struct CloudEntry {
  std::string url;
  std::string provider;    // the label of the root it was found in
  std::string name;        // last component of `url`
  int64_t downloaded = 0;  // allocated bytes of the regular files at or below `url`
  bool selected = false;
  int64_t keptOffline = 0;  // bytes the last removal left as kept offline; set by the model

  const std::string& id() const { return url; }
};

namespace CloudDownloads {

// A folder whose top-level items become entries.
struct Root {
  std::string provider;
  std::string url;
  bool operator==(const Root&) const = default;
};

// The outcome of one removal.
struct Removal {
  int64_t freed = 0;                       // allocated bytes of the files evicted
  int64_t notUploaded = 0;                 // files left for any reason but being kept offline
  std::map<std::string, int64_t> offline;  // entry path -> bytes kept offline; only entries with some
  bool operator==(const Removal&) const = default;
};

// Files are evicted in batches of this many, one batch after another.
inline constexpr size_t kBatch = 256;
inline constexpr const char* kKeptOfflineKey = "cloud.keptOffline";

// ---- Finding and measuring

// The provider label of a folder of "Library/CloudStorage": "Google Drive",
// "OneDrive", "Dropbox" or "Box" by the name's beginning, else the name itself.
std::string providerLabel(const std::string& folderName);

// The provider roots in listing order: each folder of "Library/CloudStorage"
// (a Google Drive folder gives one root per visible account folder, labelled
// "Google Drive · <name>"), then iCloud Drive when its folder exists. A
// folder that cannot be listed gives nothing.
std::vector<Root> roots();

// Allocated bytes of the regular files at or below `path` (".DS_Store"
// never; hidden files and package contents too); a link or a file is its
// own size. Adds every item it looks at and its bytes to
// ScanCounter::current() when one is bound. 0 when it cannot be read.
int64_t downloadedSize(const std::string& path);

// Every visible top-level item of every root with at least 1 byte
// downloaded, largest first (equal sizes in the order found). Reports the
// phase "Measuring cloud folders" and one step per item to
// ScanCounter::current() when one is bound.
std::vector<CloudEntry> scan();

// ---- Removing

// Evicts every eligible file (a cloud item, uploaded, without conflicts) at
// or below each path, in batches of kBatch spread over the Parallel workers.
// Files that cannot be evicted are counted: those set to stay available
// offline by bytes under their entry's path, all others in `notUploaded`.
// Every regular file of at least 1 byte adds one file and its bytes to
// `counter` (may be null).
Removal removeDownloads(const std::vector<std::string>& paths, ScanCounter* counter);

// Whether a failed eviction failed because the file is set to stay
// available offline: the error or its direct underlying error is a
// file-provider error -2008 or -2006.
bool isKeptOffline(const CloudProvider::Error& error);

// ---- Stored annotations

// The stored setting "cloud.keptOffline": entry path -> bytes. Empty when it
// is missing or is not a dictionary of 64-bit integers.
std::map<std::string, int64_t> keptOffline();

}  // namespace CloudDownloads
