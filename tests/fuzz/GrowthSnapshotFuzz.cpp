// libFuzzer target: a growth snapshot file, and the same bytes as a bare
// LZFSE stream. Whatever they hold, decoding must not crash, read out of
// bounds or overflow, and must keep within the target's memory limit; a
// snapshot it accepts must keep its invariants and be written back to bytes
// that decode to the same bytes again; a stream it accepts must survive our
// own encoder.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Formats/Lzfse.h"
#include "VantoroKit/Growth/GrowthSnapshot.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> out = Lzfse::decode(bytes)) {
    const std::optional<std::string> again = Lzfse::encode(*out);
    check(again && Lzfse::decode(*again) == *out);
  }

  const std::optional<GrowthSnapshot> s = GrowthSnapshot::decode(bytes);
  if (!s) return 0;
  check(!s->folders.empty() && s->folders[0].parent == -1 && s->folders[0].path.empty());
  for (size_t i = 1; i < s->folders.size(); ++i) {
    const GrowthSnapshot::Folder& f = s->folders[i];
    check(f.parent >= 0 && size_t(f.parent) < i);
    const std::string& parent = s->folders[size_t(f.parent)].path;
    check(f.path == (parent.empty() ? f.name : parent + "/" + f.name));
    check(s->folders[size_t(s->index.at(f.path))].path == f.path);
    check(s->look(f.path, true).amount.kind == GrowthRow::Amount::Kind::exactly);
    (void)s->look(f.path + "/x/y", false);
  }
  const std::optional<std::string> file = s->encoded();
  check(file);
  const std::optional<GrowthSnapshot> back = GrowthSnapshot::decode(*file);
  check(back && back->encoded() == file);
  return 0;
}
