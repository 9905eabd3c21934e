#include "Platform/System/Users.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <utility>

namespace Users {
namespace {

// One reentrant lookup of the user or group database (`call` is getpwuid_r
// and the like, over an entry, a buffer and its size), with a buffer that
// grows while the system says it is too small; `found` reads the entry.
template <class Entry, class Call, class Found>
auto lookup(Call call, Found found) -> std::optional<decltype(found(std::declval<const Entry&>()))> {
  std::vector<char> buf(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    Entry entry{};
    Entry* out = nullptr;
    const int r = call(&entry, buf.data(), buf.size(), &out);
    if (r == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (r != 0 || !out) return std::nullopt;
    return found(*out);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Account> account(uid_t uid) {
  return lookup<passwd>([uid](passwd* e, char* b, size_t n, passwd** out) { return getpwuid_r(uid, e, b, n, out); },
                        [](const passwd& pw) {
                          Account a;
                          a.name = pw.pw_name ? pw.pw_name : "";
                          a.primaryGroup = pw.pw_gid;
                          a.home = pw.pw_dir ? pw.pw_dir : "";
                          return a;
                        });
}

std::optional<gid_t> groupNamed(const std::string& name) {
  return lookup<group>(
      [&name](group* e, char* b, size_t n, group** out) { return getgrnam_r(name.c_str(), e, b, n, out); },
      [](const group& gr) { return gr.gr_gid; });
}

std::optional<std::string> groupName(gid_t gid) {
  auto name = lookup<group>([gid](group* e, char* b, size_t n, group** out) { return getgrgid_r(gid, e, b, n, out); },
                            [](const group& gr) { return gr.gr_name ? std::string(gr.gr_name) : std::string(); });
  if (!name || name->empty()) return std::nullopt;
  return name;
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
