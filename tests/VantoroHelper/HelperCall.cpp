// helper_call SOCKET version | helper_call SOCKET run OP ARG [ITEM...]
// A client program for tests: sends one call, prints the reply unchanged.
// Exit status 0 with a reply, 3 without one.
//
// Built also as a preload library (helper_call_preload.so): loaded with
// LD_PRELOAD into another program, with VANTORO_PRELOAD_CALL=SOCKET, it
// sends one version call before that program's own code runs and exits the
// same way. The daemon then sees the call coming from that program's
// executable, which is how the installed package's admission is checked.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "Platform/Services/LocalService.h"
#include "VantoroShared/HelperProtocol.h"

namespace {

int callAndPrint(const char* socket, const std::vector<std::string>& parts) {
  auto conn = LocalService::Connection::open(socket, [] {});
  std::promise<std::optional<std::string>> done;
  conn->send(parts, [&done](std::optional<std::string> r) { done.set_value(std::move(r)); });
  auto reply = done.get_future().get();
  if (!reply) return 3;
  std::fwrite(reply->data(), 1, reply->size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

#ifdef HELPER_CALL_PRELOAD
__attribute__((constructor)) static void callOnLoad() {
  if (const char* socket = std::getenv("VANTORO_PRELOAD_CALL"))
    ::_exit(callAndPrint(socket, HelperProtocol::versionCall()));
}
#else
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> parts;
  if (std::strcmp(argv[2], "version") == 0) {
    parts = HelperProtocol::versionCall();
  } else if (std::strcmp(argv[2], "run") == 0 && argc >= 5) {
    parts = HelperProtocol::runCall(argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
  } else {
    return 2;
  }
  return callAndPrint(argv[1], parts);
}
#endif
