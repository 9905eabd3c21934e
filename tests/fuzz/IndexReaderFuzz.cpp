// libFuzzer target: the ".index" reader on any bytes. Whatever the file
// holds, reading must not crash, read out of bounds, overflow, or take memory
// beyond a small multiple of the file's size; and a file it accepts must give
// a tree whose paths are unique, found again, and written back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VantoroKit/Core/IndexFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::optional<std::string> volume(const std::string&) { return std::string("VOL"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool cloud : {false, true}) {
    IndexFile::Decoded d = IndexFile::decode(bytes, "/r", cloud, "/r", volume);
    if (d.outcome != IndexFile::Outcome::ok) continue;
    const IndexTree& t = d.tree;
    size_t memory = t.dirs.capacity() * sizeof(IndexedDir);
    for (const IndexedDir& dir : t.dirs) memory += dir.files.capacity() * sizeof(IndexedFile);
    check(memory <= 8 * size + 4096);

    std::vector<int64_t> totals = t.totals();
    check(totals.size() == t.dirs.size());
    for (size_t i = 0; i < t.dirs.size(); ++i) {
      std::string p = t.path(int(i));
      auto found = t.find(p);
      check(found && found->exact && found->index == int(i));
      check(p == "/r" || p.starts_with("/r/"));
    }
    std::string again = IndexFile::encode(t, d.lastEvent, "VOL", cloud);
    IndexFile::Decoded e = IndexFile::decode(again, "/r", cloud, "/r", volume);
    // Bytes, not records: a time may be NaN, which equals nothing.
    check(e.outcome == IndexFile::Outcome::ok && e.tree.dirs.size() == t.dirs.size() &&
          IndexFile::encode(e.tree, e.lastEvent, "VOL", cloud) == again);

    IndexTree killed = t;
    killed.kill(int(killed.dirs.size() / 2));
    (void)killed.totals();
  }
  return 0;
}
