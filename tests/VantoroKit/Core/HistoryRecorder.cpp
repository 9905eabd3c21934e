// Test program: records COUNT entries "/TAG/<n>" into the history in FOLDER,
// one change at a time, once the file GO exists. Used by the test of two
// processes writing one history.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "VantoroKit/Core/History.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string folder = argv[1], tag = argv[3], go = argv[4];
  int count = std::atoi(argv[2]);
  for (int waited = 0; ::access(go.c_str(), F_OK) != 0; ++waited) {
    if (waited > 10'000) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  History history(folder);
  History::SourceBinding bind(tag);
  for (int i = 0; i < count; ++i)
    history.record({{"/" + tag + "/" + std::to_string(i), std::nullopt, i}}, std::chrono::system_clock::now());
  history.flush();
  return 0;
}
