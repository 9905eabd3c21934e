#include "Platform/Files/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "BuildInfo.h"

namespace Paths {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : std::string();
}

std::string xdg(const char* var, const char* fallback) {
  std::string v = env(var);
  return v.empty() ? home() + "/" + fallback : v;
}

}  // namespace

std::string userDatabaseHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) != 0 || !out || !out->pw_dir) return {};
  return out->pw_dir;
}

std::string home() {
  std::string h = env("HOME");
  return h.empty() ? userDatabaseHome() : h;
}

std::string temporary() {
  std::string t = env("TMPDIR");
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return !t.empty() && t.front() == '/' ? t : "/tmp";
}

bool isOwnFolderName(std::string_view name) {
  constexpr std::array kPrograms{"Vantoro", "vantoro", "vantoro-agent", "vantoro-widget", "vantoro-helper"};
  for (const char* p : kPrograms)
    if (name == p) return true;
  const std::string_view id = BuildInfo::bundleIdentifier;
  if (!name.starts_with(id)) return false;
  const std::string_view rest = name.substr(id.size());
  return rest.empty() || rest == ".agent" || rest == ".helper" || rest == ".Widget";
}

std::string caches() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::string applicationSupport() { return xdg("XDG_DATA_HOME", ".local/share") + "/Vantoro"; }
std::string settings() { return xdg("XDG_CONFIG_HOME", ".config") + "/Vantoro"; }
std::string groupContainer(const std::string& group) {
  return xdg("XDG_DATA_HOME", ".local/share") + "/group/" + group;
}

}  // namespace Paths
