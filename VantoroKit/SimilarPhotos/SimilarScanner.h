// The similar-photo finder: the photos below a folder, taken from the shared
// file index (no walk of its own), ordered by creation time, and gathered
// into groups of near-identical pictures by their image feature prints, each
// photo compared only with the twelve that follow it in that order. Which
// files are photos is PhotoFiles' rule, shared with the index walker.
//
// Stateless: every function may run on any thread. scan() blocks its thread
// for the whole search and reports progress only to the thread's bound
// ScanCounter::current(); prints are made ahead along the creation order,
// and the distances of each photo to the photos of its window batch by
// batch, on a worker for every kPhotosPerWorker photos, all but one of
// Parallel::width() at most where it is more than two (the caller is one of
// them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Uuid.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/SimilarPhotos/FeaturePrint.h"

// One set of near-identical photos, largest first.
struct SimilarGroup {
  Uuid id = Uuid::random();     // new for every group of every scan
  std::vector<FileItem> files;  // each photo's size is its logical size

  // The sizes of the ticked photos; 0 when none or all are ticked (removing
  // every photo of a group is never counted): tickedSize(files).
  int64_t wasted() const;
  bool operator==(const SimilarGroup&) const = default;
};

// A photo that could not be compared: no print could be made of it.
struct UnreadPhoto {
  std::string path;
  int64_t size = 0;  // logical size, as the index has it
  ImageSource::Failure why = ImageSource::Failure::unreadable;
  bool operator==(const UnreadPhoto&) const = default;
};

namespace SimilarScanner {

// How many following photos, in creation order, each photo is compared with.
inline constexpr size_t kWindow = 12;
// Two prints closer than this (strictly, in single precision) are similar.
inline constexpr float kThreshold = 0.4f;
// A worker costs its own working memory touched afresh (about 1 MB of
// planes, decoder buffers and stack) and a wake for every batch: about what
// four photos cost. One works for every this many photos.
inline constexpr size_t kPhotosPerWorker = 32;
// How far prints are made ahead of the grouping, a worker's share: while
// a slow photo (a large PNG costs fifteen JPEGs) is printed, the others go
// on with the photos after it. Each print alive is about 170 kB, and the
// prints of eight workers and a window fit the memory kept for prints
// (eight chunks of twelve), which a print past it costs afresh.
inline constexpr size_t kPrintsPerWorker = 8;

// A photo's print; nothing, with `why` set, when none can be made.
using PrintFunction = std::function<std::optional<FeaturePrint>(const std::string& path, ImageSource::Failure& why)>;
using DistanceFunction = std::function<std::optional<float>(const FeaturePrint&, const FeaturePrint&)>;

struct Result {
  std::vector<SimilarGroup> groups;  // most photos first
  std::vector<UnreadPhoto> unread;   // by path
};

// The groups of similar photos below `root`, most photos first, and the
// photos that could not be compared, with the reason. Photos are
// PhotoFiles' candidates (a photo extension, over 20,000 bytes), outside
// hidden folders, packages and cloud folders, hidden files left out. Each
// photo is the seed of a group unless an earlier seed took it: it gathers
// the photos of its window not yet grouped whose distance to it is below
// kThreshold. Photos without a print, and pairs without a distance, are
// never similar. Never fails: an unreadable root gives nothing.
Result scan(const std::string& root);

// The same with other prints and distances (tests use made-up ones).
// `print` is called from several threads at once, once per photo; so is
// `distance`, for the pairs of each window whose photos had no group yet.
Result scan(const std::string& root, const PrintFunction& print, const DistanceFunction& distance);

// Whether one unticked photo of `group` is still a regular file of the size
// the scan saw. Reads the file system.
bool keepsAPhoto(const SimilarGroup& group);

}  // namespace SimilarScanner
