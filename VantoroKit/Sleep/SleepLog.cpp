/*
 * Turns the text of a power log into dated events and draws two reports from them: the latest long
 * enough sleep with what woke the machine during it, and who kept the machine awake and for how
 * long. parse() makes the events; lastSleep() and keptAwake() each walk a list of them on their
 * own, so events built elsewhere in the same wording work as well. lastSleep() depends on the
 * events being in time order, while keptAwake() does not. The titles that requester() and
 * darkWakeCause() return are also the keys by which detail() and tip() find their texts, so a
 * title must be changed in all of them together.
 */
#include "VantoroKit/Sleep/SleepLog.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "Platform/Apps/Applications.h"
#include "Platform/Text/Calendar.h"
#include "Platform/Text/Text.h"

namespace SleepLog {
namespace {

// Lock types whose time counts as keeping the system awake. Time under screenTypes() is added up
// apart, and a type in neither set is dropped by keptAwake().
const std::set<std::string>& wakeTypes() {
  static const std::set<std::string> t{"PreventUserIdleSystemSleep", "NoIdleSleepAssertion", "PreventSystemSleep"};
  return t;
}
const std::set<std::string>& screenTypes() {
  static const std::set<std::string> t{"NoDisplaySleepAssertion", "PreventUserIdleDisplaySleep"};
  return t;
}
// Compared with the name as the log has it, before keptAwake() renames any holder.
const std::set<std::string>& ignored() {
  static const std::set<std::string> t{"powerd", "WindowServer", "kernel_task", "hidd", "loginwindow"};
  return t;
}

std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// Changes ASCII letters only, so the bytes of UTF-8 characters pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Counts UTF-8 characters, not bytes: continuation bytes (10xxxxxx) are skipped. The result is
// never more than the size in bytes.
size_t characters(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text must be the number: empty text, trailing characters or a value out of T's range
// give nothing.
template <typename T>
std::optional<T> decimal(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Reads the digits directly after the first "Charge:", so "(Charge:82%)" gives 82. Without a digit
// right there, the level is unknown.
std::optional<int64_t> charge(std::string_view text) {
  size_t at = text.find("Charge:");
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + 7, end = begin;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end == begin) return std::nullopt;
  return decimal<int64_t>(text.substr(begin, end - begin));
}

// False on mains power and also when the text names no power source.
bool usingBattery(std::string_view text) { return contains(lower(text), "using batt"); }

std::vector<std::string_view> words(std::string_view s, char separator) { return Text::pieces(s, separator); }

// Raises the first letter of each word and lowers the others, ASCII only: "daily NEWS" becomes
// "Daily News".
std::string capitalized(std::string_view s) {
  std::string out(s);
  bool start = true;
  for (auto& c : out) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      start = true;
      continue;
    }
    if (start && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (!start && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    start = false;
  }
  return out;
}

// Length of the union of the periods.
double total(std::vector<std::pair<double, double>> periods) {
  // Sorting by start lets one pass do: each period adds only what lies past the furthest end so
  // far. (0,10), (5,20), (30,40) add 10, 10 and 10, so 30, and the overlap of 5 is counted once.
  std::sort(periods.begin(), periods.end());
  double cursor = -1e300, sum = 0;
  for (const auto& [start, end] : periods) {
    if (end > cursor) {
      sum += end - std::max(cursor, start);
      cursor = end;
    }
  }
  return sum;
}

}  // namespace

// Needs exactly 25 bytes: nineteen of date and time, a space, a sign and a four-digit offset.
// Everything else gives nothing, which is how parse() tells event lines from others.
std::optional<double> parseDate(std::string_view s) {
  if (s.size() != 25 || s[19] != ' ' || (s[20] != '+' && s[20] != '-')) return std::nullopt;
  for (size_t i = 21; i < 25; ++i)
    if (!isDigit(s[i])) return std::nullopt;
  auto t = s[10] == ' ' ? Calendar::utc(s.substr(0, 19)) : std::nullopt;
  if (!t) return std::nullopt;
  int offset = ((s[21] - '0') * 10 + (s[22] - '0')) * 3600 + ((s[23] - '0') * 10 + (s[24] - '0')) * 60;
  // The time was read as if it were UTC, so the offset is taken off again: "+0230" is 9000 seconds
  // and is subtracted, "-0230" is added.
  return static_cast<double>(*t - (s[20] == '-' ? -offset : offset));
}

std::vector<Event> parse(std::string_view text) {
  std::vector<Event> events;
  for (std::string_view line : words(text, '\n')) {
    // At least 27 characters means at least 27 bytes, so both cuts at 25 below stay inside the
    // line.
    if (characters(line) < 27) continue;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto date = parseDate(line.substr(0, 25));
    if (!date) continue;
    // Keeps tab - 25 from wrapping round, as it is unsigned. The kind is what stands between the
    // date and the first tab.
    if (tab < 25) continue;
    events.push_back({*date, trim(line.substr(25, tab - 25)), trim(line.substr(tab + 1))});
  }
  return events;
}

std::optional<std::string> appName(const std::string& bundleIdentifier) {
  return Applications::displayName(bundleIdentifier);
}

// Matches exact case anywhere in the text. The timed wake that SleepJournal words as "a timer, to
// sleep on" holds none of these, so lastSleep() lets the sleep run on through it.
bool userWake(std::string_view text) {
  for (std::string_view word : {"lid", "UserActivity", "HID Activity", "PowerButton", "Power Button"})
    if (contains(text, word)) return true;
  return false;
}

std::optional<Request> starred(std::string_view text) {
  static constexpr std::string_view kMark = "[*process=";
  size_t at = text.find(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kMark.size());
  // When neither a space nor a bracket follows, both finds give npos and the name runs to the end
  // of the text.
  size_t stop = std::min(rest.find(' '), rest.find(']'));
  Request r;
  r.process = std::string(rest.substr(0, stop));
  // Limits the search to the starred request's own bracket, so that the info of a later request is
  // not taken for it.
  std::string_view bracket = rest.substr(0, rest.find(']'));
  static constexpr std::string_view kInfo = "info=\"";
  size_t info = bracket.find(kInfo);
  if (info != std::string_view::npos) {
    std::string_view after = bracket.substr(info + kInfo.size());
    r.info = std::string(after.substr(0, after.find('"')));
  }
  return r;
}

std::string requester(const std::optional<std::string>& info, const AppName& names) {
  if (!info) return "macOS maintenance";
  static constexpr std::string_view kPush = "pushLaunch.";
  size_t at = info->find(kPush);
  if (at != std::string::npos) {
    // The rest of the info is taken as the app's identifier. If `names` is empty or doesn't know
    // it, its last part serves: "pushLaunch.com.example.news" gives "News".
    std::string id = info->substr(at + kPush.size());
    if (names) {
      if (auto name = names(id)) return *name;
    }
    auto pieces = words(id, '.');
    if (pieces.empty()) return id;
    return capitalized(pieces.back());
  }
  std::string l = lower(*info);
  if (contains(l, "searchd") || contains(l, "spotlight")) return "Spotlight";
  if (contains(l, "calaccessd") || contains(l, "travelengine")) return "Calendar travel times";
  if (contains(l, "filevault")) return "FileVault";
  if (contains(l, "notificationcenter")) return "Notifications";
  if (contains(l, "backupd") || contains(l, "timemachine")) return "Time Machine";
  return "macOS maintenance";
}

// A title outside the table is taken to be an app's name, as requester() returns for pushes.
std::string detail(const std::string& title) {
  static const std::map<std::string, std::string> kDetails{
      {"macOS maintenance", "Backups, mail and system upkeep while asleep (Power Nap)."},
      {"Spotlight", "Keeping search up to date."},
      {"Calendar travel times", "Calendar checking travel time for upcoming events."},
      {"FileVault", "A routine check of disk encryption."},
      {"Notifications", "Turning Do Not Disturb or a Focus on or off."},
      {"Time Machine", "A scheduled backup."},
  };
  auto it = kDetails.find(title);
  return it != kDetails.end() ? it->second : "Checking for new content in the background.";
}

// The first match wins. A wake by "rtc/" says nothing of who asked for it, so only that case looks
// at `request`; the others go by the wake's text alone.
std::pair<std::string, std::string> darkWakeCause(std::string_view text, const std::optional<Request>& request,
                                                  const AppName& names) {
  std::string l = lower(text);
  if (contains(l, "rtc/")) {
    std::string title = requester(request ? request->info : std::nullopt, names);
    return {title, detail(title)};
  }
  if (contains(l, "wifibt") || contains(l, "wlan") || contains(l, "bluetooth"))
    return {"Wi-Fi or Bluetooth",
            "Network traffic or a nearby device: messages arriving, Find My, an AirPods case opening."};
  if (contains(l, "usb-c_plug") || contains(l, "acattach") || contains(l, "ac_plug"))
    return {"Power plugged in or out", "Connecting or disconnecting a charger or a powered accessory."};
  if (contains(l, "notification")) return {"A notification", "A notification lit up the screen for a moment."};
  return {"Other hardware", "A device or the Mac's own hardware asked it to wake."};
}

std::optional<std::string> tip(const std::string& title) {
  if (title == "Wi-Fi or Bluetooth")
    return "To stop it on battery: System Settings \u2192 Battery \u2192 Options \u2192 Wake for network access "
           "\u2192 Only on Power Adapter.";
  if (title == "macOS maintenance")
    return "These are short and needed. Fewer happen with Wake for network access set to Only on Power Adapter.";
  if (title == "Calendar travel times")
    return "If you don't use it: Calendar \u2192 Settings \u2192 Alerts \u2192 turn off Time to Leave.";
  if (title == "A notification" || title == "Notifications")
    return "A Focus at night (Control Centre \u2192 Focus) keeps notifications from lighting the screen.";
  // Titles with no advice to give. A new fixed title needs a place here or above, or the text
  // below would treat it as an app with settings of its own.
  static const std::set<std::string> kNone{"Spotlight", "FileVault", "Time Machine", "Power plugged in or out",
                                           "Other hardware"};
  if (kNone.count(title)) return std::nullopt;
  return "If you don't need " + title + " up to date overnight, turn off its automatic downloads or refresh in " +
         title + " \u2192 Settings.";
}

// Runs from an "Entering Sleep state" to the first wake by the user; sleeps and dark wakes in
// between belong to the same night. Each night of at least `minimum` seconds replaces the one
// before, so the latest is returned. A sleep not yet ended by the user is not reported.
std::optional<Night> lastSleep(const std::vector<Event>& events, double minimum, const AppName& names) {
  std::optional<Night> result;
  const Event* open = nullptr;
  std::map<std::string, Wake> groups;
  std::vector<std::string> order;
  std::optional<Request> lastRequest;
  std::optional<double> pluggedIn;

  // `order` keeps the titles as first seen, since the map sorts them by name. A repeated title
  // only raises its count and keeps its first text.
  auto note = [&](const std::string& title, const std::string& text) {
    auto it = groups.find(title);
    if (it == groups.end()) {
      order.push_back(title);
      it = groups.emplace(title, Wake{title, text, 0}).first;
    }
    ++it->second.count;
  };
  // Notes the first wake off battery in a night that began on battery. It reads `open`, so call it
  // only while a sleep is open.
  auto powerRule = [&](const Event& e) {
    if (!usingBattery(e.text) && !pluggedIn && usingBattery(open->text)) pluggedIn = e.date;
  };

  for (const auto& e : events) {
    if (e.kind == "Sleep" && !open && e.text.rfind("Entering Sleep state", 0) == 0) {
      open = &e;
      groups.clear();
      order.clear();
      lastRequest.reset();
      pluggedIn.reset();
    } else if (e.kind == "Wake Requests" && open) {
      // Replaced by every such event, even by nothing when no request is starred, so a dark wake
      // is matched with the latest list before it.
      lastRequest = starred(e.text);
    } else if (e.kind == "DarkWake" && open) {
      powerRule(e);
      auto [title, text] = darkWakeCause(e.text, lastRequest, names);
      note(title, text);
    } else if (e.kind == "Wake" && open) {
      powerRule(e);
      if (userWake(e.text)) {
        if (e.date - open->date >= minimum) {
          Night n;
          n.start = open->date;
          n.end = e.date;
          n.chargeStart = charge(open->text);
          n.chargeEnd = charge(e.text);
          n.onBattery = usingBattery(open->text);
          n.pluggedIn = pluggedIn;
          for (const auto& title : order) n.wakes.push_back(groups[title]);
          // Most frequent first; the stable sort leaves equal counts in the order they first
          // occurred.
          std::stable_sort(n.wakes.begin(), n.wakes.end(),
                           [](const Wake& a, const Wake& b) { return a.count > b.count; });
          result = std::move(n);
        }
        // A sleep that was too short is closed too, so the next one starts afresh.
        open = nullptr;
      } else if (contains(e.text, "Notification")) {
        note("A notification", "A notification lit up the screen for a moment.");
      }
    }
  }
  return result;
}

// The log tells of a lock when it ends, with the time it was held, so each period is reckoned
// backwards from the event. Locks still held come in through `held`.
std::vector<Holder> keptAwake(const std::vector<Event>& events, double since, double atLeast,
                              const std::vector<Held>& held) {
  std::map<std::string, std::vector<std::pair<double, double>>> system, screen;
  for (const auto& e : events) {
    if (e.kind != "Assertions" || e.date < since) continue;
    size_t open = e.text.find('(');
    if (open == std::string::npos) continue;
    size_t close = e.text.find(')', open + 1);
    if (close == std::string::npos) continue;
    std::string name = e.text.substr(open + 1, close - open - 1);
    auto w = words(std::string_view(e.text).substr(close + 1), ' ');
    if (w.size() < 2) continue;
    if (w[0] != "Released" && w[0] != "TimedOut") continue;
    if (ignored().count(name)) continue;
    std::optional<double> held;
    bool found = false;
    // Searches from the end for the last word shaped like a time: "00:10:05" is 605 seconds.
    for (auto it = w.rbegin(); it != w.rend() && !found; ++it) {
      bool shape = std::all_of(it->begin(), it->end(), [](char c) { return isDigit(c) || c == ':'; });
      auto pieces = words(*it, ':');
      if (!shape || pieces.size() != 3) continue;
      found = true;
      // Read as doubles: a run of digits of any length is a (huge) time, never an overflow.
      auto h = decimal<double>(pieces[0]), m = decimal<double>(pieces[1]), s = decimal<double>(pieces[2]);
      if (h && m && s) held = *h * 3600 + *m * 60 + *s;
    }
    if (!held) continue;
    double end = e.date;
    // Only the part after `since` counts: a lock of 605 seconds ending at 1000, with `since` at
    // 600, adds 400 and not 605.
    double start = std::max(end - *held, since);
    if (start >= end) continue;
    if (name == "coreaudiod") name = "Playing sound";
    std::string type(w[1]);
    if (wakeTypes().count(type))
      system[name].push_back({start, end});
    else if (screenTypes().count(type))
      screen[name].push_back({start, end});
  }
  // These count as system time, joined with the logged periods of the same name, so total() counts
  // any overlap once.
  for (const auto& h : held) {
    double start = std::max(h.start, since);
    if (start < h.end) system[h.name].push_back({start, h.end});
  }
  std::set<std::string> names;
  for (const auto& [n, _] : system) names.insert(n);
  for (const auto& [n, _] : screen) names.insert(n);
  std::vector<Holder> holders;
  for (const auto& n : names) {
    double systemTotal = system.count(n) ? total(system[n]) : 0;
    // The two totals are not added: screen time counts only for a holder without system time, and
    // the last field of Holder marks that case.
    double sum = systemTotal > 0 ? systemTotal : (screen.count(n) ? total(screen[n]) : 0);
    if (sum >= atLeast) holders.push_back({n, sum, systemTotal == 0});
  }
  // Longest first; equal times stay in name order, as the set gave them.
  std::stable_sort(holders.begin(), holders.end(),
                   [](const Holder& a, const Holder& b) { return a.seconds > b.seconds; });
  return holders;
}

}  // namespace SleepLog
