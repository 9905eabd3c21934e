// Runs one scan of what starts by itself and prints it as JSON: the jobs and
// login items with every field, for the golden test, the benchmark and
// looking at a real machine.
//
//   vantoro_startup_scan [--home DIR] [--root DIR] [--launchctl PATH]
//       [--systemctl PATH] [--uid N] [--dump FILE] [--repeat N]
//
// Without options the real home folder, "/", the real tools and the current
// user are read, with no dump. --dump reads a background-task dump from FILE
// (as the helper would answer it). --repeat scans N times and prints the
// last, with the time per scan on standard error.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "VantoroKit/Startup/BackgroundItems.h"

namespace {

using nlohmann::ordered_json;

ordered_json optional(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

ordered_json signature(const std::optional<Signature>& s) {
  if (!s) return nullptr;
  return {{"kind", std::string(rawName(s->kind))},
          {"developer", optional(s->developer)},
          {"notarised", s->notarised},
          {"summary", s->summary()}};
}

ordered_json date(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return nullptr;
  const std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

ordered_json item(const BackgroundItem& i) {
  ordered_json out = {{"label", i.label},
                      {"plist", i.plist},
                      {"program", optional(i.program)},
                      {"scope", std::string(rawValue(i.scope))},
                      {"enabled", i.enabled},
                      {"listedName", optional(i.listedName)},
                      {"signature", signature(i.signature)},
                      {"added", date(i.added)},
                      {"running", i.running},
                      {"starts", optional(i.starts)}};
  // Only where it is so, as the golden files have no such items.
  if (i.programUnknown) out["programUnknown"] = true;
  return out;
}

ordered_json login(const LoginItem& i) {
  return {{"id", i.id},
          {"name", i.name},
          {"kind", i.kind == LoginItem::Kind::app ? "app" : "inside"},
          {"url", optional(i.url)},
          {"appName", optional(i.appName)},
          {"appURL", optional(i.appURL)},
          {"bundleID", optional(i.bundleID)},
          {"enabled", i.enabled},
          {"running", i.running},
          {"signature", signature(i.signature)}};
}

int usage() {
  std::fprintf(stderr,
               "usage: vantoro_startup_scan [--home DIR] [--root DIR] [--launchctl PATH] [--systemctl PATH]\n"
               "       [--uid N] [--dump FILE] [--repeat N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BackgroundItems::World w = BackgroundItems::World::current();
  std::optional<std::vector<BTMRecord>> btm;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--home")
      w.home = v;
    else if (a == "--root")
      w.root = v;
    else if (a == "--launchctl")
      w.launchctl = v;
    else if (a == "--systemctl")
      w.systemctl = v;
    else if (a == "--uid")
      w.uid = static_cast<uid_t>(std::stoul(v));
    else if (a == "--repeat")
      repeat = std::max(1, std::stoi(v));
    else if (a == "--dump") {
      auto text = Files::readAll(v);
      if (text.error != 0) {
        std::fprintf(stderr, "cannot read %s\n", v.c_str());
        return 1;
      }
      auto records = BTM::parse(text.data);
      if (!records.empty()) btm = std::move(records);  // as the model: no records, no dump
    } else {
      return usage();
    }
  }
  // The Linux places follow the home folder and root given.
  w.places = Places::ofHome(w.home, w.places.userName, w.places);
  w.places.root = w.root;

  BackgroundItems::Scan scan;
  for (int n = 0; n < repeat; ++n) {
    const auto start = std::chrono::steady_clock::now();
    scan = BackgroundItems::scan(btm, w);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (repeat > 1) std::fprintf(stderr, "scan %.2f ms\n", took.count());
  }
  ordered_json out = {
      {"items", ordered_json::array()}, {"login", ordered_json::array()}, {"loginKnown", scan.loginKnown}};
  for (const auto& i : scan.items) out["items"].push_back(item(i));
  for (const auto& i : scan.login) out["login"].push_back(login(i));
  std::cout << out.dump(2) << "\n";
  return 0;
}
