// Analysis of the power-management log ("pmset -g log"): the last sleep that
// lasted long enough, with what woke the machine briefly meanwhile, and the
// processes that kept it or its display awake.
//
// Stateless and pure apart from the lookup of application names; callable
// from any thread. Missing or malformed input gives absent values or empty
// lists. Dates are seconds since 1970.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SleepLog {

// One log line.
struct Event {
  double date = 0;
  std::string kind;  // the category column: "Sleep", "Wake", "DarkWake", "Wake Requests", "Assertions", ...
  std::string text;  // the message after the first tab, trimmed
};

// The brief wakes of one cause.
struct Wake {
  std::string title;
  std::string detail;
  int64_t count = 0;
  bool operator==(const Wake&) const = default;
};

// A process that kept the machine or its display awake.
struct Holder {
  std::string name;
  double seconds = 0;       // overlapping periods counted once
  bool screenOnly = false;  // it kept only the display on
  bool operator==(const Holder&) const = default;
};

// A period during which a process kept the machine awake, known otherwise
// than from the log's assertion lines.
struct Held {
  std::string name;
  double start = 0;
  double end = 0;
};

// The last long sleep.
struct Night {
  double start = 0;
  double end = 0;                      // the user's wake
  std::optional<int64_t> chargeStart;  // percent
  std::optional<int64_t> chargeEnd;
  bool onBattery = false;
  std::optional<double> pluggedIn;  // when power was first seen during a sleep begun on battery
  std::vector<Wake> wakes;          // most frequent cause first
};

// The wake request the system chose (marked with a star).
struct Request {
  std::string process;
  std::optional<std::string> info;
  bool operator==(const Request&) const = default;
};

// Display name of an installed application by its identifier.
using AppName = std::function<std::optional<std::string>(const std::string&)>;

std::vector<Event> parse(std::string_view text);

// "yyyy-MM-dd HH:mm:ss Z" (the offset as +hhmm or -hhmm); absent when malformed.
std::optional<double> parseDate(std::string_view text);

std::optional<std::string> appName(const std::string& bundleIdentifier);

std::optional<Night> lastSleep(const std::vector<Event>& events, double minimum, const AppName& names = appName);

// `held` adds periods of holding off system sleep beside those of the log's lines.
std::vector<Holder> keptAwake(const std::vector<Event>& events, double since, double atLeast,
                              const std::vector<Held>& held = {});

bool userWake(std::string_view text);
std::optional<Request> starred(std::string_view text);
std::string requester(const std::optional<std::string>& info, const AppName& names = appName);
std::string detail(const std::string& title);
std::pair<std::string, std::string> darkWakeCause(std::string_view text, const std::optional<Request>& request,
                                                  const AppName& names = appName);
std::optional<std::string> tip(const std::string& title);

}  // namespace SleepLog
