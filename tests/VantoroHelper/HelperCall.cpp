// helper_call SOCKET version | helper_call SOCKET run OP ARG [ITEM...]
// A client program for tests: sends one call, prints the reply unchanged.
// Exit status 0 with a reply, 3 without one.
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "Platform/LocalService.h"
#include "VantoroShared/HelperProtocol.h"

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
  auto conn = LocalService::Connection::open(argv[1], [] {});
  std::promise<std::optional<std::string>> done;
  conn->send(parts, [&done](std::optional<std::string> r) { done.set_value(std::move(r)); });
  auto reply = done.get_future().get();
  if (!reply) return 3;
  std::fwrite(reply->data(), 1, reply->size(), stdout);
  return 0;
}
