// vantoro-helper: the privileged helper daemon. Started by systemd through
// its socket unit (the socket arrives as descriptor 3), or binding the
// socket itself; "--listen PATH" names another socket (used by tests).
//
// The daemon built for tests (a separate target) takes the programs it
// admits from its build configuration, and its file-system root, its tool
// folder and its time limits from "--root DIR --bin DIR [--idle-seconds N]
// [--btm-seconds N] [--clock FILE]" before "--listen PATH" (the clock of the
// refusal lines reads the milliseconds written in FILE), and admits the copies a test
// made for other accounts with "--client PATH"; it ends with the process that
// started it, and logs to standard error, where a test reads it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/Services/LocalService.h"
#include "Platform/Services/Log.h"
#include "VantoroHelper/Daemon.h"
#include "VantoroShared/HelperFiles.h"
#include "VantoroShared/HelperInfo.h"

namespace {

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t next = s.find(':', pos);
    if (next == std::string::npos) next = s.size();
    if (next > pos) out.push_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

DaemonConfig buildConfig(int& argc, char**& argv) {
  DaemonConfig config;
#ifdef VANTORO_HELPER_TEST_BUILD
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  Log::setSinkForTesting([](Log::Level, const std::string& category, const std::string& message) {
    std::fprintf(stderr, "[%s] %s\n", category.c_str(), message.c_str());
  });
  while (argc >= 3 && argv[1][0] == '-' && std::strcmp(argv[1], "--listen") != 0) {
    if (std::strcmp(argv[1], "--root") == 0)
      config.root = argv[2];
    else if (std::strcmp(argv[1], "--bin") == 0)
      config.bin = argv[2];
    else if (std::strcmp(argv[1], "--idle-seconds") == 0)
      config.idleSeconds = std::atol(argv[2]);
    else if (std::strcmp(argv[1], "--btm-seconds") == 0)
      config.btmSeconds = std::max(1L, std::atol(argv[2]));
    else if (std::strcmp(argv[1], "--clock") == 0)
      config.now = [file = std::string(argv[2])] {
        long long ms = 0;
        if (FILE* f = std::fopen(file.c_str(), "re")) {
          if (std::fscanf(f, "%lld", &ms) != 1) ms = 0;
          std::fclose(f);
        }
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
      };
    else if (std::strcmp(argv[1], "--client") == 0)
      config.clients.push_back(argv[2]);
    else
      break;
    argv += 2;
    argc -= 2;
  }
  config.path = config.bin + ":/usr/sbin:/usr/bin:/sbin:/bin";
#endif
  for (auto& client : splitList(VANTORO_HELPER_CLIENTS)) config.clients.push_back(std::move(client));
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptors handed over by systemd start at 3; close every other stray one.
  int passed = sd_listen_fds(1);
  if (passed < 0) passed = 0;
  ::close_range(3 + static_cast<unsigned>(passed), ~0U, 0);
  ::signal(SIGPIPE, SIG_IGN);
  ::umask(022);
  if (::chdir("/") != 0) return 1;

  DaemonConfig config = buildConfig(argc, argv);
  Listener listener(config);
  if (!listener.trustworthy()) return 1;
  // A restore cut short left its item in the stash: put it back first.
  HelperFiles::recoverStash(HelperFiles::movedLog(), config.root);
  // A move cut short left the record of its claimed name in a Trash.
  HelperFiles::clearClaims(HelperFiles::movedLog(), config.root);
  Listener::stopOnSignals();

  std::unique_ptr<LocalService::Listener> socket;
  if (argc == 3 && std::strcmp(argv[1], "--listen") == 0) {
    socket = LocalService::Listener::bind(argv[2]);
  } else if (passed == 1) {
    socket = LocalService::Listener::adopt(SD_LISTEN_FDS_START);
  } else {
    std::string folder = HelperInfo::socketPath.substr(0, HelperInfo::socketPath.rfind('/'));
    ::mkdir(folder.c_str(), 0755);
    socket = LocalService::Listener::bind(HelperInfo::socketPath);
  }
  if (!socket) return 1;
  return listener.serve(*socket);
}
