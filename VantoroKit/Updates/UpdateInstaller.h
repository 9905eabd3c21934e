// Installing an update found through an application's own feed: the
// download, proof that it comes from the app's developer, unpacking, the new
// copy's code signature, then the old copy to the Trash and the new one in
// its place. An installer package is handed to the system's installer
// instead, through the Downloads folder.
//
// Stateless; every function may run on any thread. install() blocks its
// caller for the whole download and unpacking, so callers keep it off the
// main thread. Each call owns a work folder "vantoro-update-<UUID>" in the
// temporary folder and removes it on every way out (after detaching an
// attached image).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Apps/CodeSigning.h"
#include "Platform/Formats/Archive.h"
#include "Platform/Network/UrlSession.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Updates/UpdateChecker.h"

namespace UpdateInstaller {

// Why an install did not complete, or how it was handed off.
struct Failure {
  enum class Kind {
    downloadFailed,
    notSigned,
    unverifiable,
    otherSigner,
    noApp,
    appRunning,
    cantReplace,
    opened,
    tooLarge
  };
  Kind kind = Kind::downloadFailed;
  std::string opened;  // the installer's kind, for Kind::opened only ("package")

  // The user's text: "The download failed", "Opened the package installer to finish", ...
  std::string message() const;
  bool operator==(const Failure&) const = default;
};

// A download may be this large, and with an announced length at most twice
// that plus 1 MiB; it may take this long in all.
inline constexpr uint64_t kDownloadCap = uint64_t{4} << 30;
inline constexpr std::chrono::minutes kDownloadDeadline{30};

// Without a key, nothing proves where an archive comes from before it is
// unpacked: it may unpack to this many times the size of the app it
// replaces, and to the floor when that is more.
inline constexpr uint64_t kUnverifiedUnpackFactor = 4;
inline constexpr uint64_t kUnverifiedUnpackFloor = uint64_t{1} << 30;

// What the installer works with; the defaults are the real ones.
struct Config {
  UrlSession* session = nullptr;  // default: UpdateChecker::session()
  std::string temporary;          // default: Paths::temporary()
  std::string downloads;          // where packages go; default: Places::downloads()
  std::string hdiutil = "/usr/bin/hdiutil";
  std::string pkgutil = "/usr/sbin/pkgutil";
  double toolTimeout = 60;               // seconds, for each run of hdiutil and pkgutil
  const CodeSigning* signing = nullptr;  // default: CodeSigning::system()
  History* history = nullptr;            // default: History::shared()
  // Whether an application with this identifier runs; default: RunningApps.
  std::function<bool(const std::string& bundleID)> running;
  // Opens a handed-off package; default: Workspace::open.
  std::function<void(const std::string& path)> open;
  // Moves the new copy into place (0 or an errno); default: FileCopy::moveItem.
  std::function<int(const std::string& from, const std::string& to)> moveIntoPlace;
  Archive::Limits unpackLimits;
  uint64_t unverifiedUnpackFloor = kUnverifiedUnpackFloor;
  uint64_t downloadCap = kDownloadCap;
  std::chrono::milliseconds downloadDeadline = kDownloadDeadline;
};

// Installs `update` (a feed update). Nothing when the new version is in place
// or, in a dry run, would have been: a dry run stops after marking the new
// copy (a package: after its signature check) and leaves the installed app
// alone. Never throws.
std::optional<Failure> install(const AppUpdate& update, bool dryRun, const Config& config = {});

// ---- the steps, each usable alone ----

// The first bundle directly in `folder` or up to `depth` folder levels below
// it whose identifier is `bundleID`, depth first in listing order. Only real
// folders are looked at and looked into: a link named "*.app" is passed over.
std::optional<std::string> findApp(const std::string& folder, const std::string& bundleID, int depth);

// The kind of a download by its first bytes (or a disk image's trailer):
// "zip", "pkg", "tgz", "tbz", "xz", "dmg"; std::nullopt for anything else.
std::optional<std::string> sniff(const std::string& path);

// Whether `edSignature` is a valid Ed25519 signature of the file's bytes
// under the public key `edKey`, both standard Base64 with nothing skipped
// (the key 32 bytes, the signature 64). The file is mapped, not copied.
bool verifySignature(const std::string& path, std::string_view edKey, std::string_view edSignature);

// The team identifier of the bundle's code signature; none on Linux.
std::optional<std::string> team(const std::string& bundle, const CodeSigning& signing = CodeSigning::system());

// Whether the new bundle `fresh` meets the installed bundle's designated requirement.
bool meetsRequirement(const std::string& installed, const std::string& fresh,
                      const CodeSigning& signing = CodeSigning::system());

// Whether pkgutil's "--check-signature" text says the package was signed
// for distribution with a Developer ID Installer certificate of `team`
// (only the first certificate of the chain counts).
bool packageSignature(std::string_view output, const std::string& team);

// Whether the package is signed by the team of the installed bundle: that
// team must exist, and pkgutil must both pass the package and name it.
bool packageSignedBySameTeam(const std::string& package, const std::string& installed, const Config& config = {});

// Marks the item itself as downloaded ("com.apple.quarantine": "0081;" +
// the time in hexadecimal seconds + ";Vantoro;"). Failures are ignored.
void quarantine(const std::string& path);

}  // namespace UpdateInstaller
