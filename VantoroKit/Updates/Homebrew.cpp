// The Homebrew side of the update check: where brew is, running it, and
// reading its list of outdated casks.
#include <chrono>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Updates/UpdateChecker.h"

namespace UpdateChecker {

std::vector<std::string> defaultBrewPaths() { return brewPaths(Places::current()); }

// The order is a preference, since brew() takes the first path that is an executable file: the two
// fixed places come before those listed by Places::homebrew().
std::vector<std::string> brewPaths(const Places::Roots& roots) {
  std::vector<std::string> paths = {Places::systemPath(roots, "/opt/homebrew/bin/brew"),
                                    Places::systemPath(roots, "/usr/local/bin/brew")};
  for (std::string& p : Places::homebrew(roots)) paths.push_back(std::move(p));
  return paths;
}

std::optional<std::string> brew(const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (Files::isExecutableFile(p)) return p;
  return std::nullopt;
}

std::vector<AppUpdate> parseBrew(std::string_view text) {
  using nlohmann::json;
  std::vector<AppUpdate> out;
  // With exceptions switched off, malformed text yields a discarded value. It then gives an empty
  // list, the same answer as when nothing is outdated.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  auto casks = doc.find("casks");
  if (casks == doc.end() || !casks->is_array()) return out;
  // One entry that is not an object empties the whole list, checked before anything is added. An
  // object lacking a text name or current version is merely skipped in the next loop.
  for (const json& c : *casks)
    if (!c.is_object()) return out;
  for (const json& c : *casks) {
    auto name = c.find("name");
    auto current = c.find("current_version");
    if (name == c.end() || !name->is_string() || current == c.end() || !current->is_string()) continue;
    AppUpdate u;
    u.name = name->get<std::string>();
    u.source = AppUpdate::Source::homebrew;
    auto installed = c.find("installed_versions");
    // The emptiness test is what makes front() valid. ["1.2", "1.3"] gives "1.2"; a list holding
    // anything but text leaves `installed` at its default and the update is still reported.
    if (installed != c.end() && installed->is_array() && !installed->empty()) {
      bool allText = true;
      for (const json& v : *installed) allText &= v.is_string();
      if (allText) u.installed = installed->front().get<std::string>();
    }
    u.available = current->get<std::string>();
    u.cask = u.name;
    out.push_back(std::move(u));
  }
  return out;
}

// `ok` needs a start, no timeout, no signal and exit code 0. The output is filled in for every run
// that started, so callers can use it even when `ok` is false, as homebrew() does.
BrewRun runBrew(const std::string& path, const std::vector<std::string>& args, double timeout) {
  const Subprocess::Environment quiet = {
      {"HOMEBREW_NO_AUTO_UPDATE", "1"},
      {"HOMEBREW_NO_ENV_HINTS", "1"},
      {"HOMEBREW_NO_INSTALL_CLEANUP", "1"},
  };
  // `timeout` is in seconds and fractions survive down to a millisecond: 1.5 becomes 1500 ms.
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout));
  Subprocess::Result r = Subprocess::run(path, args, limit, std::chrono::milliseconds(2000), quiet);
  BrewRun run;
  if (!r.started) return run;
  run.out = Utf8::repaired(r.output);
  run.ok = !r.timedOut && r.signal == 0 && r.exitCode == 0;
  return run;
}

std::vector<AppUpdate> homebrew(const Config& config) {
  auto path = brew(config.brewPaths);
  // Without an executable brew the answer is an empty list, not an error, so callers cannot tell
  // it from having no outdated casks.
  if (!path) return {};
  // The exit status is not looked at: brew exits 1 when something is outdated.
  BrewRun run = runBrew(*path, {"outdated", "--cask", "--json=v2"}, static_cast<double>(config.brewTimeout.count()));
  return parseBrew(run.out);
}

}  // namespace UpdateChecker
