// A growth snapshot: how large the folders of one root were at one moment,
// made from a file-index tree, looked up by relative path, and stored as a
// ".snap" file (an uncompressed header with the date and totals, then an
// LZFSE-compressed body).
//
// Only folders of at least 10,000,000 bytes up to six levels below the root
// are kept whole, with their names; a smaller folder directly inside a kept
// one is kept as a 32-bit hash of its path with its sizes; nothing deeper.
//
// Plain values: every operation may run on any thread. Names and paths are
// raw bytes, as in the index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Core/Binary.h"
#include "VantoroKit/Core/IndexTree.h"

// One folder that changed between two snapshots (the comparison, Growth.h);
// its Amount is also the answer of a snapshot's size lookup.
struct GrowthRow {
  struct Amount {
    enum class Kind { none, under, exactly };
    Kind kind = Kind::none;
    int64_t value = 0;  // bytes; 0 for none

    // Not recorded itself, but inside a small folder of `bytes`: at most that large.
    static Amount under(int64_t bytes) { return {Kind::under, bytes}; }
    // Recorded with `bytes`.
    static Amount exactly(int64_t bytes) { return {Kind::exactly, bytes}; }
    // Not recorded and inside no recorded small folder.
    static Amount none() { return {}; }
    bool operator==(const Amount&) const = default;
  };

  std::string path;      // relative to the root, as in the snapshots; identifies the row
  std::string fullPath;  // the newer snapshot's root, "/", path ("/" + path under "/")
  Amount before;         // in the older snapshot
  Amount after;          // in the newer snapshot

  // The last non-empty name of `path`; `path` itself when it has none.
  std::string name() const;
  bool operator==(const GrowthRow&) const = default;
};

struct GrowthSnapshot {
  struct Sizes {
    int64_t bytes = 0;     // recursive total, cloud-synced parts included
    int64_t cloud = 0;     // the part of `bytes` in folders carrying the cloud flag
    bool inCloud = false;  // the folder itself carries the cloud flag
    bool operator==(const Sizes&) const = default;
  };

  struct Folder {
    int32_t parent = -1;  // position in `folders`; -1 for the root
    std::string name;     // empty for the root
    std::string path;     // relative to the root, names joined by "/"; empty for the root
    Sizes sizes;
    bool operator==(const Folder&) const = default;
  };

  // The uncompressed head of a file.
  struct Header {
    double date = 0;  // seconds since 1970
    std::string root;
    bool cloud = false;
    int64_t total = 0, cloudTotal = 0, free = 0;
    bool operator==(const Header&) const = default;
  };

  static constexpr uint32_t kMagic = 0x6D534752;  // "RGSm"
  static constexpr uint32_t kVersion = 1;
  static constexpr int64_t kWholeFolderBytes = 10'000'000;
  static constexpr int kDeepest = 6;
  static constexpr uint32_t kMostFolders = 9'999'999;
  static constexpr uint32_t kSmallLimit = 50'000'000;  // a small count must stay below it

  double date = 0;                                 // seconds since 1970
  std::string root;                                // the tree's root exactly as the index names it
  bool cloud = false;                              // the tree was built with cloud-synced folders included
  int64_t free = 0;                                // free bytes of the root's volume
  std::vector<Folder> folders;                     // [0] is the root; parents come first
  std::unordered_map<uint32_t, Sizes> small;       // by hash() of the relative path
  std::unordered_map<std::string, int32_t> index;  // relative path -> position in folders

  // The snapshot of `tree`; std::nullopt when the tree holds no folder.
  static std::optional<GrowthSnapshot> make(const IndexTree& tree, bool cloud, double date, int64_t free);

  // The size of a relative path ("" is the root). With `countCloud` false
  // every amount leaves out the cloud part (bytes - cloud).
  struct Lookup {
    GrowthRow::Amount amount;
    bool inCloud = false;
    bool operator==(const Lookup&) const = default;
  };
  Lookup look(std::string_view path, bool countCloud) const;

  // The file's bytes; std::nullopt when compression fails (a body beyond the
  // decoder's limit).
  std::optional<std::string> encoded() const;

  // The snapshot in a file's bytes; std::nullopt when they break any rule of
  // the format (see the source), with no message. Bytes after the body, and
  // after the small records within it, are ignored.
  static std::optional<GrowthSnapshot> decode(std::string_view bytes);

  // The header at the reader's position (the start of a file); std::nullopt
  // when the magic or version differ, the bytes run out, or a size is
  // negative. The reader is left after the header.
  static std::optional<Header> readHeader(BinaryReader& reader);

  // 32-bit FNV-1a of the bytes of `path`.
  static uint32_t hash(std::string_view path);

  bool operator==(const GrowthSnapshot&) const = default;
};
