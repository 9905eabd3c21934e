#include "VantoroKit/Sleep/SleepJournal.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace SleepJournal {
namespace {

// systemd-sleep's message identifiers for entering and leaving a sleep state.
constexpr const char* kSleepStart = "6bbd95ee977941e497c48be27c254128";
constexpr const char* kSleepStop = "8811e6df2a8e40f58a94cea26f8ebf14";

// The charge daemon adds its first sample after a wake within a few minutes.
constexpr double kWakeSampleWindow = 600;

enum class Kind { none, enter, leave };

struct Mark {
  Kind kind = Kind::none;
  std::string operation;  // "suspend", "hibernate", ...
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Mark sleepdMark(const Journal::Entry& e) {
  const std::string id = e.field("MESSAGE_ID");
  std::string op = e.field("SLEEP");
  if (op.empty()) op = "sleep";
  if (id == kSleepStart) return {Kind::enter, op};
  if (id == kSleepStop) return {Kind::leave, op};
  return {};
}

Mark kernelMark(const Journal::Entry& e) {
  if (e.field("_TRANSPORT") != "kernel") return {};
  const std::string m = e.field("MESSAGE");
  if (startsWith(m, "PM: suspend entry")) return {Kind::enter, "suspend"};
  if (startsWith(m, "PM: suspend exit")) return {Kind::leave, "suspend"};
  if (startsWith(m, "PM: hibernation: hibernation entry")) return {Kind::enter, "hibernate"};
  if (startsWith(m, "PM: hibernation: hibernation exit")) return {Kind::leave, "hibernate"};
  return {};
}

// The power source and level at `date`, as the log writes them; empty when unknown.
std::string power(const std::vector<ChargeHistory::Sample>& charges, double date, bool waking) {
  const ChargeHistory::Sample* at = nullptr;
  for (const auto& s : charges) {
    if (s.date <= date) at = &s;
    // After a wake the level before the sleep is stale: take the first new sample.
    else if (waking && s.date <= date + kWakeSampleWindow) {
      at = &s;
      break;
    } else {
      break;
    }
  }
  if (!at) return "";
  const std::string& st = at->state;
  const char* source = nullptr;
  if (st == "discharging" || st == "empty" || st == "pending-discharge")
    source = "Batt";
  else if (st == "charging" || st == "fully-charged" || st == "pending-charge")
    source = "AC";
  if (!source) return "";
  return std::string(" Using ") + source + " (Charge:" + std::to_string(std::llround(at->percent)) + "%)";
}

bool hasToken(const std::string& list, const std::string& token) {
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    if (list.compare(i, j - i, token) == 0) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& matches() {
  static const std::vector<std::string> m{std::string("MESSAGE_ID=") + kSleepStart,
                                          std::string("MESSAGE_ID=") + kSleepStop, "_TRANSPORT=kernel"};
  return m;
}

const std::vector<std::string>& fields() {
  static const std::vector<std::string> f{"MESSAGE", "MESSAGE_ID", "SLEEP", "_PID", "_TRANSPORT"};
  return f;
}

std::vector<SleepLog::Event> events(const std::vector<Journal::Entry>& entries,
                                    const std::vector<ChargeHistory::Sample>& charges) {
  struct Marked {
    const Journal::Entry* entry;
    Mark mark;
  };
  std::vector<Marked> marked;
  for (const auto& e : entries)
    if (Mark m = sleepdMark(e); m.kind != Kind::none) marked.push_back({&e, m});
  // The kernel's entries are the fall-back: they reach the journal late around a
  // sleep, so their times are less exact than systemd-sleep's.
  if (marked.empty())
    for (const auto& e : entries)
      if (Mark m = kernelMark(e); m.kind != Kind::none) marked.push_back({&e, m});

  std::vector<SleepLog::Event> out;
  for (size_t i = 0; i < marked.size(); ++i) {
    const Journal::Entry& e = *marked[i].entry;
    const Mark& m = marked[i].mark;
    if (m.kind == Kind::enter) {
      out.push_back(
          {e.date, "Sleep", "Entering Sleep state due to '" + m.operation + "'" + power(charges, e.date, false)});
      continue;
    }
    // Suspend-then-hibernate wakes on a timer and the same run goes on to hibernate.
    const std::string pid = e.field("_PID");
    bool goesOn = i + 1 < marked.size() && marked[i + 1].mark.kind == Kind::enter && !pid.empty() &&
                  marked[i + 1].entry->field("_PID") == pid;
    std::string cause = goesOn ? "a timer, to sleep on" : "UserActivity";
    out.push_back({e.date, "Wake", "Wake from '" + m.operation + "' due to " + cause + power(charges, e.date, true)});
  }
  return out;
}

std::vector<SleepLog::Held> held(const std::vector<SleepInhibitors::Inhibitor>& inhibitors,
                                 const std::vector<SleepLog::Event>& events, double now) {
  // The lid switch overrides these locks, so none kept the machine awake before its last wake.
  double lastWake = 0;
  for (const auto& e : events)
    if ((e.kind == "Wake" || e.kind == "DarkWake") && e.date <= now) lastWake = std::max(lastWake, e.date);
  std::vector<SleepLog::Held> out;
  for (const auto& i : inhibitors) {
    if (i.mode != "block" || !(hasToken(i.what, "sleep") || hasToken(i.what, "idle"))) continue;
    // A holder that has gone releases its lock with it.
    if (!i.started) continue;
    double start = std::max(*i.started, lastWake);
    if (start >= now) continue;
    out.push_back({i.who.empty() ? "Process " + std::to_string(i.pid) : i.who, start, now});
  }
  return out;
}

}  // namespace SleepJournal
