#include "VantoroHelper/HelperJunk.h"

#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "VantoroShared/HelperFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace HelperJunk {

std::string linuxJunk(const std::string& me, const std::string& root) {
  const std::string prefix = root == "/" ? std::string() : root;
  Places::Roots system;
  system.root = root;
  if (!prefix.empty()) system.userDatabase = prefix + "/etc/passwd";

  std::string out;
  // `real` is a path of the tree as Places names it (under `root`); `bytes`
  // its size when a walk measured it already, else -1: only a file that a
  // named place lists by its name is measured from its path again.
  auto emit = [&](const std::string& kind, const std::string& real, int64_t bytes = -1) {
    if (real.compare(0, prefix.size(), prefix) != 0) return;
    const std::string path = real.substr(prefix.size());
    // A tab or a line feed could forge a line.
    if (path.find_first_of("\t\n") != std::string::npos) return;
    std::optional<uint64_t> kb;
    if (bytes < 0) {
      kb = HelperFiles::kilobytes(path, root);
    } else if (HelperFiles::reaches(path, root)) {
      kb = (static_cast<uint64_t>(bytes) + 1023) / 1024;
    }
    if (kb && *kb > 0) out += kind + "\t" + std::to_string(*kb) + "\t" + path + "\n";
  };
  for (const auto& f : Places::systemPackageFiles(system)) emit("cache", f);
  for (const auto& f : Places::rotatedSystemLogs(system)) emit("log", f);
  for (const auto& account : Accounts::people(system)) {
    if (account.home == me) continue;
    const Places::Roots home = Places::ofHome(prefix + account.home, account.name, system);
    // One walk's work for the whole home: its owner could make a thousand
    // folders that each cost a full walk.
    JunkKinds::SharedWork work;
    const JunkKinds::SharedWork::Binding bound(&work);
    // The same rows the user's own junk scan takes, so another home's junk is never a narrower list.
    for (const JunkKinds::Part& p : HomeJunk::paths(home)) {
      if (p.more > 0) {
        emit("rest:" + std::to_string(p.more), p.path, p.bytes);
      } else {
        emit(p.proved ? "user" : "listed", p.path, p.bytes);
      }
    }
  }
  return out;
}

std::vector<std::string> takeable(const std::vector<std::string>& paths, const std::string& root) {
  const std::string prefix = root == "/" ? std::string() : root;
  Places::Roots system;
  system.root = root;
  if (!prefix.empty()) system.userDatabase = prefix + "/etc/passwd";
  std::optional<std::vector<Accounts::Account>> people;
  const std::set<std::string> asked(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::lstat((prefix + path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      out.push_back(path);
      continue;
    }
    if (!people) people = Accounts::people(system);
    const auto account = Accounts::holding(path, *people);
    const std::string real = prefix + path;
    if (!account) {
      out.push_back(path);
      continue;
    }
    const Places::Roots home = Places::ofHome(prefix + account->home, account->name, system);
    // Only the Linux places the rules prove: the home's dot folders and its XDG folders.
    const std::string base = prefix + account->home + "/";
    const std::array roots{home.cacheHome, home.configHome, home.dataHome, home.stateHome};
    const bool linuxPlace =
        (real.starts_with(base) && real.size() > base.size() && real[base.size()] == '.') ||
        std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return real.starts_with(r + "/"); });
    const auto rest = linuxPlace ? HomeJunk::restOf(home, real) : std::nullopt;
    if (!rest) {
      out.push_back(path);
      continue;
    }
    // The rest of its parts: the largest have rows of their own, moved when those are asked for.
    for (const std::string& part : *rest) {
      const std::string mine = part.substr(prefix.size());
      if (!asked.contains(mine)) out.push_back(mine);
    }
  }
  return out;
}

}  // namespace HelperJunk
