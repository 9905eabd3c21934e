// Test program for the clean lock across processes:
//   lock_racer hold LOCK READY   takes the lock, creates READY, then sleeps until killed
//   lock_racer race LOCK LOG GO  waits for GO, then tries the lock until it gets it, appends
//                                "enter <pid>" and "exit <pid>" to LOG around a short pause
//                                and releases it
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "VantoroKit/AutoClean/ProcessLock.h"

namespace {

void append(const std::string& log, const std::string& line) {
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + " " + std::to_string(::getpid()) + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc < 4) return 2;
  const std::string mode = argv[1], lock = argv[2], file = argv[3];
  if (mode == "hold") {
    auto held = ProcessLock::take(lock);
    if (!held) return 1;
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    for (;;) std::this_thread::sleep_for(1s);
  }
  if (mode != "race" || argc != 5) return 2;
  for (int waited = 0; ::access(argv[4], F_OK) != 0; ++waited) {
    if (waited > 10'000) return 3;
    std::this_thread::sleep_for(1ms);
  }
  for (int tries = 0; tries < 60'000; ++tries) {
    if (auto held = ProcessLock::take(lock)) {
      append(file, "enter");
      std::this_thread::sleep_for(2ms);
      append(file, "exit");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return 4;
}
