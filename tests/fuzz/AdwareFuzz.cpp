// libFuzzer target: the adware matcher on a job's label and program path as
// a property list of untrusted software may give them ("label\nprogram").
// Any bytes: no crash; a program is only taken when it is an absolute path
// without empty, "." or ".." components whose file name has a family or
// holds the label; case never changes a family.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Security/Adware.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string_view label = text.substr(0, cut);
  const std::string_view program = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);

  check(Adware::family(label) == Adware::family(upper(label)));
  if (auto own = Adware::ownProgram(program, label)) {
    check(*own == program && program.size() > 1 && program[0] == '/');
    const std::string p(program);
    check(p.back() != '/' && p.find("//") == std::string::npos);
    check(p.find("/./") == std::string::npos && p.find("/../") == std::string::npos);
    const std::string file = p.substr(p.rfind('/') + 1);
    check(file != "." && file != "..");
    check(Adware::family(file) || lower(file).find(lower(label)) != std::string::npos);
  }
  return 0;
}
