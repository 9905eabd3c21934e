// Application bundles for tests: a "*.app" folder with an Info.plist (XML or
// binary) and a few kilobytes of real data, and Library entries around it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <plist/plist.h>

#include "tests/TestEnv.h"

namespace appfixture {

enum class Format { xml, binary };

// An Info.plist of text values.
inline std::string infoPlist(const std::map<std::string, std::string>& values, Format format = Format::xml) {
  plist_t dict = plist_new_dict();
  for (const auto& [k, v] : values) plist_dict_set_item(dict, k.c_str(), plist_new_string(v.c_str()));
  char* out = nullptr;
  uint32_t length = 0;
  if (format == Format::xml) {
    plist_to_xml(dict, &out, &length);
  } else {
    plist_to_bin(dict, &out, &length);
  }
  std::string bytes(out ? out : "", length);
  std::free(out);
  plist_free(dict);
  return bytes;
}

// A bundle at `path` declaring `id` (none when empty) and, when given, `name`,
// with `bytes` of data in its executable's place.
inline void bundle(const std::string& path, const std::string& id, std::optional<std::string> name = std::nullopt,
                   Format format = Format::xml, size_t bytes = 8192) {
  std::map<std::string, std::string> values;
  if (!id.empty()) values["CFBundleIdentifier"] = id;
  if (name) values["CFBundleName"] = *name;
  testenv::writeFile(path + "/Contents/Info.plist", infoPlist(values, format));
  testenv::writeFile(path + "/Contents/MacOS/main", std::string(bytes, 'x'));
}

// A file of `bytes` real bytes, its folders made.
inline void file(const std::string& path, size_t bytes = 4096) { testenv::writeFile(path, std::string(bytes, 'x')); }

// A folder holding one file of `bytes`.
inline void folder(const std::string& path, size_t bytes = 4096) { file(path + "/data", bytes); }

}  // namespace appfixture
