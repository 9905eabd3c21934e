// libFuzzer target: an application's Info.plist, through the one property-list
// file reader and the bundle readers (the updates' and the uninstaller's). Any bytes: no crash, no out-of-bounds
// read, no runaway memory; a bundle read must keep the reader's rules.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Apps/Bundles.h"
#include "Platform/Formats/PlistFile.h"
#include "VantoroKit/Updates/AppBundles.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

// One bundle folder for the whole run, its Info.plist rewritten per input;
// in the run's folder, which goes when the run ends.
const std::string& bundle() {
  static const std::string path = [] {
    const std::string dir = fuzzfiles::folder();
    std::filesystem::create_directories(dir + "/Fuzz.app/Contents");
    return dir + "/Fuzz.app";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (auto d = PlistFile::parse(bytes)) {
    for (const char* key : {"CFBundleIdentifier", "CFBundleName", "SUFeedURL", "Device Name"}) {
      (void)d->text(key);
      (void)d->date(key);
    }
  }
  std::ofstream(bundle() + "/Contents/Info.plist", std::ios::binary | std::ios::trunc) << bytes;
  auto opened = Bundles::open(bundle());
  check(opened && opened->path == bundle());
  check(opened->info.has_value() == PlistFile::parse(bytes).has_value());
  (void)opened->identifier();
  for (bool includeApple : {false, true}) {
    if (auto app = AppBundles::read(bundle(), includeApple)) {
      check(app->url == bundle());
      check(includeApple || !app->bundleID.starts_with("com.apple."));
      check(!app->feed || app->feed->starts_with("https:"));
      check(!app->fromAppStore);
    }
  }
  return 0;
}
