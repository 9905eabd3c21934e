// libFuzzer target: the background-task dump parser and the readings of its
// records. Any bytes: no crash, no out-of-bounds read; every record holds
// only keys and values of lines that stand in the text, a disposition word
// holds no comma, and a resolved URL is an absolute path.
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Startup/BTM.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = BTM::parse(text);
  const BTMRecord* previous = nullptr;
  for (const BTMRecord& r : records) {
    check(text.find(r.uid) != std::string_view::npos);
    for (const auto& [key, value] : r.fields) {
      check(text.find(key + ": " + value) != std::string_view::npos);
      check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    }
    for (const std::string& word : r.disposition()) check(word.find(',') == std::string::npos);
    for (const BTMRecord* parent : {static_cast<const BTMRecord*>(nullptr), previous}) {
      if (auto url = BTM::url(r, parent)) check(!url->empty() && (*url)[0] == '/');
    }
    previous = &r;
  }
  return 0;
}
