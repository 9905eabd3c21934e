// libFuzzer target: the in-process extractor on any bytes, as a zip and as a
// (compressed) tar. No crash, no out-of-bounds read, and nothing written
// outside the destination: every folder above it holds only what it held.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Files/FileCopy.h"
#include "Platform/Formats/Archive.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

namespace fs = std::filesystem;

// <the process's own folder>/a/b/c/unpacked, so runs side by side never meet;
// "../../.." from inside still lands in a folder of ours, where it shows.
const std::string& base() {
  static const std::string path = [] {
    const std::string dir = fuzzfiles::folder();
    fs::create_directories(dir + "/a/b/c");
    return dir;
  }();
  return path;
}

// The one name each folder above the destination may hold.
void checkConfined() {
  const std::pair<std::string, std::string> levels[] = {{base(), "a"}, {base() + "/a", "b"}, {base() + "/a/b", "c"}};
  for (const auto& [folder, only] : levels) {
    for (const auto& e : fs::directory_iterator(folder)) check(e.path().filename() == only);
  }
  for (const auto& e : fs::directory_iterator(base() + "/a/b/c")) {
    const std::string name = e.path().filename();
    check(name == "unpacked" || name == "archive");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = base() + "/a/b/c";
  std::ofstream(folder + "/archive", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Archive::Limits limits;
  limits.maxEntries = 2000;
  limits.maxBytes = 8 << 20;
  limits.timeout = std::chrono::seconds(5);
  for (Archive::Format format : {Archive::Format::zip, Archive::Format::tar}) {
    fs::create_directory(folder + "/unpacked");
    Archive::extract(folder + "/archive", format, folder + "/unpacked", limits);
    checkConfined();
    check(FileCopy::removeTree(folder + "/unpacked") == 0);
  }
  return 0;
}
