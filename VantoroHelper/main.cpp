// vantoro-helper: the privileged helper daemon. Started by systemd through
// its socket unit (the socket arrives as descriptor 3), or binding the
// socket itself; "--listen PATH" names another socket (used by tests).
//
// The daemon built for tests (a separate target) takes its file-system root,
// its tool folder and the programs it admits from its build configuration.
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/LocalService.h"
#include "VantoroHelper/Daemon.h"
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

DaemonConfig buildConfig() {
  DaemonConfig config;
#ifdef VANTORO_HELPER_ROOT
  config.root = VANTORO_HELPER_ROOT;
  config.bin = VANTORO_HELPER_BIN;
  config.path = std::string(VANTORO_HELPER_BIN) + ":/usr/sbin:/usr/bin:/sbin:/bin";
#endif
  config.clients = splitList(VANTORO_HELPER_CLIENTS);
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

  Listener listener(buildConfig());
  if (!listener.trustworthy()) return 1;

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
