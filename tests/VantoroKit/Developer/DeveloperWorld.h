// A temporary system root with stand-ins for brew (with its Cellar and
// Caskroom), docker, xcrun and xcode-select. Each stand-in logs its argv to
// one file and answers from files of its own folder under state/<tool>:
// for the arguments joined by "_" (slashes too) as KEY, it runs KEY.sh if
// there is one, prints KEY.out, waits while KEY.hold exists and exits with
// the number in KEY.rc (0 without).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "tests/TestEnv.h"

namespace developerworld {

class World {
 public:
  World() {
    roots.root = dir.path();
    roots.home = dir / "home/me";
    std::filesystem::create_directories(roots.home);
  }

  // ---- the tools ----

  std::string brew() const { return dir / "opt/homebrew/bin/brew"; }
  std::string docker() const { return dir / "usr/local/bin/docker"; }
  std::string xcrun() const { return dir / "usr/bin/xcrun"; }
  std::string xcodeSelect() const { return dir / "usr/bin/xcode-select"; }

  void installBrew() { standIn("brew", brew()); }
  void installDocker() { standIn("docker", docker()); }
  // Docker's stand-in at another place (a folder of the PATH).
  void installDockerAt(const std::string& path) { standIn("docker", path); }
  // xcode-select answering with an Xcode inside an app, and xcrun.
  void installXcode() {
    standIn("xcode-select", xcodeSelect());
    answer("xcode-select", "-p", "/Applications/Xcode.app/Contents/Developer\n");
    standIn("xcrun", xcrun());
  }

  // What `tool` prints for `args` (joined by spaces), and its exit status.
  void answer(const std::string& tool, const std::string& args, const std::string& out, int rc = 0) {
    testenv::writeFile(state(tool, args, ".out"), out);
    testenv::writeFile(state(tool, args, ".rc"), std::to_string(rc));
  }
  void answerWithFixture(const std::string& tool, const std::string& args, const std::string& name) {
    answer(tool, args, testenv::readFile(std::string(VANTORO_FIXTURES) + "/developer/" + name));
  }
  // A shell snippet run for `args` before the answer is printed.
  void hook(const std::string& tool, const std::string& args, const std::string& script) {
    testenv::writeFile(state(tool, args, ".sh"), script);
  }
  // Holds `tool` with `args` running until release().
  void hold(const std::string& tool, const std::string& args) { testenv::writeFile(state(tool, args, ".hold"), ""); }
  void release(const std::string& tool, const std::string& args) {
    std::filesystem::remove(state(tool, args, ".hold"));
  }
  // The file holding what `tool` prints for `args`.
  std::string state(const std::string& tool, const std::string& args, const std::string& ext) const {
    std::string key = args;
    for (char& c : key)
      if (c == ' ' || c == '/') c = '_';
    return dir / ("state/" + tool + "/" + key + ext);
  }

  // Every call so far, "tool arg arg...", in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(testenv::readFile(dir / "calls.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The calls that are not listings (the clean-up commands and actions).
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const std::string& c : calls()) {
      if (c.rfind("brew info", 0) == 0 || c.find("--dry-run") != std::string::npos ||
          c.rfind("docker system df", 0) == 0 || c.rfind("xcode-select", 0) == 0 || c.find("list") != std::string::npos)
        continue;
      out.push_back(c);
    }
    return out;
  }

  // A package folder holding `kib` KiB in one file: Cellar/<name> or Caskroom/<name>.
  void packageFolder(const std::string& name, bool cask, int kib) {
    testenv::writeFile(dir / ("opt/homebrew/" + std::string(cask ? "Caskroom/" : "Cellar/") + name + "/1.0/data"),
                       std::string(static_cast<size_t>(kib) * 1024, 'x'));
  }

  // Homebrew with the recorded listings; Docker answering with its usage;
  // Xcode with the recorded devices and runtimes.
  void everything() {
    installBrew();
    answerWithFixture("brew", "info --installed --json=v2", "brew-info.json");
    answerWithFixture("brew", "cleanup --dry-run", "brew-cleanup.txt");
    answerWithFixture("brew", "autoremove --dry-run", "brew-autoremove.txt");
    installDocker();
    answerWithFixture("docker", "system df --format {{json .}}", "docker-df.txt");
    installXcode();
    answerWithFixture("xcrun", "simctl list devices --json", "simctl-devices.json");
    answerWithFixture("xcrun", "simctl runtime list --json", "simctl-runtimes.json");
  }

  testenv::TempDir dir;
  Places::Roots roots;

 private:
  void standIn(const std::string& tool, const std::string& path) {
    const std::string d = dir / ("state/" + tool);
    std::filesystem::create_directories(d);
    testenv::writeFile(path,
                       "#!/bin/sh\n"
                       "echo \"" +
                           tool + " $*\" >> '" + dir / "calls.log" +
                           "'\n"
                           "key=$(printf '%s' \"$*\" | tr ' /' '__')\n"
                           "d='" +
                           d +
                           "'\n"
                           "[ -f \"$d/$key.sh\" ] && . \"$d/$key.sh\"\n"
                           "[ -f \"$d/$key.out\" ] && cat \"$d/$key.out\"\n"
                           "while [ -e \"$d/$key.hold\" ]; do sleep 0.05; done\n"
                           "[ -f \"$d/$key.rc\" ] && exit \"$(cat \"$d/$key.rc\")\"\n"
                           "exit 0\n");
    chmod(path.c_str(), 0755);
  }
};

}  // namespace developerworld
