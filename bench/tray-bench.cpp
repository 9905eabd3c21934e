// The app in the tray only, in "CPU usage" mode, for bench/tray.sh: starts
// `vantoro` in a session of its own (a private X server, the session bus
// this program runs under, a tray host that fetches every new icon and
// tooltip as panels do), closes its main window, lets it settle, then runs
// `top -b -d 2` for the same SECONDS and prints both processor times.
//
// usage: vantoro-tray-bench VANTORO SECONDS
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Services/Processes.h"
#include "tests/Vantoro/TraySession.h"

namespace {

// User plus system processor seconds of a running process.
double processorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  auto info = Processes::parseStat(pid, text.str());
  return info ? double(info->cpuTicks) / double(Processes::clockTicksPerSecond()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VANTORO SECONDS\n", argv[0]);
    return 2;
  }
  const int seconds = std::stoi(argv[2]);
  testenv::Session s(true, "cpu", true);
  if (!s.ready()) {
    std::fprintf(stderr, "no X server, session bus or tray host\n");
    return 1;
  }
  testenv::Vantoro app(argv[1], s.home, s.display.name(), "vantoro.log");
  if (!testenv::waitFor([&] { return s.host->items().size() == 1 && s.mainWindow().has_value(); })) {
    std::fprintf(stderr, "vantoro did not start:\n%s\n", testenv::readFile(s.home / "vantoro.log").c_str());
    return 1;
  }
  s.x->close(s.mainWindow()->id);
  if (!testenv::waitFor([&] { return !s.mainWindow(); }, 10000) || !app.running()) {
    std::fprintf(stderr, "vantoro did not stay in the tray\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the main window's teardown is not measured

  const int fetchesBefore = s.host->iconFetches();
  const double before = processorSeconds(app.pid());
  const pid_t top = fork();
  if (top == 0) {
    freopen("/dev/null", "w", stdout);
    const std::string n = std::to_string(seconds / 2 + 1);
    execlp("top", "top", "-b", "-d", "2", "-n", n.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(top, &status, 0, &usage);
  const double after = processorSeconds(app.pid());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || before < 0 || after < 0) {
    std::fprintf(stderr, "top or vantoro failed\n");
    return 1;
  }
  const double ours = after - before;
  const double theirs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.3f %.3f %d\n", ours, theirs, s.host->iconFetches() - fetchesBefore);
  return 0;
}
