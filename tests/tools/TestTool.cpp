// A small program that tests run as a child: it reports what a child sees
// (its open descriptors, settings read in a fresh process) and behaves badly
// on demand (ignores SIGTERM, spins, writes only to standard error).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Services/Settings.h"

namespace {

int listFds() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 2;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (std::atoi(e->d_name) == own) continue;
    std::printf("%s\n", e->d_name);
  }
  closedir(d);
  return 0;
}

void printValue(const SettingsValue& v) {
  if (auto* b = std::get_if<bool>(&v.value))
    std::printf("bool:%s", *b ? "true" : "false");
  else if (auto* i = std::get_if<int64_t>(&v.value))
    std::printf("int:%lld", static_cast<long long>(*i));
  else if (auto* d = std::get_if<double>(&v.value))
    std::printf("double:%.17g", *d);
  else if (auto* s = std::get_if<std::string>(&v.value))
    std::printf("string:%s", s->c_str());
  else if (auto* l = std::get_if<std::vector<std::string>>(&v.value)) {
    std::printf("list:");
    for (const auto& s : *l) std::printf("[%s]", s.c_str());
  } else if (auto* data = std::get_if<SettingsData>(&v.value)) {
    std::printf("data:");
    for (uint8_t b : *data) std::printf("%02x", b);
  } else if (auto* dict = std::get_if<SettingsDictionary>(&v.value)) {
    std::printf("dict:{");
    for (const auto& [k, val] : *dict) {
      std::printf("%s=", k.c_str());
      printValue(val);
      std::printf(";");
    }
    std::printf("}");
  } else if (auto* date = std::get_if<SettingsDate>(&v.value)) {
    std::printf("date:%lld",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(date->time_since_epoch()).count()));
  }
}

void spinOne(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  volatile uint64_t x = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 100000; ++i) x = x + i;
  }
}

void spin(double seconds, int threads) {
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(spinOne, seconds);
  spinOne(seconds);
  for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "fds") return listFds();
  if (cmd == "exit" && argc > 2) return std::atoi(argv[2]);
  if (cmd == "args") {
    for (int i = 2; i < argc; ++i) std::printf("<%s>\n", argv[i]);
    return 0;
  }
  if (cmd == "env") {  // env NAME...: each variable as NAME=value, or NAME absent
    for (int i = 2; i < argc; ++i) {
      const char* v = std::getenv(argv[i]);
      std::printf("%s%s%s\n", argv[i], v ? "=" : " absent", v ? v : "");
    }
    return 0;
  }
  if (cmd == "stderr") {
    std::fprintf(stderr, "only on standard error\n");
    return 0;
  }
  if (cmd == "stdin") {  // reports what standard input holds
    char buf[16];
    ssize_t n = read(0, buf, sizeof buf);
    std::printf("read %zd\n", n);
    return 0;
  }
  if (cmd == "raise" && argc > 2) {
    std::fflush(stdout);
    signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 0;
  }
  if (cmd == "hang") {  // prints its argument, then waits forever, optionally deaf to SIGTERM
    if (argc > 3 && std::strcmp(argv[3], "deaf") == 0) signal(SIGTERM, SIG_IGN);
    std::printf("%s", argc > 2 ? argv[2] : "");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (cmd == "spin" && argc > 2) {  // spin SECONDS [THREADS]
    spin(std::atof(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1);
    return 0;
  }
  if (cmd == "settings-dump" && argc > 2) {
    Settings s(argv[2]);
    for (int i = 3; i < argc; ++i) {
      std::printf("%s=", argv[i]);
      if (auto v = s.get(argv[i]))
        printValue(*v);
      else
        std::printf("absent");
      std::printf("\n");
    }
    return 0;
  }
  if (cmd == "settings-fill" && argc > 4) {  // settings-fill DOMAIN PREFIX COUNT
    Settings s(argv[2]);
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      if (!s.set(std::string(argv[3]) + std::to_string(i), int64_t{i})) return 3;
    }
    return 0;
  }
  std::fprintf(stderr, "unknown command\n");
  return 64;
}
