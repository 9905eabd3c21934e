// Making application bundles for the update tests: a folder with a
// Contents/Info.plist (XML or binary) and, on request, a store receipt.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <plist/plist.h>

#include "tests/TestEnv.h"

namespace appstree {

using Value = std::variant<std::string, int64_t, bool, std::vector<std::string>>;
using Keys = std::vector<std::pair<std::string, Value>>;

enum class Format { xml, binary };

inline std::string infoPlist(const Keys& keys, Format format) {
  plist_t d = plist_new_dict();
  for (const auto& [k, v] : keys) {
    plist_t node = nullptr;
    if (auto* s = std::get_if<std::string>(&v))
      node = plist_new_string(s->c_str());
    else if (auto* i = std::get_if<int64_t>(&v))
      node = plist_new_uint(static_cast<uint64_t>(*i));
    else if (auto* b = std::get_if<bool>(&v))
      node = plist_new_bool(*b);
    else {
      node = plist_new_array();
      for (const auto& e : std::get<std::vector<std::string>>(v))
        plist_array_append_item(node, plist_new_string(e.c_str()));
    }
    plist_dict_set_item(d, k.c_str(), node);
  }
  char* out = nullptr;
  uint32_t len = 0;
  if (format == Format::binary)
    plist_to_bin(d, &out, &len);
  else
    plist_to_xml(d, &out, &len);
  std::string bytes(out, len);
  free(out);
  plist_free(d);
  return bytes;
}

// Writes the bundle at `path` (the ".app" folder).
inline void bundle(const std::string& path, const Keys& keys, Format format = Format::xml, bool receipt = false) {
  testenv::writeFile(path + "/Contents/Info.plist", infoPlist(keys, format));
  if (receipt) testenv::writeFile(path + "/Contents/_MASReceipt/receipt", "receipt");
}

}  // namespace appstree
