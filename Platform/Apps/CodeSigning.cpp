/*
 * Stands in for signature checks by testing whether a bundle is structurally intact. The checks
 * use lstat(), so links are judged as links and not by what they point to.
 */
#include "Platform/Apps/CodeSigning.h"

#include <sys/stat.h>

#include "Platform/Apps/Bundles.h"

namespace {

bool isRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class LinuxCodeSigning : public CodeSigning {
 public:
  Status check(const std::string& path, uint32_t, const std::optional<std::string>& requirement) const override {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return Status::noCode;
    // No signature exists that a requirement could hold for.
    if (requirement) return Status::invalid;
    if (S_ISREG(st.st_mode)) return Status::unsignedCode;
    if (!S_ISDIR(st.st_mode)) return Status::noCode;
    auto bundle = Bundles::open(path);
    if (!bundle || !bundle->info) return Status::invalid;
    auto executable = bundle->value("CFBundleExecutable");
    // The name must be a single path component, or the file tested below could lie outside
    // "Contents/MacOS".
    if (!executable || executable->empty() || executable->find('/') != std::string::npos || *executable == "." ||
        *executable == "..")
      return Status::invalid;
    // The plist was read through a path that may contain links, so both folders are tested again
    // as real ones.
    if (!isRealFolder(path + "/Contents") || !isRealFolder(path + "/Contents/MacOS")) return Status::invalid;
    return isRegularFile(path + "/Contents/MacOS/" + *executable) ? Status::valid : Status::invalid;
  }

  std::optional<SigningInfo> signingInformation(const std::string& path) const override {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // An existing path gets information with its fields unset; std::nullopt is kept for a path
    // that isn't there.
    return SigningInfo{};
  }

  std::optional<std::string> designatedRequirement(const std::string&) const override { return std::nullopt; }
};

}  // namespace

bool CodeSigning::makesStaticCode(const std::string&) const { return false; }

const CodeSigning& CodeSigning::system() {
  static const LinuxCodeSigning checker;
  return checker;
}
