// Runs one update check and prints its result as JSON: the four lists with
// every field, for golden tests, benchmarks and looking at a real machine.
//
//   vantoro_update_check [--root DIR]... [--brew PATH]... [--no-brew]
//       [--ca FILE] [--store URL] [--store-host HOST] [--os TEXT]
//       [--idle S] [--deadline S] [--sorted] [--stats]
//
// Without --root the real application folders are read; without --brew the
// real Homebrew places. --sorted prints "upToDate" and "failed" by path
// instead of in the order the answers came. --stats writes the peak number
// of open descriptors and the peak resident memory to standard error.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "VantoroKit/Updates/UpdateChecker.h"

namespace {

using nlohmann::ordered_json;

ordered_json optional(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

ordered_json bundle(const AppBundle& a) {
  return {
      {"url", a.url},     {"name", a.name},           {"bundleID", a.bundleID},     {"version", a.version},
      {"build", a.build}, {"feed", optional(a.feed)}, {"edKey", optional(a.edKey)}, {"fromAppStore", a.fromAppStore}};
}

ordered_json release(const AppcastItem& i) {
  return {{"version", i.version},
          {"shortVersion", i.shortVersion},
          {"url", optional(i.url)},
          {"edSignature", optional(i.edSignature)},
          {"length", i.length},
          {"minimumSystem", optional(i.minimumSystem)},
          {"channel", optional(i.channel)},
          {"notes", optional(i.notes)}};
}

ordered_json update(const AppUpdate& u) {
  return {{"id", u.id()},
          {"name", u.name},
          {"source", std::string(rawValue(u.source))},
          {"app", u.app ? ordered_json(u.app->url) : ordered_json()},
          {"installed", u.installed},
          {"available", u.available},
          {"item", u.item ? release(*u.item) : ordered_json()},
          {"storeURL", optional(u.storeURL)},
          {"cask", optional(u.cask)}};
}

ordered_json bundles(std::vector<AppBundle> list, bool sorted) {
  if (sorted) {
    std::stable_sort(list.begin(), list.end(), [](const AppBundle& a, const AppBundle& b) { return a.url < b.url; });
  }
  ordered_json out = ordered_json::array();
  for (const AppBundle& a : list) out.push_back(bundle(a));
  return out;
}

int openDescriptors() {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n - 1;  // the listing's own
}

int usage() {
  std::fprintf(stderr,
               "usage: vantoro_update_check [--root DIR]... [--brew PATH]... [--no-brew] [--ca FILE]\n"
               "       [--store URL] [--store-host HOST] [--os TEXT] [--idle S] [--deadline S]\n"
               "       [--sorted] [--stats]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  std::vector<std::string> brews;
  bool noBrew = false, sorted = false, stats = false;
  UrlSession::Options options = UpdateChecker::sessionOptions();
  UpdateChecker::Config config;
  config.flatpak = config.systemPackages = false;  // only the feeds and the store here
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--root" && more)
      roots.push_back(argv[++i]);
    else if (a == "--brew" && more)
      brews.push_back(argv[++i]);
    else if (a == "--no-brew")
      noBrew = true;
    else if (a == "--ca" && more)
      options.caFile = argv[++i];
    else if (a == "--store" && more)
      config.storeEndpoint = argv[++i];
    else if (a == "--store-host" && more)
      config.storeHost = argv[++i];
    else if (a == "--os" && more)
      config.systemVersion = argv[++i];
    else if (a == "--idle" && more)
      options.idle = std::chrono::seconds(std::atoi(argv[++i]));
    else if (a == "--deadline" && more)
      config.answerDeadline = std::chrono::seconds(std::atoi(argv[++i]));
    else if (a == "--sorted")
      sorted = true;
    else if (a == "--stats")
      stats = true;
    else
      return usage();
  }
  if (noBrew)
    config.brewPaths.clear();
  else if (!brews.empty())
    config.brewPaths = brews;

  std::atomic<bool> done{false};
  std::atomic<int> peakFds{0};
  std::thread sampler;
  if (stats) {
    sampler = std::thread([&] {
      while (!done) {
        peakFds = std::max(peakFds.load(), openDescriptors());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  UrlSession session(options);
  config.session = &session;
  auto apps = AppBundles::all(false, roots.empty() ? AppBundles::defaultRoots() : roots);
  UpdateChecker::Result r = UpdateChecker::check(apps, config);

  ordered_json out;
  out["updates"] = ordered_json::array();
  for (const AppUpdate& u : r.updates) out["updates"].push_back(update(u));
  out["upToDate"] = bundles(r.upToDate, sorted);
  out["cantCheck"] = bundles(r.cantCheck, false);
  out["failed"] = bundles(r.failed, sorted);
  std::cout << out.dump(2) << "\n";

  if (stats) {
    done = true;
    sampler.join();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "apps %zu, peak descriptors %d, peak memory %ld KiB\n", apps.size(), peakFds.load(),
                 ru.ru_maxrss);
  }
  return 0;
}
