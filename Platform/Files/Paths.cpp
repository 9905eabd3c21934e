#include "Platform/Files/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "BuildInfo.h"
#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"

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
std::string ownCaches() { return caches() + "/Vantoro"; }
std::string applicationSupport() { return xdg("XDG_DATA_HOME", ".local/share") + "/Vantoro"; }
std::string settings() { return xdg("XDG_CONFIG_HOME", ".config") + "/Vantoro"; }
std::string groupContainer(const std::string& group) {
  return xdg("XDG_DATA_HOME", ".local/share") + "/group/" + group;
}

namespace {

// The own folder that `folder` is or lies in; empty for any other folder.
std::string ownFolderOf(const std::string& folder) {
  auto within = [&folder](const std::string& own) {
    return folder == own ||
           (folder.size() > own.size() && folder.compare(0, own.size(), own) == 0 && folder[own.size()] == '/');
  };
  for (const std::string& own : {applicationSupport(), ownCaches(), settings()})
    if (within(own)) return own;
  const std::string groups = xdg("XDG_DATA_HOME", ".local/share") + "/group/";
  if (folder.size() > groups.size() && folder.compare(0, groups.size(), groups) == 0)
    return folder.substr(0, folder.find('/', groups.size()));
  return {};
}

}  // namespace

int makePrivateFolder(const std::string& folder) {
  if (int e = Files::makeFolders(folder, 0700)) return e;
  const std::string own = ownFolderOf(folder);
  if (own.empty()) return 0;
  // Through a descriptor of the folder itself: a link put in its place is not followed.
  Fd fd(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return 0;
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd.get(), st.st_mode & 0700);
  return 0;
}

}  // namespace Paths
