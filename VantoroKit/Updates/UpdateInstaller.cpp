/*
 * Downloads one update, checks where it comes from and puts the new bundle in place of the
 * installed one, or hands a package to the system's installer. install() fills in the defaults and
 * run() takes the steps in order, stopping at the first Failure; an empty result means success.
 * Trust rests on the update key of the installed app or, without one, on its code signature, which
 * the new bundle or package has to match. The installed app is touched only in the last steps, and
 * the old copy is fetched back from the Trash if the new one can't be moved in.
 */
#include "VantoroKit/Updates/UpdateInstaller.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Apps/RunningApps.h"
#include "Platform/Files/FileCopy.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/MappedFile.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/Network/Url.h"
#include "Platform/Services/Workspace.h"
#include "Platform/Text/Uuid.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Trash.h"

namespace UpdateInstaller {
namespace {

using Kind = Failure::Kind;

constexpr std::string_view kExtensions[] = {"zip", "dmg", "pkg", "mpkg", "tar", "gz", "tgz", "bz2", "xz", "tbz"};
// The part of kExtensions that unpack() reads as tar; an extension added above also needs a branch
// in unpack() or run(), or it ends as noApp.
constexpr std::string_view kTarExtensions[] = {"tar", "gz", "tgz", "bz2", "xz", "tbz"};

// An engaged optional stops the caller, and an empty one lets it go on.
std::optional<Failure> fail(Kind kind) { return Failure{kind, {}}; }

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which non-ASCII bytes can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The config with every default filled in.
struct Resolved {
  UrlSession& session;
  std::string temporary, downloads;
  const CodeSigning& signing;
  History& history;
  std::function<bool(const std::string&)> running;
  std::function<void(const std::string&)> open;
  std::function<int(const std::string&, const std::string&)> moveIntoPlace;
  // A reference to the caller's Config, which therefore has to outlive this struct.
  const Config& raw;
};

Resolved resolve(const Config& c) {
  return Resolved{
      c.session ? *c.session : UpdateChecker::session(),
      c.temporary.empty() ? Paths::temporary() : c.temporary,
      c.downloads.empty() ? Places::downloads() : c.downloads,
      c.signing ? *c.signing : CodeSigning::system(),
      c.history ? *c.history : History::shared(),
      c.running ? c.running : [](const std::string& id) { return !RunningApps::withIdentifier(id).empty(); },
      c.open ? c.open : [](const std::string& path) { Workspace::open(path); },
      c.moveIntoPlace ? c.moveIntoPlace : FileCopy::moveItem,
      c,
  };
}

// The work folder and the mount point of one call, released on every way out:
// the image detached first, then the folder removed.
class Work {
 public:
  Work(const Resolved& r, std::string path) : r_(r), path_(std::move(path)) {}
  ~Work() {
    // Removing the folder first would walk into the mounted image. `mount_` is set only after a
    // successful attach, so other archives skip this.
    if (mount_) Shell::run(r_.raw.hdiutil, {"detach", *mount_, "-force"}, false, r_.raw.toolTimeout);
    FileCopy::removeTree(path_);
  }
  // A copy would detach and remove the same folder twice.
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void attached(std::string mount) { mount_ = std::move(mount); }

 private:
  const Resolved& r_;
  std::string path_;
  std::optional<std::string> mount_;
};

// The download's name: the first candidate with a known extension, else by its bytes.
std::string chooseName(const UrlSession::Response& response, const std::string& itemUrl,
                       const std::string& downloaded) {
  // In order of preference: the name suggested with the response, the response's address, then the
  // address in the feed.
  std::vector<std::string> candidates;
  if (!response.suggestedName.empty()) candidates.push_back(response.suggestedName);
  if (auto last = Url::lastPathComponent(response.url)) candidates.push_back(*last);
  if (auto last = Url::lastPathComponent(itemUrl)) candidates.push_back(*last);
  for (const std::string& c : candidates) {
    // C file calls end a path at a NUL, so such a name would mean another file than the one
    // compared here.
    if (c.find('\0') != std::string::npos) continue;
    // "Editor.zip/" names its folder: the extension is that of its last component.
    if (contains(kExtensions, lower(AppBundles::extension(AppBundles::lastComponent(c))))) return c;
  }
  // Unrecognized bytes give "update.bin", which unpack() refuses as noApp.
  return "update." + sniff(downloaded).value_or("bin");
}

// How much the archive for `app` may unpack to.
Archive::Limits unpackLimits(const Resolved& r, const AppBundle& app) {
  Archive::Limits limits = r.raw.unpackLimits;
  // Without an update key nothing has vouched for the archive before it is unpacked, so its
  // allowance follows the size of the installed app. Were the factor 4, the maximum 1000 and the
  // floor 100, an app of 10 would get 40, raised to 100, and an app of 300 the full 1000.
  if (!app.edKey) {
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(FS::size(app.url), 0));
    // Dividing the maximum instead of multiplying the size first keeps the product from
    // overflowing.
    const uint64_t bound =
        size > limits.maxBytes / kUnverifiedUnpackFactor ? limits.maxBytes : size * kUnverifiedUnpackFactor;
    limits.maxBytes = std::min(limits.maxBytes, std::max(bound, r.raw.unverifiedUnpackFloor));
  }
  return limits;
}

std::optional<Failure> extracted(const Archive::Result& result) {
  if (result.ok) return std::nullopt;
  // Only the size limit gets its own message; other extraction errors read as a download without
  // the app.
  return fail(result.tooLarge ? Kind::tooLarge : Kind::noApp);
}

std::optional<Failure> unpack(const Resolved& r, Work& work, const std::string& file, const std::string& ext,
                              const AppBundle& app) {
  const std::string unpacked = work / "unpacked";
  if (ext == "zip") return extracted(Archive::extract(file, Archive::Format::zip, unpacked, unpackLimits(r, app)));
  if (ext == "dmg") {
    const std::string mount = work / "mount";
    // Mounted read-only at a folder of this call, hidden from the Finder, so that neither the user
    // nor another update meets it.
    const std::vector<std::string> attach = {"attach",      file,          "-nobrowse", "-readonly",
                                             "-noautoopen", "-mountpoint", mount};
    if (Shell::run(r.raw.hdiutil, attach, true, r.raw.toolTimeout) != "0") return fail(Kind::noApp);
    // Recorded at once, so that each return below also detaches the image.
    work.attached(mount);
    auto found = findApp(mount, app.bundleID, 3);
    if (!found) return fail(Kind::noApp);
    // Copied out because the image is detached when Work ends; run() then finds the app under
    // "unpacked", as with the other formats.
    if (FileCopy::copyTree(*found, unpacked + "/" + AppBundles::lastComponent(*found)) != 0) return fail(Kind::noApp);
    return std::nullopt;
  }
  if (contains(kTarExtensions, ext))
    return extracted(Archive::extract(file, Archive::Format::tar, unpacked, unpackLimits(r, app)));
  return fail(Kind::noApp);
}

std::optional<Failure> handOff(const Resolved& r, const AppUpdate& u, const Work& work, const std::string& file,
                               const std::string& ext, bool dryRun) {
  const AppBundle& app = *u.app;
  const std::string package = work / ("update." + ext);
  if (Files::renameNoReplace(file, package) != 0) return fail(Kind::downloadFailed);
  // With an update key, run() has already verified the file itself; without one, the package must
  // come from the installed app's team.
  if (!app.edKey && !packageSignedBySameTeam(package, app.url, r.raw)) return fail(Kind::unverifiable);
  if (dryRun) return std::nullopt;
  std::string name = app.name;
  // A slash would be read as a folder: "A/B" becomes "A-B Update.pkg".
  std::replace(name.begin(), name.end(), '/', '-');
  const std::string destination = r.downloads + "/" + name + " Update." + ext;
  // An earlier copy goes to the Trash, where the user can still get it back.
  if (Files::kind(destination) != Files::Kind::missing) FS::trash({destination}, {}, r.history);
  if (FileCopy::moveItem(package, destination) != 0) return fail(Kind::downloadFailed);
  // Marked before it is opened, so that the system treats it as a download from the start.
  quarantine(destination);
  r.open(destination);
  // Not an error: the user has to finish in the installer, and this kind carries that message back
  // through the same result.
  return Failure{Kind::opened, "package"};
}

// Puts the old bundle back from the Trash by its history entry, after the new one could not take its place.
void putBack(History& history, const std::string& original) {
  auto entries = history.entries();
  // Searched from the end, so the entry just added by the trashing is met before earlier ones for
  // the same path. Entries already restored are passed over, and only one restore is tried.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->original != original || it->restoredTo) continue;
    try {
      history.restore(*it);
    } catch (const std::exception&) {
      // Nothing more can be done from here; the Trash still holds it.
    }
    return;
  }
}

std::optional<Failure> run(const AppUpdate& u, bool dryRun, const Resolved& r) {
  // 1. Only an installed app, a release and an "https" download.
  if (!u.app || !u.item || !u.item->url || Url::scheme(*u.item->url) != "https") return fail(Kind::downloadFailed);
  const AppBundle& app = *u.app;
  const std::string& url = *u.item->url;

  // 2. A running app is not replaced; nothing is fetched for it.
  if (!dryRun && r.running(app.bundleID)) return fail(Kind::appRunning);

  // 3. The download, streamed to a new private file.
  const std::string id = "vantoro-update-" + Uuid::random().string();
  // The random id keeps two updates running at once from sharing a file or folder.
  const std::string downloaded = r.temporary + "/" + id + ".download";
  UrlSession::Request request;
  request.url = url;
  request.deadline = r.raw.downloadDeadline;
  request.maxBody = r.raw.downloadCap;
  // A length stated in the feed tightens the cap to twice that length plus 1 MiB: 10 MiB allows 21
  // MiB. Zero, a negative value or one above the cap leaves the general cap.
  if (u.item->length > 0 && static_cast<uint64_t>(u.item->length) <= r.raw.downloadCap)
    request.maxBody = std::min<uint64_t>(r.raw.downloadCap, uint64_t(u.item->length) * 2 + (1 << 20));
  request.toFile = downloaded;
  UrlSession::Response response = r.session.fetch(request);
  if (!response.ok) return fail(Kind::downloadFailed);
  if (response.status != 200) {
    ::remove(downloaded.c_str());
    return fail(Kind::downloadFailed);
  }

  // 4. The work folder, private to this call.
  std::error_code ec;
  // create_directory returns false without an error when the folder exists, so a folder made by
  // someone else is refused as well.
  if (!std::filesystem::create_directory(r.temporary + "/" + id, ec) || ec) {
    ::remove(downloaded.c_str());
    return fail(Kind::downloadFailed);
  }
  std::filesystem::permissions(r.temporary + "/" + id, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  // From here on Work cleans up on every return; before this point the download had to be removed
  // by hand.
  Work work(r, r.temporary + "/" + id);

  // 5. Into the work folder under its chosen name.
  std::string name = chooseName(response, url, downloaded);
  // Keeps the file directly inside the work folder, whatever name the server suggested.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string file = work / name;
  if (name == "." || name == ".." || Files::renameNoReplace(downloaded, file) != 0) {
    ::remove(downloaded.c_str());
    return fail(Kind::downloadFailed);
  }

  // 6. Proof that the developer made this very file.
  if (app.edKey && !(u.item->edSignature && verifySignature(file, *app.edKey, *u.item->edSignature)))
    return fail(Kind::notSigned);

  // 7. Packages go to the system's installer.
  const std::string ext = lower(AppBundles::extension(name));
  // Branches off after the key check and before unpacking, since a package is checked as a whole
  // file and not as a bundle.
  if (ext == "pkg" || ext == "mpkg") return handOff(r, u, work, file, ext, dryRun);

  // 8-9. Unpacked, and the app with the installed one's identifier found inside.
  Files::makeFolders(work / "unpacked", 0700);
  if (auto f = unpack(r, work, file, ext, app)) return f;
  auto fresh = findApp(work / "unpacked", app.bundleID, 3);
  if (!fresh) return fail(Kind::noApp);

  // 10. The new copy's own signature.
  constexpr uint32_t kFlags = CodeSigning::kCheckAllArchitectures | CodeSigning::kStrictValidate;
  // With a key, step 6 has already tied the file to the developer, so the bundle's signature need
  // only be valid and may come from another team than before. Without one, the installed app's
  // signature is the only link.
  if (app.edKey) {
    if (r.signing.check(*fresh, kFlags) != CodeSigning::Status::valid) return fail(Kind::notSigned);
  } else {
    // Tested before the comparison, so that an installed app without a team reads as unverifiable
    // and not as signed by someone else.
    if (!team(app.url, r.signing)) return fail(Kind::unverifiable);
    if (!meetsRequirement(app.url, *fresh, r.signing)) return fail(Kind::otherSigner);
  }

  // 11-12.
  quarantine(*fresh);
  // A dry run has downloaded and checked everything by now, but has left the installed app alone.
  if (dryRun) return std::nullopt;

  // 13-15. The old copy to the Trash, the new one in its place.
  if (r.running(app.bundleID)) return fail(Kind::appRunning);
  // The app is asked for again just before this, as it may have been started during the download.
  // The trashing records itself in r.history, which putBack() relies on.
  if (!FS::trash({app.url}, {}, r.history).failed.empty()) return fail(Kind::cantReplace);
  if (r.moveIntoPlace(*fresh, app.url) != 0) {
    // Without this the user would be left with no app at all.
    putBack(r.history, app.url);
    return fail(Kind::cantReplace);
  }
  return std::nullopt;
}

}  // namespace

std::string Failure::message() const {
  switch (kind) {
    case Kind::downloadFailed:
      return "The download failed";
    case Kind::notSigned:
      return "The download isn't signed by the app's developer, so it wasn't installed";
    case Kind::unverifiable:
      return "The new version can't be checked, so it wasn't installed";
    case Kind::otherSigner:
      return "The new version is signed by someone else, so it wasn't installed";
    case Kind::noApp:
      return "The download didn't contain the app";
    case Kind::appRunning:
      return "Quit the app first";
    case Kind::cantReplace:
      return "Couldn't replace the app; update it from inside the app";
    case Kind::opened:
      // The one message with a variable part, "package" when it comes from handOff().
      return "Opened the " + opened + " installer to finish";
    case Kind::tooLarge:
      return "The download unpacks to more than an update may take, so it wasn't installed";
  }
  return {};
}

std::optional<Failure> install(const AppUpdate& update, bool dryRun, const Config& config) {
  try {
    // The temporary from resolve() lives until run() returns, so the references that Work keeps to
    // it stay valid.
    return run(update, dryRun, resolve(config));
  } catch (const std::exception&) {
    // Out of memory or a thread that could not start; the app was not touched.
    return fail(Kind::downloadFailed);
  }
}

std::optional<std::string> findApp(const std::string& folder, const std::string& bundleID, int depth) {
  std::error_code ec;
  // With the error code, an unreadable folder ends the search there instead of throwing.
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    const Files::Kind kind = Files::kind(path);
    if (AppBundles::extension(it->path().filename().string()) == "app") {
      // A link named like a bundle could point at the installed app itself.
      if (kind != Files::Kind::folder) continue;
      auto bundle = AppBundles::read(path, true);
      if (bundle && bundle->bundleID == bundleID) return path;
      // A bundle is never searched inside, so a helper app nested in another app isn't taken for
      // the update.
      continue;
    }
    // A depth of 3 allows three folders below the start: a/b/c/Editor.app is found,
    // a/b/c/d/Editor.app is not.
    if (kind == Files::Kind::folder && depth > 0) {
      if (auto found = findApp(path, bundleID, depth - 1)) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> sniff(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  unsigned char head[512];
  const size_t n = std::fread(head, 1, sizeof head, f);
  const std::string_view bytes(reinterpret_cast<const char*>(head), n);
  // The explicit lengths matter where the bytes contain a NUL, which would end a plain literal
  // early. The xz literal is split because the 7 after \xfd would otherwise be read as part of the
  // hex escape.
  const std::pair<std::string_view, const char*> magic[] = {
      {std::string_view("PK\x03\x04", 4), "zip"},
      {"xar!", "pkg"},
      {"\x1f\x8b", "tgz"},
      {"BZh", "tbz"},
      {std::string_view("\xfd"
                        "7zXZ\x00",
                        6),
       "xz"},
  };
  for (const auto& [prefix, kind] : magic)
    if (bytes.substr(0, prefix.size()) == prefix) return kind;
  // A disk image is recognized by a trailer in its last 512 bytes, not by its start: in a file of
  // 10000 bytes the mark is read at 9488.
  if (std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
  const long length = std::ftell(f);
  if (length < 512) return std::nullopt;
  std::fseek(f, length - 512, SEEK_SET);
  char trailer[4];
  if (std::fread(trailer, 1, 4, f) == 4 && std::string_view(trailer, 4) == "koly") return "dmg";
  return std::nullopt;
}

bool verifySignature(const std::string& path, std::string_view edKey, std::string_view edSignature) {
  // sodium_init() returns 1 when the library was already set up, so only a negative value is a
  // failure. The static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  // Standard Base64 exactly: no character skipped, nothing after the text, the exact size.
  auto decode = [](std::string_view text, unsigned char* out, size_t size) {
    size_t length = 0;
    const char* end = nullptr;
    // The decoder stops at the first character it doesn't know and may still succeed, so the end
    // position is compared too. A 32-byte key takes exactly 44 characters and a 64-byte signature
    // 88.
    return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           end == text.data() + text.size() && length == size;
  };
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
  if (!decode(edKey, key, sizeof key) || !decode(edSignature, signature, sizeof signature)) return false;
  // The detached check needs the whole message in one block; mapping the file provides that
  // without reading a large download into memory.
  auto file = MappedFile::open(path);
  if (!file) return false;
  const std::string_view bytes = file->bytes();
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     key) == 0;
}

std::optional<std::string> team(const std::string& bundle, const CodeSigning& signing) {
  auto info = signing.signingInformation(bundle);
  if (!info) return std::nullopt;
  return info->teamIdentifier;
}

bool meetsRequirement(const std::string& installed, const std::string& fresh, const CodeSigning& signing) {
  // The rule comes from the installed copy and is applied to the new one. Taken from the new copy,
  // it would only show that the copy agrees with itself.
  auto requirement = signing.designatedRequirement(installed);
  if (!requirement) return false;
  return signing.check(fresh, CodeSigning::kCheckAllArchitectures | CodeSigning::kStrictValidate, requirement) ==
         CodeSigning::Status::valid;
}

bool packageSignature(std::string_view output, const std::string& team) {
  bool distribution = false, fromTeam = false;
  // Number 1 in the printed chain is the signer's own certificate; the ones after it belong to
  // issuers and say nothing about the team.
  const std::string leafPrefix = "1. Developer ID Installer: ";
  const std::string leafSuffix = "(" + team + ")";
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line == "Status: signed by a developer certificate issued by Apple for distribution") distribution = true;
    // The length test keeps prefix and suffix from overlapping and the subtraction from wrapping.
    // For team ABCDE12345 the line needs at least 27 + 12 = 39 characters, as in "1. Developer ID
    // Installer: Example (ABCDE12345)".
    if (line.size() >= leafPrefix.size() + leafSuffix.size() && line.substr(0, leafPrefix.size()) == leafPrefix &&
        line.substr(line.size() - leafSuffix.size()) == leafSuffix)
      fromTeam = true;
  }
  // Both are needed: the status line doesn't name the team, and the certificate line doesn't give
  // the verdict.
  return distribution && fromTeam;
}

bool packageSignedBySameTeam(const std::string& package, const std::string& installed, const Config& config) {
  auto owner = team(installed, config.signing ? *config.signing : CodeSigning::system());
  if (!owner) return false;
  const std::vector<std::string> args = {"--check-signature", package};
  // The tool runs twice with the same arguments, first for its exit status and then for its text.
  if (Shell::run(config.pkgutil, args, true, config.toolTimeout) != "0") return false;
  return packageSignature(Shell::run(config.pkgutil, args, false, config.toolTimeout), *owner);
}

void quarantine(const std::string& path) {
  char value[64];
  // The time is written in hexadecimal. Even with 16 digits the text takes 30 characters, well
  // within the buffer.
  std::snprintf(value, sizeof value, "0081;%llx;Vantoro;", static_cast<unsigned long long>(std::time(nullptr)));
  Files::setAttribute(path, "com.apple.quarantine", value);
}

}  // namespace UpdateInstaller
