/*
 * Lists the accounts that belong to people and finds whose home a path lies in. Accounts come from
 * a passwd-format file when the roots name one, else from the system's user database, and are then
 * filtered by uid range and home. The path lookup compares text only, against the trimmed homes
 * that the filter leaves.
 */
#include "Platform/System/Accounts.h"

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace Accounts {
namespace {

using Places::Roots;
using Places::systemPath;

std::string trimmedSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The user database's accounts; getpwent's enumeration is one per process.
std::vector<Account> databaseAccounts(const Roots& r) {
  std::vector<Account> out;
  if (!r.userDatabase.empty()) {
    std::ifstream in(r.userDatabase);
    std::string line;
    while (std::getline(in, line)) {
      // name:password:uid:gid:gecos:home:shell
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ':')) f.push_back(field);
      // Six fields are enough, since the home is the sixth and getline yields no field for an
      // empty shell after the last colon.
      if (f.size() < 6 || f[0].empty()) continue;
      char* end = nullptr;
      const unsigned long uid = std::strtoul(f[2].c_str(), &end, 10);
      if (f[2].empty() || *end) continue;
      out.push_back({f[0], static_cast<uid_t>(uid), f[5]});
    }
    return out;
  }
  static std::mutex enumeration;
  std::lock_guard lock(enumeration);
  setpwent();
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* got = nullptr;
  while (true) {
    const int err = getpwent_r(&pw, buf.data(), buf.size(), &got);
    // The buffer doubles from 16384 bytes up to 1 MiB; an entry too large even for that ends the
    // loop, keeping the accounts read so far.
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || !got) break;
    // The strings are copied here because pw points into buf, which the next call overwrites.
    out.push_back({got->pw_name ? got->pw_name : "", got->pw_uid, got->pw_dir ? got->pw_dir : ""});
  }
  endpwent();
  return out;
}

// UID_MIN and UID_MAX of login.defs, which bound the accounts of people.
std::pair<unsigned long, unsigned long> peopleUids(const Roots& r) {
  std::pair<unsigned long, unsigned long> range{1000, 60000};
  std::ifstream in(systemPath(r, "/etc/login.defs"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value)) continue;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value.c_str(), &end, 10);
    // Skips values that are not plain decimal, so the default or an earlier value stays; of
    // repeated keys the last wins.
    if (*end) continue;
    if (key == "UID_MIN") range.first = n;
    if (key == "UID_MAX") range.second = n;
  }
  return range;
}

}  // namespace

std::vector<Account> people(const Roots& r) {
  const auto [low, high] = peopleUids(r);
  std::vector<Account> out;
  for (Account& a : databaseAccounts(r)) {
    // Trimming comes before the tests, so a home of "//" is dropped like "/", and holding() can
    // expect the separator right after the home.
    const std::string home = trimmedSlash(a.home);
    if (a.uid < low || a.uid > high || home.empty() || home[0] != '/' || home == "/") continue;
    a.home = home;
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<Account> holding(const std::string& path, const Roots& r) { return holding(path, people(r)); }

std::optional<Account> holding(const std::string& path, const std::vector<Account>& among) {
  const Account* best = nullptr;
  for (const Account& a : among) {
    // The slash test keeps "/home/ann" from claiming "/home/anna/x".
    const bool holds =
        path == a.home || (path.starts_with(a.home) && path.size() > a.home.size() && path[a.home.size()] == '/');
    // With nested homes the longest wins; of equal ones, the first.
    if (holds && (!best || a.home.size() > best->home.size())) best = &a;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace Accounts
