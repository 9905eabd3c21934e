// libFuzzer target: the MIME database's globs ("mime/globs2"), which a user
// may write in their own data folder, read as System Junk reads them. No
// crash, and: a type is never empty, always "major/minor" and of one line;
// a name without an extension has none; what is work in a cache has a type;
// the same file read twice over answers as once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VantoroKit/Recognition/Documents.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

// Names to ask about: a few fixed ones, and one per line of the input, its
// text after the last "." (a glob's extension, or whatever the line holds).
std::vector<std::string> names(std::string_view in) {
  std::vector<std::string> out{"a.md", "x.tar.gz", "Report.DOCX", "noext", ".hidden", "a.", "..", "a.b.c.d"};
  size_t start = 0;
  while (start < in.size() && out.size() < 64) {
    size_t nl = in.find('\n', start);
    if (nl == std::string_view::npos) nl = in.size();
    const std::string_view line = in.substr(start, nl - start);
    start = nl + 1;
    const size_t dot = line.rfind('.');
    if (dot != std::string_view::npos) out.push_back("file." + std::string(line.substr(dot + 1, 256)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::write("db/mime/globs2", data, size);
  const std::string folder = fuzzfiles::folder() + "/db";
  const Documents::Database once = Documents::Database::read({folder});
  const Documents::Database twice = Documents::Database::read({folder, folder});
  for (const std::string& name : names(std::string_view(reinterpret_cast<const char*>(data), size))) {
    const auto type = once.typeOf(name);
    if (type) {
      check(!type->empty() && type->find('/') != std::string::npos && type->find('\n') == std::string::npos);
    }
    if (name.find('.', 1) == std::string::npos) check(!type);
    const bool work = once.isWorkInCache(name);
    if (work) check(type.has_value());
    check(twice.typeOf(name) == type);
    check(twice.isDocument(name) == once.isDocument(name));
    check(twice.isWorkInCache(name) == work);
  }
  return 0;
}
