/*
 * Compares each installed app with the newest version its source offers and files it by the
 * answer. check() starts all store and feed requests, then takes the responses from a queue that
 * the session's callbacks fill, so only the calling thread writes the result; Homebrew, Flatpak
 * and the Debian count follow in turn. readLookup() and readFeed() turn a response into an Outcome
 * for check() as well as for the single-app calls appStore() and sparkle(). An Outcome with an
 * update means newer, ok alone means up to date, and neither means that no usable answer came.
 */
#include "VantoroKit/Updates/UpdateChecker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Platform/Apps/DebianPackages.h"
#include "Platform/Network/Url.h"
#include "Platform/System/OsRelease.h"
#include "Platform/Text/Locale.h"
#include "PlimsekKit/Versions.h"

// These texts are also the first part of AppUpdate::id() and go into its hash, so changing one
// changes the identity of the updates from that source.
std::string_view rawValue(AppUpdate::Source source) {
  switch (source) {
    case AppUpdate::Source::sparkle:
      return "Sparkle";
    case AppUpdate::Source::appStore:
      return "App Store";
    case AppUpdate::Source::homebrew:
      return "Homebrew";
    case AppUpdate::Source::flatpak:
      return "Flatpak";
  }
  return "";
}

std::string AppUpdate::id() const {
  // The installation is part of a Flatpak key because one identifier can be installed for the user
  // and for the system, and the two need different ids.
  std::string key = app ? app->url : cask ? *cask : flatpak ? installation + "/" + *flatpak : name;
  return std::string(rawValue(source)) + "|" + key;
}

namespace UpdateChecker {
namespace {

// Strictly older: an equal version or a newer installed one gives false, which the readers report
// as up to date.
bool older(std::string_view installed, std::string_view offered) {
  return Versions::compare(installed, offered) == Versions::Order::ascending;
}

UrlSession& sessionOf(const Config& config) { return config.session ? *config.session : session(); }

std::string systemNumber(const Config& config) {
  return osNumber(config.systemVersion ? *config.systemVersion : OsRelease::prettyName());
}

UrlSession::Request answerRequest(std::string url, const Config& config) {
  UrlSession::Request r;
  r.url = std::move(url);
  r.deadline = config.answerDeadline;
  r.maxBody = kAnswerCap;
  return r;
}

// The tests run from strongest to weakest: an update wins over everything, and a default Outcome
// for a checkable app ends in `failed`.
void file(Result& result, const AppBundle& app, Outcome outcome, bool checkable) {
  if (outcome.update) {
    result.updates.push_back(std::move(*outcome.update));
  } else if (!checkable) {
    result.cantCheck.push_back(app);
  } else if (outcome.ok) {
    result.upToDate.push_back(app);
  } else {
    result.failed.push_back(app);
  }
}

}  // namespace

std::optional<std::string> lookupAddress(const AppBundle& app, const Config& config) {
  std::string base = config.storeEndpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // An empty endpoint ends here too, since it has no scheme.
  if (!Url::scheme(base)) return std::nullopt;
  std::string country = Locale::region();
  if (country.empty()) country = "US";
  return base + "/lookup?bundleId=" + Url::queryEscaped(app.bundleID) +
         "&entity=macSoftware&country=" + Url::queryEscaped(country);
}

Outcome readLookup(const AppBundle& app, std::string_view body, std::string_view storeHost) {
  using nlohmann::json;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto results = doc.find("results");
  if (results == doc.end() || !results->is_array() || results->empty()) return {};
  // Only the first entry is read, yet one entry of another type makes the whole answer unusable.
  for (const json& r : *results)
    if (!r.is_object()) return {};
  const json& first = results->front();
  auto version = first.find("version");
  if (version == first.end() || !version->is_string()) return {};
  const std::string& offered = version->get_ref<const std::string&>();
  if (!older(app.version, offered)) return {std::nullopt, true};

  AppUpdate u;
  u.name = app.name;
  u.source = AppUpdate::Source::appStore;
  u.app = app;
  u.installed = app.version;
  u.available = offered;
  auto track = first.find("trackId");
  if (track != first.end() && track->is_number_integer()) {
    std::string digits;
    if (track->is_number_unsigned()) {
      uint64_t v = track->get<uint64_t>();
      if (v <= static_cast<uint64_t>(INT64_MAX)) digits = std::to_string(v);
    } else {
      digits = std::to_string(track->get<int64_t>());
    }
    if (!digits.empty()) u.storeURL = "macappstore://" + std::string(storeHost) + "/app/id" + digits;
  }
  return {std::move(u), true};
}

Outcome readFeed(const AppBundle& app, const UrlSession::Response& response, std::string_view os) {
  if (!response.ok || response.status != 200) return {};
  std::optional<AppcastItem> best = AppcastParser::newest(readAppcast(response.body), os);
  if (!best) return {};
  // The feed's version is compared with the build where there is one, while the user is shown the
  // short version: build 2040 against an offered 2048 is an update, shown perhaps as 3.1.
  const std::string& installed = app.build.empty() ? app.version : app.build;
  if (!older(installed, best->version)) return {std::nullopt, true};

  AppUpdate u;
  u.name = app.name;
  u.source = AppUpdate::Source::sparkle;
  u.app = app;
  u.installed = app.version;
  u.available = best->shortVersion.empty() ? best->version : best->shortVersion;
  // Moved last, because the lines above still read `best`.
  u.item = std::move(best);
  return {std::move(u), true};
}

Outcome appStore(const AppBundle& app, const Config& config) {
  auto address = lookupAddress(app, config);
  if (!address) return {};
  UrlSession::Response r = sessionOf(config).fetch(answerRequest(*address, config));
  if (!r.ok) return {};
  // The body alone decides here: an error page that isn't JSON fails in readLookup().
  return readLookup(app, r.body, config.storeHost);
}

Outcome sparkle(const AppBundle& app, const Config& config) {
  if (!app.feed) return {};
  UrlSession::Response r = sessionOf(config).fetch(answerRequest(*app.feed, config));
  return readFeed(app, r, systemNumber(config));
}

Result check(const std::vector<AppBundle>& apps, const Config& config) {
  Result result;
  const std::string os = systemNumber(config);
  UrlSession& s = sessionOf(config);

  // Answers in the order they arrive, filed by this thread alone.
  struct Answer {
    size_t index;
    bool store;
    UrlSession::Response response;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Answer> answers;  // guarded by mutex
  // Counts requests started but not yet filed; only this thread touches it, so it needs no lock.
  size_t waiting = 0;

  for (size_t i = 0; i < apps.size(); ++i) {
    const AppBundle& app = apps[i];
    std::optional<std::string> address;
    if (app.fromAppStore) {
      address = lookupAddress(app, config);
      if (!address) {
        file(result, app, {}, true);
        continue;
      }
    } else if (app.feed) {
      address = app.feed;
    } else {
      file(result, app, {}, false);
      continue;
    }
    ++waiting;
    // The callback refers to locals of this call, so the loop below must collect every started
    // answer before check() returns. `i` and `store` are copied because the loop moves on.
    s.start(answerRequest(*address, config), [&, i, store = app.fromAppStore](UrlSession::Response r) {
      std::lock_guard<std::mutex> lock(mutex);
      answers.push_back({i, store, std::move(r)});
      // Notified with the lock held, so the waiting thread can't take the last answer and destroy
      // the condition variable during this call.
      arrived.notify_one();
    });
  }

  while (waiting > 0) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping, so answers that arrived while requests were still
    // being started aren't missed.
    arrived.wait(lock, [&] { return !answers.empty(); });
    Answer a = std::move(answers.front());
    answers.pop_front();
    // Parsing happens outside the lock, so other callbacks can deliver meanwhile.
    lock.unlock();
    --waiting;
    const AppBundle& app = apps[a.index];
    Outcome o;
    if (a.store) {
      if (a.response.ok) o = readLookup(app, a.response.body, config.storeHost);
    } else {
      o = readFeed(app, a.response, os);
    }
    file(result, app, std::move(o), true);
  }

  for (AppUpdate& u : homebrew(config)) result.updates.push_back(std::move(u));
  if (config.flatpak)
    for (AppUpdate& u : flatpakUpdates()) result.updates.push_back(std::move(u));
  if (config.systemPackages) result.systemPackages = DebianPackages::upgradable();
  AppBundles::sortByName(result.updates);
  AppBundles::sortByName(result.cantCheck);
  return result;
}

std::vector<AppUpdate> flatpakUpdates() {
  auto installed = Flatpak::installed();
  // Without installed apps the second question to the tool is spared.
  if (!installed || installed->empty()) return {};
  auto updates = Flatpak::updates();
  if (!updates) return {};
  return flatpakUpdates(*installed, *updates);
}

std::vector<AppUpdate> flatpakUpdates(const std::vector<Flatpak::App>& installed,
                                      const std::vector<Flatpak::Update>& updates) {
  std::vector<AppUpdate> out;
  for (const Flatpak::App& app : installed) {
    for (const Flatpak::Update& u : updates) {
      // An update that names no origin matches the identifier alone; otherwise both must agree, so
      // an app from one remote isn't offered another remote's build.
      if (u.identifier != app.identifier || (!u.origin.empty() && u.origin != app.origin)) continue;
      AppUpdate update;
      update.name = app.name;
      update.source = AppUpdate::Source::flatpak;
      update.installed = app.version;
      // A new build without a new version number still is an update; it shows as "newer".
      update.available = u.version.empty() ? "newer" : u.version;
      update.flatpak = app.identifier;
      update.installation = app.installation;
      out.push_back(std::move(update));
      // At most one update for each installed entry, the first that matches.
      break;
    }
  }
  return out;
}

UrlSession::Options sessionOptions() {
  UrlSession::Options o;
  o.userAgent = "Vantoro/1.0 (update check)";
  o.maxPerHost = 6;
  o.idle = std::chrono::seconds(20);
  return o;
}

UrlSession& session() {
  static UrlSession shared(sessionOptions());
  return shared;
}

}  // namespace UpdateChecker
