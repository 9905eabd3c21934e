// Test helpers: a temporary folder that is removed afterwards, and a private
// HOME with XDG folders under it, so no test touches the real user's files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "Platform/Services/Background.h"

namespace testenv {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantoro-test-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (!p) std::abort();
    path_ = p;
  }
  ~TempDir() {
    // A job still running in the background (an index save) would make the
    // folder again after its removal.
    Background::waitIdle();
    std::error_code ec;
    // Folders a test made unreadable must be opened again before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Points HOME and the XDG folders at a fresh temporary home for its lifetime.
class TempHome {
 public:
  TempHome() {
    save("HOME");
    save("XDG_DATA_HOME");
    save("XDG_CACHE_HOME");
    save("XDG_CONFIG_HOME");
    save("XDG_STATE_HOME");
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / ".local/state").c_str(), 1);
  }
  ~TempHome() {
    for (auto& [k, v] : saved_) {
      if (v.first)
        setenv(k.c_str(), v.second.c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

 private:
  void save(const char* k) {
    const char* v = std::getenv(k);
    saved_.push_back({k, {v != nullptr, v ? v : ""}});
  }
  TempDir dir_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Standard output of a shell command line, trailing line feeds removed.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the process's time zone (TZ) for its lifetime; the libc time calls
// follow it at once.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* v = std::getenv("TZ");
    had_ = v != nullptr;
    if (v) saved_ = v;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// An environment variable set for one scope and put back (or unset again)
// however the scope ends, a failed assertion included.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (v) saved_ = v;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), saved_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string saved_;
};

}  // namespace testenv
