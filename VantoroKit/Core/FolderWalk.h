// A parallel walk of folders on Parallel::drain in which one folder is one
// work item, with two departures that keep every worker busy on trees of
// awkward shapes:
// - a folder's subfolders are handed to the other workers as soon as its
//   names are read, before the status calls of its files are made, so a chain
//   of folders keeps several workers busy (handing out the files instead and
//   going on into the subfolders was slower: the hand-offs cost more);
// - a folder of more than kSplitAbove files has those status calls shared
//   out in slices of kSlice files.
//
// The visitor `v` says what to do; its members are called from several
// threads at once:
//   using Folder = ...;  // one folder to list (movable, default-constructible)
//   using Acc = ...;     // what a slice of files adds up to (default-constructible)
//   unsigned fileNeed, dirNeed;  // BulkDir::Need bits for regular files and for subfolders
//   std::optional<int> open(Folder&, uint64_t& device);
//       its descriptor and device (BulkDir::open, BulkDir::device), or -1 when
//       it cannot be listed; nothing drops the folder without a word
//   std::vector<Folder> listed(Folder&, bool ok, std::vector<DirEntry>& subfolders, int64_t others);
//       after its names were read: its subfolders (with what dirNeed asks
//       for) and the number of entries neither file nor folder; `ok` false
//       when it could not be opened. Returns the folders to walk next.
//   void file(Acc&, const BulkDir::Entry&);  // one file (its type may have
//       changed since the listing: check it); the entry is valid only during the call
//   void done(Folder&, bool ok, std::vector<Acc>& slices);  // all files seen, slices in listing order
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/Parallel.h"

namespace FolderWalk {

inline constexpr uint32_t kSlice = 1024;
inline constexpr uint32_t kSplitAbove = 4096;

// Regular files of one folder waiting for their status calls, by name.
struct Names {
  std::string bytes;  // each name followed by a NUL
  uint32_t count = 0;
  void add(std::string_view name) {
    bytes.append(name);
    bytes.push_back('\0');
    ++count;
  }
};

namespace detail {
void toDirEntry(const BulkDir::Entry& from, DirEntry& to);
}

template <class V>
void run(std::vector<typename V::Folder> roots, V& v) {
  using Folder = typename V::Folder;
  using Acc = typename V::Acc;
  struct Part {
    Names names;
    Acc acc;
  };
  struct Job {
    Folder folder;
    int fd = -1;
    uint64_t device = 0;
    bool ok = false;
    std::vector<std::unique_ptr<Part>> parts;  // appended by the lister only
    std::atomic<uint32_t> pending{1};          // the lister, plus each part handed out
    ~Job() { BulkDir::close(fd); }
  };
  struct Slice {
    std::shared_ptr<Job> job;
    Part* part = nullptr;
  };
  using Item = std::variant<Folder, Slice>;

  auto finish = [&v](Job& job) {
    std::vector<Acc> accs;
    accs.reserve(job.parts.size());
    for (auto& p : job.parts) accs.push_back(std::move(p->acc));
    v.done(job.folder, job.ok, accs);
  };
  auto examine = [&v, &finish](Job& job, Part& part) {
    const char* n = part.names.bytes.data();
    for (uint32_t i = 0; i < part.names.count; ++i) {
      BulkDir::Entry e;
      e.name = std::string_view(n);
      e.type = BulkDir::kRegular;
      n += e.name.size() + 1;
      BulkDir::stat(job.fd, e, v.fileNeed, job.device);
      v.file(part.acc, e);
    }
    part.names = {};
    if (job.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) finish(job);
  };

  std::vector<Item> items;
  items.reserve(roots.size());
  for (auto& r : roots) items.emplace_back(std::move(r));
  Parallel::drain(std::move(items), [&](Item item, Parallel::Handoff<Item>& handoff) -> std::vector<Item> {
    if (auto* s = std::get_if<Slice>(&item)) {
      examine(*s->job, *s->part);
      return {};
    }
    auto job = std::make_shared<Job>();
    job->folder = std::move(std::get<Folder>(item));
    std::optional<int> fd = v.open(job->folder, job->device);
    if (!fd) return {};
    job->fd = *fd;
    job->ok = *fd >= 0;
    std::vector<DirEntry> subfolders;
    int64_t others = 0;
    size_t handed = 0;  // parts given to other workers
    bool split = false;
    std::vector<Item> out;
    if (job->ok) {
      job->parts.push_back(std::make_unique<Part>());
      auto sink = [&](const BulkDir::Entry& listed) {
        if (listed.type == BulkDir::kRegular) {
          Part* p = job->parts.back().get();
          p->names.add(listed.name);
          if (p->names.count < kSlice) return;
          split = split || job->parts.size() * kSlice > kSplitAbove;
          if (split) {
            for (; handed < job->parts.size(); ++handed) {
              job->pending.fetch_add(1, std::memory_order_relaxed);
              out.emplace_back(Slice{job, job->parts[handed].get()});
            }
            handoff(out);
          }
          job->parts.push_back(std::make_unique<Part>());
        } else if (listed.type == BulkDir::kDirectory) {
          BulkDir::Entry e = listed;
          BulkDir::stat(job->fd, e, v.dirNeed, job->device);
          detail::toDirEntry(e, subfolders.emplace_back());
        } else {
          ++others;
        }
      };
      BulkDir::names(job->fd, sink);
    }
    std::vector<Folder> next = v.listed(job->folder, job->ok, subfolders, others);
    for (auto& f : next) out.emplace_back(std::move(f));
    if (split) {
      // The rest goes out too; this worker takes the last part back at once.
      for (; handed < job->parts.size(); ++handed) {
        job->pending.fetch_add(1, std::memory_order_relaxed);
        out.emplace_back(Slice{job, job->parts[handed].get()});
      }
      if (job->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) finish(*job);
      return out;
    }
    // Only when a worker would take them now: otherwise they wait as long
    // either way, and returning them costs less.
    if (handoff.wanted()) handoff(out);
    for (auto& p : job->parts) {
      job->pending.fetch_add(1, std::memory_order_relaxed);
      examine(*job, *p);
    }
    if (job->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) finish(*job);
    return out;
  });
}

}  // namespace FolderWalk
