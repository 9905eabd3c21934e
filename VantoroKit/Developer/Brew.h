// What the developer tools know about Homebrew: one installed package, the
// readers of the three listings the developer page runs, the check that
// keeps odd names off brew's command line, and the Homebrew load itself.
//
// Stateless; callable from any thread. load() runs brew and walks folders,
// so it blocks its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One installed formula or cask.
struct BrewPackage {
  std::string name;     // formula name or cask token
  std::string desc;     // a cask without one: its display name, else its token
  std::string version;  // installed version; may be empty
  bool cask = false;
  bool onRequest = true;  // asked for, not only pulled in as a dependency (casks: always)
  bool outdated = false;
  bool pinned = false;  // casks: never
  int64_t size = 0;     // allocated bytes of its folder; 0 until measured

  // "cask:<name>" or "formula:<name>"; also the busy key of its actions.
  std::string id() const { return (cask ? "cask:" : "formula:") + name; }
  bool operator==(const BrewPackage&) const = default;
};

namespace Brew {

// What "cleanup --dry-run" would remove.
struct Cleanup {
  int64_t count = 0;
  int64_t bytes = 0;
  bool operator==(const Cleanup&) const = default;
};

// The Homebrew part of the developer page.
struct Inventory {
  std::vector<BrewPackage> packages;  // largest first
  Cleanup cleanup;
  std::vector<std::string> unneeded;  // what "autoremove" would remove
};

// Each listing may take this long.
inline constexpr double kListTimeout = 120;

// ---- reading listings (any text: unreadable parts give nothing) ----

// The packages of "info --installed --json=v2": formulae, then casks, each
// in the order given; entries without a text name (token) are skipped.
std::vector<BrewPackage> parseInfo(std::string_view text);

// The "Would remove:" lines of "cleanup --dry-run", with the sizes they name.
Cleanup parseCleanup(std::string_view text);

// The names listed under a "Would autoremove" heading of "autoremove --dry-run".
std::vector<std::string> parseAutoremove(std::string_view text);

// ---- names ----

// Letters, digits and "@._+/-" only, never beginning with "-" (an option).
bool validName(std::string_view name);

// validName() and no "." or ".." between slashes: a name brew could read as
// a path out of its own folders is never handed to it.
bool safeName(std::string_view name);

// ---- the load ----

// Homebrew's prefix: `brew` without its last two components
// ("/opt/homebrew/bin/brew" gives "/opt/homebrew").
std::string prefix(const std::string& brew);

// Runs the three listings with the brew at `brew` (their exit status is not
// looked at) and measures each package's folder, Cellar/<name> or
// Caskroom/<name> of the prefix. A listing that fails gives empty results.
Inventory load(const std::string& brew);

}  // namespace Brew
