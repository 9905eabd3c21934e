// libFuzzer target: a data folder's MIME globs ("mime/globs2"), which a user
// may write in their own data folder, read by the one reader both the
// organizer's types and System Junk's documents go through. No crash, and:
// each glob kept is one plain extension and a "major/minor" type of one line;
// a folder named again adds nothing; a smaller glob cap keeps the first
// globs; every extension kept has its type in the uniform types' database.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/MimeGlobs.h"
#include "Platform/Text/UniformTypes.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::write("db/mime/globs2", data, size);
  const std::string folder = fuzzfiles::folder() + "/db";
  const MimeGlobs::Globs once = MimeGlobs::read({folder});
  check(once.list.size() <= MimeGlobs::Limits{}.globs);
  size_t kept = 0;
  for (const MimeGlobs::Glob& g : once.list) {
    const std::string_view ext = once.extension(g), type = once.type(g);
    check(!ext.empty() && ext.find_first_of("*?[]:\n") == std::string_view::npos);
    const size_t slash = type.find('/');
    check(slash != std::string_view::npos && slash > 0 && slash + 1 < type.size());
    check(type.find_first_of(":\n") == std::string_view::npos);
    check(g.weight <= 999);
    kept += ext.size() + type.size();
  }
  check(kept == once.text.size());

  const MimeGlobs::Globs again = MimeGlobs::read({folder, folder + "/", folder + "/."});
  check(again.text == once.text && again.list.size() == once.list.size());

  MimeGlobs::Limits few;
  few.globs = 3;
  const MimeGlobs::Globs first = MimeGlobs::read({folder}, few);
  check(first.list.size() == std::min<size_t>(3, once.list.size()));
  check(once.text.starts_with(first.text));
  check(once.capped || first.capped == (once.list.size() > 3));

  const UniformTypes::Database db({folder});
  for (const MimeGlobs::Glob& g : once.list) {
    const auto type = db.type(once.extension(g));
    check(type.has_value() && type->find('/') != std::string::npos);
  }
  return 0;
}
