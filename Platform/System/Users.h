// The user and group databases (getpwuid, getgrnam, getgrouplist).
// Stateless; callable from any thread (the reentrant calls are used).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Users {

struct Account {
  std::string name;
  gid_t primaryGroup = 0;
  std::string home;  // as recorded; may be empty
};

// The user database's entry for `uid`; std::nullopt when there is none.
std::optional<Account> account(uid_t uid);

// The id of the group named `name`; std::nullopt when the system has no such group.
std::optional<gid_t> groupNamed(const std::string& name);

// The name of the group `gid`; std::nullopt when the system has no such group.
std::optional<std::string> groupName(gid_t gid);

// Every group of the account (its primary group included). The list is
// never cut short: the call is repeated with the size the system reports.
// std::nullopt when the system cannot say.
std::optional<std::vector<gid_t>> groupsOf(const Account& account);

}  // namespace Users
