// Finding newer versions of installed applications: each one asked of the
// one source that can answer for it (the store lookup for store installs,
// else its own update feed), then Homebrew for outdated casks and Flatpak for
// its apps. AppImages are not checked: their update information names delta
// downloads (zsync, release feeds) without a version to compare, a kind the
// checker does not read. Debian packages are only counted.
//
// Stateless apart from the process-wide session(); every function may run on
// any thread. check(), appStore(), sparkle(), homebrew() and runBrew() block
// their caller until their answers are in, so callers keep them off the
// main thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/Flatpak.h"
#include "Platform/Files/Places.h"
#include "Platform/Network/UrlSession.h"
#include "VantoroKit/Updates/AppBundles.h"
#include "VantoroKit/Updates/Appcast.h"

// One available update.
struct AppUpdate {
  enum class Source { sparkle, appStore, homebrew, flatpak };

  std::string name;  // the app's name, or the cask's
  Source source = Source::sparkle;
  std::optional<AppBundle> app;         // absent for Homebrew
  std::string installed;                // the app's shown version, or the first installed cask version
  std::string available;                // the newer version as shown
  std::optional<AppcastItem> item;      // the chosen release (feed updates only)
  std::optional<std::string> storeURL;  // the store page (store updates with a track id only)
  std::optional<std::string> cask;      // Homebrew only
  std::optional<std::string> flatpak;   // Flatpak only: the app's identifier
  std::string installation;             // Flatpak only: "user", "system" or another installation's name

  // "Sparkle|/Applications/Foo.app", "Homebrew|foo", "Flatpak|user/org.example.Editor".
  std::string id() const;
  bool operator==(const AppUpdate&) const = default;
};

// "Sparkle", "App Store", "Homebrew", "Flatpak".
std::string_view rawValue(AppUpdate::Source source);

template <>
struct std::hash<AppUpdate> {
  size_t operator()(const AppUpdate& u) const noexcept {
    return updatehash::combine(u.name, rawValue(u.source), u.app, u.installed, u.available, u.item, u.storeURL, u.cask,
                               u.flatpak, u.installation);
  }
};

namespace UpdateChecker {

// The outcome of one check.
struct Result {
  std::vector<AppUpdate> updates;     // store and feed updates, then Homebrew's; sorted by name
  std::vector<AppBundle> upToDate;    // answered, nothing newer; in the order answers came
  std::vector<AppBundle> cantCheck;   // neither store receipt nor feed; sorted by name
  std::vector<AppBundle> failed;      // asked, no usable answer; in the order answers came
  std::optional<int> systemPackages;  // Debian packages apt's lists can upgrade; absent without apt
};

// One application's answer: an update or none, and whether the source answered.
struct Outcome {
  std::optional<AppUpdate> update;
  bool ok = false;
};

// A feed or lookup answer may take this long in all and be this large; past
// either it counts as a transport error, so a trickling or endless answer
// cannot hold a check open.
inline constexpr std::chrono::seconds kAnswerDeadline{60};
inline constexpr uint64_t kAnswerCap = 8 << 20;

// "/opt/homebrew/bin/brew", "/usr/local/bin/brew", then Homebrew's Linux places.
std::vector<std::string> defaultBrewPaths();
// The same places under the system root and home of `roots`.
std::vector<std::string> brewPaths(const Places::Roots& roots);

// Where the checker asks; the defaults are the real places.
struct Config {
  std::string storeEndpoint = "https://itunes.apple.com";  // "/lookup" is added
  std::string storeHost = "apps.apple.com";                // host of the store links
  std::optional<std::string> systemVersion;                // default: OsRelease::prettyName()
  std::vector<std::string> brewPaths = defaultBrewPaths();
  UrlSession* session = nullptr;  // default: session()
  std::chrono::milliseconds answerDeadline = kAnswerDeadline;
  std::chrono::seconds brewTimeout{60};
  bool flatpak = true;         // ask the flatpak tool on PATH for updates
  bool systemPackages = true;  // count the Debian packages apt can upgrade
};

// ---- checking ----

// Asks every application's source at once, then Homebrew. Never fails:
// problems only move applications to `failed` or shorten `updates`.
Result check(const std::vector<AppBundle>& apps, const Config& config = {});

// The store lookup of `app` by its identifier, in the locale's region ("US"
// without one). ok is false on a transport error or an answer without a
// first result carrying a text "version".
Outcome appStore(const AppBundle& app, const Config& config = {});

// The feed check of `app`: its newest release for this system against its
// build (else its version). ok is false on a transport error, a status
// other than 200, or no release to offer.
Outcome sparkle(const AppBundle& app, const Config& config = {});

// ---- reading answers (what appStore() and sparkle() do with a response) ----

// The lookup address for `app`; std::nullopt when the endpoint is no URL.
std::optional<std::string> lookupAddress(const AppBundle& app, const Config& config);
Outcome readLookup(const AppBundle& app, std::string_view body, std::string_view storeHost);
Outcome readFeed(const AppBundle& app, const UrlSession::Response& response, std::string_view os);

// ---- Homebrew ----

// The first of `paths` that is an executable file, looked up anew each call.
std::optional<std::string> brew(const std::vector<std::string>& paths = defaultBrewPaths());

// The outdated casks Homebrew reports ("outdated --cask --json=v2"); empty
// when Homebrew is missing, fails or prints no usable JSON.
std::vector<AppUpdate> homebrew(const Config& config = {});

// The casks of Homebrew's JSON output; empty unless it is an object with a
// "casks" array of objects. Casks without text "name" and "current_version"
// are skipped.
std::vector<AppUpdate> parseBrew(std::string_view text);

// Runs Homebrew at `path` with `args`, without auto-update, hints or
// clean-up, its whole process group stopped after `timeout` seconds. `out`
// is standard output as UTF-8 (bad bytes replaced); `ok` only when it
// exited by itself with status 0.
struct BrewRun {
  std::string out;
  bool ok = false;
};
BrewRun runBrew(const std::string& path, const std::vector<std::string>& args, double timeout);

// ---- Flatpak ----

// The updates Flatpak offers for its installed apps (each installed app whose
// identifier and origin "remote-ls --updates" lists), with the installed and
// the new version; empty without the tool or when it fails.
std::vector<AppUpdate> flatpakUpdates();

// The same from the tool's two answers.
std::vector<AppUpdate> flatpakUpdates(const std::vector<Flatpak::App>& installed,
                                      const std::vector<Flatpak::Update>& updates);

// ---- the session ----

// What the process-wide session is made with: the User-Agent, 6 connections
// per host, 20 s idle. Tests add their own CA and shorten the idle time.
UrlSession::Options sessionOptions();

// The one session for every update request of the process (the installer's
// downloads too), made on first use.
UrlSession& session();

}  // namespace UpdateChecker
