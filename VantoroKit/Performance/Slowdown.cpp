/*
 * Finds out why the computer feels slow and words each reason for the user, with a fix where one
 * applies. read() takes one snapshot of processes, memory, heat, disk and settings, including a
 * processor measurement that lasts about a second. causes() works on that snapshot alone: it
 * groups processes into loads, tests one kind of cause after another and sorts the findings by
 * severity. quit() then acts on a process list, and needs the start times that belong to the pids.
 */
#include "VantoroKit/Performance/Slowdown.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "Platform/Services/Processes.h"
#include "Platform/Services/StartupEntries.h"
#include "Platform/System/KernelStats.h"
#include "Platform/System/Users.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Words.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"

namespace Slowdown {
namespace {

// One kind of background work: the processor use of all processes with these names is added up,
// and the texts are shown when the sum is high enough. Names must match the last path component
// exactly.
struct SystemWork {
  std::set<std::string> names;
  const char* title;
  const char* detail;
  const char* icon;
};

const std::vector<SystemWork>& systemWork() {
  static const std::vector<SystemWork> rows{
      {{"mds", "mds_stores", "mdworker", "mdworker_shared", "mdsync", "corespotlightd", "mdbulkimport"},
       "Spotlight is indexing your files",
       "Search is catching up on changes, as it does after an update or a big copy. It stops on its own; leaving "
       "your Mac on lets it finish.",
       "magnifyingglass"},
      {{"photoanalysisd", "mediaanalysisd", "photolibraryd"},
       "Photos is analysing your library",
       "It's finding faces and scenes, mostly while your Mac is idle. It stops on its own once the library is done.",
       "photo.on.rectangle"},
      {{"bird", "cloudd", "fileproviderd"},
       "iCloud is syncing",
       "Files are uploading or downloading. It quietens down once everything is up to date.",
       "icloud"},
      {{"softwareupdated", "UpdateBrainService", "com.apple.MobileSoftwareUpdate.UpdateBrainService"},
       "macOS is preparing an update",
       "It downloads and prepares the update in the background. Installing it when you're asked ends this.",
       "arrow.down.circle"},
      {{"XProtect", "XprotectService", "XProtectPluginService", "syspolicyd"},
       "macOS is checking apps for malware",
       "This runs after apps are installed or updated, and stops on its own.",
       "checkmark.shield"},
  };
  return rows;
}

// Programs that have a cause of their own in causes(), such as heat for kernel_task or the screen
// for WindowServer. The processor section leaves them out, so the same work is not reported twice.
// A row added to systemWork() is included without a change here.
const std::set<std::string>& systemNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n{"kernel_task", "backupd", "backupd-helper", "WindowServer"};
    for (const auto& row : systemWork()) n.insert(row.names.begin(), row.names.end());
    return n;
  }();
  return names;
}

// A bare name without a slash comes back whole, which matters for processes known only by their
// short name.
std::string lastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The programs of this product, by executable name.
bool ownProgram(const std::string& path) {
  static const std::set<std::string> names{"vantoro", "vantoro-agent", "vantoro-helper", "vantoro-widget"};
  return names.count(lastComponent(path)) > 0;
}

// One process of our own is enough to leave out the whole load, since a fix would act on the group
// as a whole.
bool ownLoad(const Load& load, const std::set<int32_t>& own) {
  return std::any_of(load.pids.begin(), load.pids.end(), [&](int32_t pid) { return own.count(pid) > 0; });
}

// Programs under these folders belong to the system whoever runs them. Those in /usr/bin count
// only when root alone runs them: a tool there that the user started is the user's own work and
// may be reported.
bool systemLoad(const Load& load) {
  for (const char* prefix : {"/System/", "/usr/libexec/", "/usr/sbin/", "/sbin/", "/Library/Apple/"})
    if (load.path.rfind(prefix, 0) == 0) return true;
  return load.path.rfind("/usr/bin/", 0) == 0 && load.uids == std::set<uint32_t>{0};
}

std::string bytes(int64_t n) { return ByteCountFormatter::string(n, ByteCountFormatter::Style::file, false); }

std::string percent(double cpu) { return std::to_string(std::llround(cpu)); }

// A load's processor share as the user reads it: a percentage of one core
// below one core's worth ("72% of a processor core"), else in cores, one
// decimal at most ("2.7 cores", "1 core"): the sum of several processes'
// shares over 100% of one core reads as a count of cores.
std::string share(double cpu) {
  // The rounded value is tested, so the text never reads "100% of a processor core": 99.4 gives
  // "99% of a processor core", while 99.6 gives ten tenths and so "1 core". 268 rounds to 27
  // tenths, "2.7 cores".
  if (std::llround(cpu) < 100) return percent(cpu) + "% of a processor core";
  const long tenths = std::lround(cpu / 10);
  std::string cores = std::to_string(tenths / 10);
  if (tenths % 10) cores += "." + std::to_string(tenths % 10);
  return cores + (tenths == 10 ? " core" : " cores");
}

// "root", "root and ann", "root, ann and bob": the accounts of a load, in id order.
std::string accountNames(const std::set<uint32_t>& uids, const std::map<uint32_t, std::string>& names) {
  std::vector<std::string> list;
  for (uint32_t uid : uids) {
    auto it = names.find(uid);
    // An account whose name was not found is shown by its number, as in "user 502".
    list.push_back(it != names.end() ? it->second : "user " + std::to_string(uid));
  }
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + list[i];
  return out;
}

std::vector<int32_t> ascending(std::vector<int32_t> pids) {
  std::sort(pids.begin(), pids.end());
  return pids;
}

template <typename T>
bool number(std::string_view s, T& out) {
  // The whole text must be consumed: "12a" is refused though it begins with a number, and an empty
  // text is refused too.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The window processor use is measured over, in slices: a process counts
// only when it was there and busy in every slice, so one that started, ended
// or idled within the window (a compiler of a build, one file each) is not
// named as keeping the processor busy.
constexpr int kSlices = 4;
// Divided by kSlices, this makes the pauses between samples 0.25 seconds.
constexpr double kWindow = 1.0;      // seconds
constexpr double kBusySlice = 10.0;  // percent of a core in each slice

// Samples of the process table across the window; kernel threads left out.
std::vector<Proc> sampleProcesses(const Sources& s, uint32_t me) {
  // First collects tick counts per pid across the window, then lists the processes once more and
  // joins both by pid and start time. The second listing decides what is returned, so a process
  // that ended in between is absent, and a newly started one appears with a processor share of 0
  // but with its memory.
  Processes::Reader reader(s.root);
  struct Seen {
    uint64_t start = 0;
    std::vector<uint64_t> ticks;  // one per sample so far
  };
  std::unordered_map<int32_t, Seen> seen;
  std::vector<double> at;  // seconds since the first sample
  const auto t0 = std::chrono::steady_clock::now();
  // Four slices need five samples, hence <=; the first is taken without a pause.
  for (int sample = 0; sample <= kSlices; ++sample) {
    if (sample > 0) {
      if (s.sleep)
        s.sleep(kWindow / kSlices);
      else
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindow / kSlices));
    }
    // The actual time is noted, because a pause may last longer than asked and the shares are
    // divided by the time that really passed.
    at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    for (int32_t pid : reader.pids()) {
      auto info = reader.read(pid);
      if (!info) continue;
      Seen& entry = seen[pid];
      // Only a process seen at every sample so far, and the same one (a pid
      // reused by a new process starts again), keeps its row of ticks.
      if (entry.ticks.size() != static_cast<size_t>(sample) || (sample > 0 && entry.start != info->startTime)) {
        // A row emptied after the first sample stays empty: its size 0 never equals a later sample
        // number. A process missed at sample 2 therefore has two entries at sample 3, is cleared
        // there, and ends with a share of 0.
        entry.ticks.clear();
        if (sample > 0) continue;
      }
      entry.start = info->startTime;
      entry.ticks.push_back(info->cpuTicks);
    }
  }
  const double hz = static_cast<double>(Processes::clockTicksPerSecond());
  // Percent of a core over the window, or 0 unless busy in every slice.
  auto busyAcross = [&](const Seen& entry, uint64_t start) -> double {
    // The start time is compared again, as the pid may have passed to a new process after the last
    // sample. An incomplete row means the process was not seen throughout.
    if (entry.start != start || entry.ticks.size() != at.size()) return 0;
    for (size_t i = 1; i < at.size(); ++i) {
      const double slice = at[i] - at[i - 1];
      // The counts are unsigned: a smaller later value would wrap to a huge difference, so it is
      // caught before the subtraction.
      if (entry.ticks[i] < entry.ticks[i - 1] || slice <= 0) return 0;
      // At 100 ticks a second and a slice of 0.25 seconds, 3 ticks are 12% and pass, while 2 ticks
      // are 8% and make the whole result 0.
      if (static_cast<double>(entry.ticks[i] - entry.ticks[i - 1]) / hz / slice * 100.0 < kBusySlice) return 0;
    }
    const double elapsed = at.back() - at.front();
    // First to last sample, over the whole window: at 100 ticks a second, 90 ticks in 1 second are
    // 90%. Several threads can take it above 100.
    return elapsed > 0 ? static_cast<double>(entry.ticks.back() - entry.ticks.front()) / hz / elapsed * 100.0 : 0;
  };

  std::vector<Proc> procs;
  for (int32_t pid : reader.pids()) {
    auto info = reader.read(pid);
    if (!info || info->kernelThread) continue;
    Proc p;
    p.pid = pid;
    // An owner that could not be read counts as root, so for an ordinary user the process is never
    // offered for quitting as their own.
    p.uid = info->uid.value_or(0);
    p.startTime = info->startTime;
    if (auto entry = seen.find(pid); entry != seen.end()) p.cpu = busyAcross(entry->second, info->startTime);
    // The user's own processes count by what they hold themselves, as the footprint does.
    p.memory = p.uid == me && info->footprint ? *info->footprint : info->resident;
    // The executable's path is preferred; then the first argument, which a program can set freely,
    // and only when it is an absolute path; last the short name. With a short name the folder
    // tests in systemLoad() do not match, but tests by name still work.
    if (auto exe = reader.executable(pid))
      p.path = *exe;
    else if (auto arg = reader.argv0(pid); arg && !arg->empty() && (*arg)[0] == '/')
      p.path = *arg;
    else
      p.path = info->comm;
    procs.push_back(std::move(p));
  }
  return procs;
}

// The programs of the Linux places' units and autostart entries, each also
// as its links resolve (a unit may name /usr/bin/x, which links elsewhere).
std::set<std::string> linuxStartupPrograms() {
  // Collects autostart entries and units of both the user and the system, then reduces them to
  // program paths. causes() looks up a root load's path in this set to decide whether the Startup
  // page can be suggested.
  const Places::Roots places = Places::current();
  std::vector<StartupEntries::Entry> entries = StartupEntries::autostart(Places::userAutostart(places));
  // Two folders are used from this list: the first holds autostart entries, the second units.
  const auto agents = Places::systemAgentFolders(places);
  for (auto& e : StartupEntries::autostart(agents[0])) entries.push_back(std::move(e));
  const std::string userUnits = Places::userUnits(places), daemons = Places::systemDaemons(places);
  // A timer's service is looked for where the Startup page looks for it.
  std::vector<std::string> userSearch = {userUnits, agents[1]};
  for (std::string& f : Places::packagedUnits(true, places)) userSearch.push_back(std::move(f));
  for (const std::string& folder : {userUnits, agents[1], daemons}) {
    StartupEntries::UnitPlaces unitPlaces;
    unitPlaces.config = {folder};
    // System units are looked up among the packaged system units, user units along the user's
    // search path; the specifiers below follow the same split.
    unitPlaces.search = folder == daemons ? Places::packagedUnits(false, places) : userSearch;
    unitPlaces.root = places.root;
    unitPlaces.specifiers = folder == daemons ? StartupEntries::Specifiers::forSystem()
                                              : StartupEntries::Specifiers::forUser(places, ::getuid());
    for (auto& e : StartupEntries::units(folder, unitPlaces)) entries.push_back(std::move(e));
  }
  std::set<std::string> programs;
  // "Exec=dropbox": the program the user's session would find on its PATH.
  const InstalledSoftware::Programs where = InstalledSoftware::Programs::read(places);
  for (const auto& e : entries) {
    // A user unit's %S and %L: either version's folder.
    for (const auto* command : {&e.command, &e.laterCommand}) {
      if (!*command || (*command)->kind == DesktopEntry::Command::Kind::flatpak) continue;
      const std::optional<std::string> program = where.locate(**command, e.workingFolder);
      if (!program) continue;
      programs.insert(*program);
      std::error_code ec;
      // A link that cannot be resolved is no failure: the path as located is already in the set,
      // and just the resolved form is left out.
      const auto real = std::filesystem::canonical(Places::reach(*program, places), ec);
      if (!ec) programs.insert(real.string());
    }
  }
  return programs;
}

}  // namespace

// This and the two functions below set only the fields that belong to their kind; the others keep
// their defaults.
Fix Fix::quit(std::string name, std::optional<std::string> bundle, std::vector<int32_t> pids) {
  Fix f;
  f.kind = Kind::quit;
  f.name = std::move(name);
  f.bundle = std::move(bundle);
  f.pids = std::move(pids);
  return f;
}

Fix Fix::openTool(std::string title) {
  Fix f;
  f.kind = Kind::tool;
  f.tool = std::move(title);
  return f;
}

Fix Fix::settings(std::string link) {
  Fix f;
  f.kind = Kind::settings;
  f.link = std::move(link);
  return f;
}

// Takes a second or so because of the sampling, during which the calling thread sleeps. The
// functions in `s` replace the real startup programs and clock when they are set.
Reading read(const Sources& s) {
  Reading r;
  r.me = Processes::realUid();
  r.procs = sampleProcesses(s, r.me);
  r.own = ownProcesses(r.procs);
  r.startupPrograms = s.startupPrograms ? s.startupPrograms() : linuxStartupPrograms();
  // Remembers the accounts already looked up, including those without a result, so an unknown uid
  // shared by many processes is asked for once.
  std::set<uint32_t> asked;
  for (const Proc& p : r.procs)
    if (asked.insert(p.uid).second)
      if (auto account = Users::account(p.uid)) r.accounts[p.uid] = account->name;
  FS::VolumeStats volume = FS::volumeStats(KernelStats::under(s.root, "/"));
  r.total = volume.total;
  r.free = volume.free;
  double now = s.now ? s.now() : wallClock();
  auto boot = KernelStats::bootTime(s.root);
  r.memory = Probe::memory(s.root);
  r.thermal = Probe::thermalState(s.root);
  // Only this exact text counts as a running backup; empty output means none.
  r.backupRunning = Shell::run(s.tmutil, {"status"}, false, 5).find("Running = 1;") != std::string::npos;
  r.lowPower = KernelStats::lowPowerProfile(s.root);
  // With an unknown boot time `now` is subtracted from itself, so the uptime is 0 and no restart
  // is suggested.
  r.uptime = now - (boot ? static_cast<double>(*boot) : now);
  return r;
}

// The calling process is included even when the list lacks it or its program has another name.
std::set<int32_t> ownProcesses(const std::vector<Proc>& procs) {
  std::set<int32_t> own{Processes::ownPid()};
  for (const auto& p : procs)
    if (ownProgram(p.path)) own.insert(p.pid);
  return own;
}

// Reads lines of pid, uid, processor share, resident size and command. " 42 501 3.5 2048 /opt/my
// app" gives pid 42, uid 501, 3.5 percent, 2048 * 1024 = 2,097,152 bytes and the path "/opt/my
// app", whose inner space survives because just four tokens are split off. A line that does not
// fit, such as a header, is skipped without ending the parse.
std::vector<Proc> parsePS(const std::string& text) {
  std::vector<Proc> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string_view tokens[4];
    size_t i = 0;
    bool ok = true;
    for (auto& token : tokens) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t j = line.find(' ', i);
      if (j == std::string_view::npos) {  // the token ends the line: no command follows
        ok = false;
        break;
      }
      token = line.substr(i, j - i);
      i = j;
    }
    if (!ok) continue;
    while (i < line.size() && line[i] == ' ') ++i;
    std::string_view rest = line.substr(i);
    if (rest.empty()) continue;
    Proc p;
    int64_t rss = 0;
    // The lister writes a decimal point whatever the locale: no strtod here.
    if (!number(tokens[0], p.pid) || !number(tokens[1], p.uid) || !number(tokens[2], p.cpu) || !number(tokens[3], rss))
      continue;
    // The size comes in units of 1024 bytes; the saturating product keeps an absurd value from
    // overflowing.
    p.memory = saturatingMul(rss, 1024);
    p.path = std::string(rest);
    out.push_back(std::move(p));
  }
  return out;
}

// Joins the processes of one app, or of one program outside an app, into a load with summed
// processor share and memory. The user's own processes never share a load with those of other
// accounts, which lets causes() offer quitting for a load as a whole.
std::vector<Load> group(const std::vector<Proc>& procs, uint32_t me) {
  std::vector<Load> loads;
  std::unordered_map<std::string, size_t> byKey;
  for (const auto& p : procs) {
    std::optional<std::string> bundle;
    // The first match is the outermost bundle, so a helper in
    // /Applications/X.app/Contents/Helper.app/ is counted with /Applications/X.app. Adding 4 keeps
    // ".app" and drops the slash.
    size_t app = p.path.find(".app/");
    if (app != std::string::npos) bundle = p.path.substr(0, app + 4);
    std::string key = bundle ? *bundle : p.path;
    // A path cannot contain a zero character, so this key never equals a real path. It is built
    // apart because a literal starting with one would be read as empty. All other accounts share
    // the suffix: copies run by root and by 502 become one load with both uids.
    if (p.uid != me) key += std::string(1, '\0') + "others";
    auto it = byKey.find(key);
    if (it != byKey.end()) {
      Load& l = loads[it->second];
      l.pids.push_back(p.pid);
      l.uids.insert(p.uid);
      l.cpu += p.cpu;
      l.memory += p.memory;
      continue;
    }
    Load l;
    if (bundle) {
      l.name = lastComponent(*bundle);
      for (size_t at; (at = l.name.find(".app")) != std::string::npos;) l.name.erase(at, 4);
    } else {
      l.name = lastComponent(p.path);
    }
    l.bundle = bundle;
    l.path = bundle ? *bundle : p.path;
    l.pids = {p.pid};
    l.uids = {p.uid};
    l.cpu = p.cpu;
    l.memory = p.memory;
    // Positions are stored rather than pointers, as the vector may move its elements while
    // growing. They hold only until the sort below.
    byKey[key] = loads.size();
    loads.push_back(std::move(l));
  }
  // Loads with equal shares keep the order in which their first process was listed.
  std::stable_sort(loads.begin(), loads.end(), [](const Load& a, const Load& b) { return a.cpu > b.cpu; });
  return loads;
}

// Tests the causes in a fixed order, which remains the order among equals after the final sort.
// Some sections depend on earlier ones: the memory hogs need shortOfMemory and `reported`, and the
// limit for other accounts depends on shortOfMemory.
std::vector<Cause> causes(const Reading& r) {
  std::vector<Cause> list;
  // Adds the shares of matching processes across all accounts, from the single processes rather
  // than the loads, so helpers inside an app bundle are found by their own names.
  auto cpuOf = [&](const std::set<std::string>& names) {
    double sum = 0;
    for (const auto& p : r.procs)
      if (names.count(lastComponent(p.path))) sum += p.cpu;
    return sum;
  };

  // 1. Heat.
  if (r.thermal == ThermalState::serious || r.thermal == ThermalState::critical || cpuOf({"kernel_task"}) >= 150)
    list.push_back({Words::say("Your Mac is hot and has slowed itself down"),
                    Words::say("macOS slows the processor to cool it down. Quitting heavy apps, keeping the vents "
                               "clear and keeping it off soft surfaces helps."),
                    "thermometer.high",
                    Severity::high,
                    {}});

  // 2. Memory.
  const int64_t swap = r.memory.swap, total = r.memory.total;
  const std::string swapDetail = Words::say("macOS is using ") + bytes(swap) +
                                 " of disk as extra memory, which is much slower than real memory. Quitting apps "
                                 "you aren't using frees it.";
  // Set when the system reports pressure, or when swap exceeds a quarter of the memory: with 16
  // GB, more than 4 GB of swap. A total of 0, meaning no reading, does not trigger the second
  // test.
  std::optional<std::string> memoryDetail;
  if (r.memory.pressure != MemoryPressure::normal)
    memoryDetail = swap > 0 ? swapDetail : "Apps are using nearly all of it. Quitting apps you aren't using frees it.";
  else if (total > 0 && total / 4 < swap)
    memoryDetail = swapDetail;
  const bool shortOfMemory = memoryDetail.has_value();
  if (memoryDetail)
    list.push_back({Words::say("Your Mac is short of memory"), *memoryDetail, "memorychip", Severity::high, {}});

  // 3. Processor hogs.
  const auto loads = group(r.procs, r.me);
  // Paths named as processor hogs, so that the memory section does not list the same program
  // again.
  std::set<std::string> reported;
  for (const auto& l : loads) {
    // Sixty percent of one core, summed over the load's processes: three at 25 each reach 75 and
    // are considered.
    if (l.cpu < 60) continue;
    if (systemLoad(l) || systemNames().count(lastComponent(l.path)) || ownLoad(l, r.own)) continue;
    Severity severity = l.cpu >= 150 ? Severity::high : Severity::medium;
    std::string title = l.name + " is keeping the processor busy";
    // Linux runs a process for one account: the load says whose it is.
    const std::string background = "It runs in the background for " +
                                   std::string(l.uids.size() == 1 ? "the account " : "the accounts ") +
                                   accountNames(l.uids, r.accounts) + ", using " + share(l.cpu) + ".";
    // Quitting is offered only when every process of the load is the user's own.
    if (l.uids == std::set<uint32_t>{r.me}) {
      list.push_back({title,
                      "It's using " + share(l.cpu) +
                          ". Quit it if you're not using it; if it keeps happening, an update may fix it.",
                      "cpu", severity, Fix::quit(l.name, l.bundle, ascending(l.pids))});
    } else if (l.uids.count(0) && r.startupPrograms.count(l.path)) {
      list.push_back({title, background + " If you don't need it, turn it off in Startup.", "cpu", severity,
                      Fix::openTool("Startup")});
    } else if (l.uids.count(0)) {
      // Not started by a startup item: Startup could not turn it off.
      list.push_back({title, background, "cpu", severity, {}});
    } else {
      // A load run solely by other ordinary accounts is passed over, and skips the insert below as
      // well.
      continue;
    }
    reported.insert(l.path);
  }

  // 4. Screen.
  if (cpuOf({"WindowServer"}) >= 60)
    list.push_back({"Your screen is busy drawing",
                    Words::say("Many open windows, several displays or a lot of animation keep macOS busy drawing "
                               "them. Closing windows you don't need helps."),
                    "macwindow.on.rectangle",
                    Severity::medium,
                    {}});

  // 5. Memory hogs.
  if (shortOfMemory) {
    // Pointers into `loads`, which is const and outlives this list. Only the user's own loads of
    // at least 1,000,000,000 bytes enter, and the three largest are shown.
    std::vector<const Load*> candidates;
    for (const auto& l : loads)
      if (l.uids == std::set<uint32_t>{r.me} && !systemLoad(l) && !reported.count(l.path) && !ownLoad(l, r.own) &&
          l.memory > 999'999'999)
        candidates.push_back(&l);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Load* a, const Load* b) { return a->memory > b->memory; });
    if (candidates.size() > 3) candidates.resize(3);
    for (const Load* l : candidates)
      list.push_back({l->name + " is using " + bytes(l->memory) + " of memory",
                      "Quitting it gives all of that back. Browsers hold on to memory for every open tab.",
                      "memorychip", Severity::medium, Fix::quit(l->name, l->bundle, ascending(l->pids))});
  }

  // 6. Other accounts.
  int64_t others = 0;
  // Only uids from 501 to 65533 count as other people's accounts, so root's memory is not added.
  // The sum must reach 1 GB when memory is short and 3 GB otherwise.
  for (const auto& p : r.procs)
    if (p.uid != r.me && p.uid >= 501 && p.uid <= 65533) others += p.memory;
  if (others > (shortOfMemory ? 999'999'999 : 2'999'999'999))
    list.push_back({"Another account is still signed in",
                    "Apps left open there keep running in the background and hold on to memory. Logging that "
                    "account out frees it.",
                    "person.2",
                    Severity::medium,
                    {}});

  // 7. Disk.
  if (r.total > 0) {
    // Disks below 200 GB are low under 10 GB free, larger ones under a twentieth of their size: 25
    // GB for a disk of 500 GB. The two rules meet at 200 GB, where a twentieth is also 10 GB. An
    // unread total of 0 never gets here.
    bool low = r.total < 200'000'000'000 ? r.free < 10'000'000'000 : r.free < r.total / 20;
    if (low)
      list.push_back({"Your disk is almost full",
                      "Only " + bytes(r.free) +
                          Words::say(" is free. macOS needs room on the disk for memory and updates, and everything "
                                     "slows down when it runs out."),
                      "internaldrive", Severity::high, Fix::openTool("System Junk")});
  }

  // 8. System work.
  for (const auto& row : systemWork())
    if (cpuOf(row.names) >= 25)
      list.push_back({Words::say(row.title), Words::say(row.detail), row.icon, Severity::low, {}});

  // 9. Backup.
  if (r.backupRunning || cpuOf({"backupd", "backupd-helper"}) >= 25)
    list.push_back({Words::say("A Time Machine backup is running"),
                    "Copying files can slow the disk for a while. It finishes on its own.",
                    "clock.arrow.circlepath",
                    Severity::low,
                    {}});

  // 10. Low Power Mode.
  if (r.lowPower)
    list.push_back({"Low Power Mode is on", "It saves energy by running the processor slower.", "battery.25",
                    Severity::low, Fix::settings("x-apple.systempreferences:com.apple.Battery-Settings.extension")});

  // 11. Uptime.
  int64_t days = static_cast<int64_t>(r.uptime / 86400);
  if (days > 13)
    list.push_back({Words::say("Your Mac hasn't restarted in ") + std::to_string(days) + " days",
                    "A restart clears out memory apps never gave back and finishes pending updates.",
                    "restart",
                    Severity::low,
                    {}});

  // The sort must be stable, or causes of equal severity would lose the order of the sections
  // above.
  std::stable_sort(list.begin(), list.end(), [](const Cause& a, const Cause& b) { return a.severity > b.severity; });
  return list;
}

// A pid alone does not identify a process, since the system gives it out again after the process
// ends. The start time is therefore passed along with the user's id, and a pid without a known
// start time is left alone.
void quit(const std::optional<std::string>& bundle, const std::vector<int32_t>& pids,
          const std::map<int32_t, uint64_t>& startTimes) {
  const uint32_t me = Processes::realUid();
  for (int32_t pid : pids) {
    auto known = startTimes.find(pid);
    if (known == startTimes.end()) continue;
    Processes::terminate(pid, known->second, me);
  }
}

}  // namespace Slowdown
