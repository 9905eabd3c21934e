// libFuzzer target: an extension's "manifest.json" with its message
// catalogue, and a Firefox profile's "extensions.json", read from real files.
// Any bytes: no crash; a record always names its add-on by a non-empty id.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VantoroKit/Security/BrowserExtensions.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// One folder for the whole run, laid out as an extension's version folder
// and as a Firefox "Profiles" folder; removed when the run ends.
struct Folder {
  std::string path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantoro-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
    std::filesystem::create_directories(path + "/ext/_locales/en");
    std::filesystem::create_directories(path + "/Profiles/p");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& folder() {
  static const Folder dir;
  return dir.path;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = folder();
  put(dir + "/ext/_locales/en/messages.json", data, size);
  // A name that asks for a message, so the catalogue is always read.
  const std::string named = "{\"name\": \"__MSG_n__\", \"version\": \"1\"}";
  put(dir + "/ext/manifest.json", reinterpret_cast<const uint8_t*>(named.data()), named.size());
  (void)BrowserExtensions::chromiumManifest(dir + "/ext");
  put(dir + "/ext/manifest.json", data, size);
  if (auto m = BrowserExtensions::chromiumManifest(dir + "/ext")) (void)m->name.size();
  put(dir + "/Profiles/p/extensions.json", data, size);
  for (const BrowserExtension& e : BrowserExtensions::firefox(dir + "/Profiles")) {
    check(e.browser == "Firefox" && e.profile == "p" && !e.name.empty());
  }
  return 0;
}
