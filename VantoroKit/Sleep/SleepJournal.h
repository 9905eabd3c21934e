// The power log on Linux: sleeps and wakes from the systemd journal, the
// battery level at each from the power daemon's charge history, and who
// holds sleep off from the login manager's locks, all put in the terms of
// the power log so that SleepLog analyses them as it analyses the log.
//
// Stateless and pure; callable from any thread.
//
// What Linux does not say, and how it is read here:
// - The kernel records no cause of a wake, and a machine that resumes is
//   fully awake (there are no dark wakes), so a resume is the user's wake;
//   only the timed wake of suspend-then-hibernate, after which the same
//   systemd-sleep run goes on to hibernate, is not.
// - The journal carries no battery level; it is taken from the charge
//   history, and without one the level is unknown.
// - A lock of the login manager is seen only while it is held, and it is
//   counted from the later of its holder's start and the last wake.
#pragma once

#include <string>
#include <vector>

#include "Platform/System/ChargeHistory.h"
#include "Platform/System/Journal.h"
#include "Platform/System/SleepInhibitors.h"
#include "VantoroKit/Sleep/SleepLog.h"

namespace SleepJournal {

// The journal matches and fields that events() needs.
const std::vector<std::string>& matches();
const std::vector<std::string>& fields();

// "Sleep" and "Wake" events of systemd-sleep's entries, or of the kernel's
// when the journal holds none of systemd-sleep, in journal order. Each text
// ends with the power source and level of that moment, as the log writes
// them ("Using Batt (Charge:82%)"), when the charge history knows them.
std::vector<SleepLog::Event> events(const std::vector<Journal::Entry>& entries,
                                    const std::vector<ChargeHistory::Sample>& charges);

// The periods during which blocking "sleep" or "idle" locks kept the
// machine awake, up to `now`. `events` gives the last wake.
std::vector<SleepLog::Held> held(const std::vector<SleepInhibitors::Inhibitor>& inhibitors,
                                 const std::vector<SleepLog::Event>& events, double now);

}  // namespace SleepJournal
