// The HTTPS test server (tests/tools/https_server.py) as a child process:
// started on an ephemeral port with a certificate made for it, stopped when
// the object goes. Files it serves go into www(); ca() is the certificate to
// trust.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestEnv.h"

extern char** environ;

namespace testserver {

class TestServer {
 public:
  // `hosts`: the loopback addresses to listen on, the first one 127.0.0.1.
  explicit TestServer(const std::string& hosts = "127.0.0.1", int latencyMs = 0) {
    std::filesystem::create_directories(dir_ / "www");
    if (access("/usr/bin/python3", X_OK) != 0 || !onPath("openssl")) {
      why_ = "python3 and openssl are needed for the HTTPS test server";
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string latency = std::to_string(latencyMs);
    std::vector<std::string> args = {"/usr/bin/python3", HTTPS_SERVER, "--dir",        dir_.path(),
                                     "--hosts",          hosts,        "--latency-ms", latency};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      why_ = "the HTTPS test server did not start";
      return;
    }
    // The first line is "PORT <n>" once the server listens.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.rfind("PORT ", 0) == 0)
      port_ = std::stoi(line.substr(5));
    else
      why_ = "the HTTPS test server did not report its port";
  }

  ~TestServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool running() const { return port_ > 0; }
  const std::string& whyNot() const { return why_; }
  int port() const { return port_; }
  std::string ca() const { return dir_ / "cert.pem"; }
  std::string www() const { return dir_ / "www"; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + "/" + path;
  }
  // "host path user-agent" per request so far.
  std::string requests() const { return testenv::readFile(dir_ / "requests.log"); }

 private:
  static bool onPath(const std::string& tool) {
    for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
      if (access((std::string(d) + tool).c_str(), X_OK) == 0) return true;
    return false;
  }

  testenv::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string why_;
};

}  // namespace testserver
