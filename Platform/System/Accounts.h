// The people's accounts of the user database (passwd, read through getpwent
// or from a passwd-format file of the roots) with the uid range of login.defs:
// the stand-in for the "/Users/<name>" folders that the helper and the
// whole-disk tools look at. Stateless; callable from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"

namespace Accounts {

struct Account {
  std::string name;
  uid_t uid = 0;
  std::string home;
};

// The people's accounts of the user database (uid from UID_MIN to UID_MAX of
// root/etc/login.defs, else 1000 to 60000), each with a home other than "/",
// in database order. The caller leaves out its own account.
std::vector<Account> people(const Places::Roots& r = Places::current());

// The account of people() whose home holds `path` (the home itself
// included), found by the user database, never by a "/home" prefix.
std::optional<Account> holding(const std::string& path, const Places::Roots& r = Places::current());
// The same among accounts read before (for callers that ask about many paths).
std::optional<Account> holding(const std::string& path, const std::vector<Account>& among);

}  // namespace Accounts
