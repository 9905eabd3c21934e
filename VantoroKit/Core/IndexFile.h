// The ".index" cache file of the file index: little-endian, magic 0x6D534958
// ("XISm"), version 1, then the last event, volume, root, walk base, cloud
// byte, directory count and the directory records, parents before children.
//
// Stateless; callable from any thread.
//
// `decode` never trusts the file. It does not check (and so accepts): flag
// bits it does not know, times of any value, sizes that disagree with each
// other. It rejects, before reserving memory for them, counts that cannot fit
// in the bytes left, and rejects any record that breaks the tree's shape
// (parent, depth, names a listing could not have produced), so no later path
// computation can escape the root or loop. Memory it takes stays within a
// small multiple of the file's size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VantoroKit/Core/IndexTree.h"

namespace IndexFile {

inline constexpr uint32_t kMagic = 0x6D534958;
inline constexpr uint32_t kVersion = 1;
// A directory record that declares more files than this is damage.
inline constexpr uint32_t kMaxFilesPerDir = 9'999'999;

// The bytes of the file for `tree`. Only live records whose ancestors are all
// written are written, renumbered in array order.
std::string encode(const IndexTree& tree, uint64_t lastEvent, std::string_view volume, bool includeCloud);

enum class Outcome {
  ok,       // `tree` and `lastEvent` are set
  foreign,  // another magic or version (or too short to tell): leave the file alone
  discard,  // another root, cloud setting, walk base or volume, or damage: delete the file
};

struct Decoded {
  Outcome outcome = Outcome::discard;
  IndexTree tree;  // every record alive, children rebuilt from the parent numbers
  uint64_t lastEvent = 0;
};

// Reads a file written for `root` with `includeCloud`, whose records are
// listed under `walkBase`. `volumeOf(walkBase)` gives the identifier of the
// volume now holding the walk base (nothing when it has none); it is asked
// only after the root and cloud setting matched.
Decoded decode(std::string_view bytes, const std::string& root, bool includeCloud, const std::string& walkBase,
               const std::function<std::optional<std::string>(const std::string&)>& volumeOf);

}  // namespace IndexFile
