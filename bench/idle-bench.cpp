// The whole app at rest, for bench/idle.sh: starts `vantoro` in a session of
// its own (a private X server and the session bus this program runs under)
// over an empty home, and measures from /proc what the app process itself
// spends while nobody touches it:
//   1. a first launch, the welcome sheet open: main-thread wake-ups and
//      processor time over 30 s;
//   2. a later launch: the same, and its resident memory;
//   3. then every tool page visited as a person would (Ctrl+F, the tool's
//      name, Return), each left to settle, and back on the Overview: processor
//      time over SECONDS (default 60), wake-ups over the first 30 s of them, and
//      resident memory beside that after start; then the same over the next
//      SECONDS, once what the pages started in the background has ended.
// Prints one line per figure; the machine's load is the script's to report.
//
// usage: vantoro-idle-bench VANTORO [SECONDS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Services/Processes.h"
#include "Platform/Services/Settings.h"
#include "tests/TestDisplay.h"
#include "tests/Vantoro/TraySession.h"

namespace {

using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// User plus system processor seconds of a running process.
double processorSeconds(pid_t pid) {
  auto info = Processes::parseStat(pid, readAll("/proc/" + std::to_string(pid) + "/stat"));
  return info ? double(info->cpuTicks) / double(Processes::clockTicksPerSecond()) : -1;
}

// A number field ("VmRSS:", "voluntary_ctxt_switches:") of a status file; -1 when absent.
long long statusField(const std::string& path, const std::string& field) {
  std::istringstream in(readAll(path));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
  return -1;
}

// How often the main thread has gone to sleep and been woken (its context switches).
long long mainThreadSwitches(pid_t pid) {
  const std::string status = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
  return statusField(status, "voluntary_ctxt_switches:") + statusField(status, "nonvoluntary_ctxt_switches:");
}

double residentMB(pid_t pid) {
  return double(statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:")) / 1024.0;
}

// Processor ticks of each thread of the process, by thread id, with its name.
std::map<std::string, std::pair<std::string, long long>> threadTicks(pid_t pid) {
  std::map<std::string, std::pair<std::string, long long>> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(tasks)) {
    std::string stat = readAll(t.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
      if (i == 14 || i == 15) ticks += std::stoll(f);
    std::string name = readAll(t.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out[t.path().filename().string()] = {name, ticks};
  }
  return out;
}

struct Rest {
  long long wakes = 0;   // of the main thread over `wakeSeconds`
  double processor = 0;  // seconds over `seconds`
};

// Nobody touches the app for `seconds`; wakes are counted over the first `wakeSeconds`.
Rest rest(pid_t pid, int seconds, int wakeSeconds) {
  Rest r;
  const auto threadsBefore = threadTicks(pid);
  const double before = processorSeconds(pid);
  const long long switches = mainThreadSwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(wakeSeconds));
  r.wakes = mainThreadSwitches(pid) - switches;
  if (seconds > wakeSeconds) std::this_thread::sleep_for(std::chrono::seconds(seconds - wakeSeconds));
  r.processor = processorSeconds(pid) - before;
  // BENCH_THREADS=1: which threads spent it.
  if (std::getenv("BENCH_THREADS"))
    for (const auto& [tid, now] : threadTicks(pid)) {
      auto was = threadsBefore.find(tid);
      const long long spent = now.second - (was != threadsBefore.end() ? was->second.second : 0);
      if (spent > 0) std::fprintf(stderr, "  thread %s (%s): %lld ticks\n", tid.c_str(), now.first.c_str(), spent);
    }
  return r;
}

// Waits until the app has used under 2% of a processor for two seconds in a row (a page's
// own first reading done), at most `limit`: a page that keeps drawing never is.
void settle(pid_t pid, std::chrono::seconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int calm = 0;
  double last = processorSeconds(pid);
  while (calm < 4 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(500ms);
    const double now = processorSeconds(pid);
    calm = now - last < 0.01 ? calm + 1 : 0;
    last = now;
  }
}

// The tools a person reaches from the sidebar's search, by the query that lists each first.
const std::vector<const char*> kTools = {
    "system junk", "cloud downloads", "large",     "old installers", "duplicates", "similar photos", "organize",
    "disk map",    "what grew",       "developer", "uninstaller",    "leftovers",  "app updates",    "startup",
    "security",    "performance",     "sleep",     "maintenance",    "auto clean", "health",
};

struct App {
  testenv::TempHome home;
  testenv::VirtualDisplay display{"1366x768x24"};
  std::unique_ptr<testenv::XClient> x;
  std::unique_ptr<testenv::Vantoro> app;

  // `welcomed`: a later launch; else the first, with the welcome sheet.
  bool start(const std::string& binary, bool welcomed) {
    if (welcomed) Settings::standard().set("welcomed", true);
    if (!display.running()) return false;
    x = std::make_unique<testenv::XClient>(display.name());
    app = std::make_unique<testenv::Vantoro>(binary, home, display.name(), "vantoro.log");
    const bool up = testenv::waitFor([&] { return main().has_value(); }, 60000);
    if (!up) std::fprintf(stderr, "vantoro did not start:\n%s\n", readAll(home / "vantoro.log").c_str());
    return up;
  }
  std::optional<testenv::XWindow> main() {
    for (const testenv::XWindow& w : x->windows())
      if (w.title == "Vantoro" && w.type == "_NET_WM_WINDOW_TYPE_NORMAL") return w;
    return std::nullopt;
  }
  // Ctrl+F, the query, Return: the first result opens.
  bool open(const std::string& query) { return x->key('f', true) && x->type(query) && x->key(0xff0d); }
};

void print(const char* what, const Rest& r, int seconds, int wakeSeconds) {
  std::printf("%-44s %5lld main-thread wakes in %d s, %.3f s of processor in %d s (%.3f%% of one)\n", what, r.wakes,
              wakeSeconds, r.processor, seconds, r.processor / seconds * 100);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s VANTORO [SECONDS]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  const std::string binary = argv[1];
  const int seconds = argc == 3 ? std::stoi(argv[2]) : 60;

  {
    App first;
    if (!first.start(binary, false)) return 1;
    std::this_thread::sleep_for(5s);  // start-up work is not measured
    settle(first.app->pid());
    print("first launch, welcome sheet open:", rest(first.app->pid(), 30, 30), 30, 30);
  }

  App later;
  if (!later.start(binary, true)) return 1;
  const pid_t pid = later.app->pid();
  std::this_thread::sleep_for(5s);
  settle(pid);
  const double startRSS = residentMB(pid);
  print("later launch:", rest(pid, 30, 30), 30, 30);

  // Every tool page, each left to settle; then back on the Overview.
  auto w = later.main();
  if (w) later.x->click(w->x + w->width / 2, w->y + w->height / 2);  // the pointer over the window, as a person's
  for (const char* tool : kTools) {
    if (!later.open(tool)) {
      std::fprintf(stderr, "cannot type into the window (no XTEST?)\n");
      return 1;
    }
    std::this_thread::sleep_for(1s);
    settle(pid);
  }
  later.open("smart scan");
  std::this_thread::sleep_for(5s);
  settle(pid);
  // BENCH_SHOT=FILE keeps a picture of the window as it rests, to see what it shows.
  if (const char* shot = std::getenv("BENCH_SHOT"); shot && later.main()) later.x->grab(*later.main()).save(shot);
  const Rest after = rest(pid, seconds, 30);
  const double afterRSS = residentMB(pid);
  print("after every page, on the Overview:", after, seconds, 30);
  // Scans a page started go on after it is left (none is cancelled): the next
  // minute shows the rest alone, with those done.
  print("the minute after:", rest(pid, seconds, 30), seconds, 30);
  std::printf("resident memory: %.1f MB after start, %.1f MB after every page (%+.1f%%)\n", startRSS, afterRSS,
              (afterRSS - startRSS) / startRSS * 100);
  if (!later.app->running()) {
    std::fprintf(stderr, "vantoro ended:\n%s\n", readAll(later.home / "vantoro.log").c_str());
    return 1;
  }
  return 0;
}
