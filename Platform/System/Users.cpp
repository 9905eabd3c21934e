#include "Platform/System/Users.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace Users {

std::optional<Account> account(uid_t uid) {
  std::vector<char> buf(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd pw{};
    passwd* out = nullptr;
    int r = getpwuid_r(uid, &pw, buf.data(), buf.size(), &out);
    if (r == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (r != 0 || !out) return std::nullopt;
    Account a;
    a.name = out->pw_name ? out->pw_name : "";
    a.primaryGroup = out->pw_gid;
    a.home = out->pw_dir ? out->pw_dir : "";
    return a;
  }
  return std::nullopt;
}

std::optional<gid_t> groupNamed(const std::string& name) {
  std::vector<char> buf(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    group gr{};
    group* out = nullptr;
    int r = getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &out);
    if (r == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (r != 0 || !out) return std::nullopt;
    return out->gr_gid;
  }
  return std::nullopt;
}

std::optional<std::string> groupName(gid_t gid) {
  std::vector<char> buf(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    group gr{};
    group* out = nullptr;
    int r = getgrgid_r(gid, &gr, buf.data(), buf.size(), &out);
    if (r == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (r != 0 || !out || !out->gr_name) return std::nullopt;
    return std::string(out->gr_name);
  }
  return std::nullopt;
}

std::optional<std::vector<gid_t>> groupsOf(const Account& account) {
  if (account.name.empty()) return std::nullopt;
  int count = 64;
  // The membership may grow between two calls; each retry takes the size just reported.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    int n = count;
    if (getgrouplist(account.name.c_str(), account.primaryGroup, groups.data(), &n) >= 0) {
      groups.resize(static_cast<size_t>(n));
      return groups;
    }
    if (n <= count) return std::nullopt;  // failed without asking for more room
    count = n;
  }
  return std::nullopt;
}

}  // namespace Users
