#include "VantoroHelper/HelperJunk.h"

#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "VantoroShared/HelperFiles.h"

namespace HelperJunk {

std::string linuxJunk(const std::string& me, const std::string& root) {
  const std::string prefix = root == "/" ? std::string() : root;
  Places::Roots system;
  system.root = root;
  if (!prefix.empty()) system.userDatabase = prefix + "/etc/passwd";

  std::string out;
  // `real` is a path of the tree as Places names it (under `root`).
  auto emit = [&](const char* kind, const std::string& real) {
    if (real.compare(0, prefix.size(), prefix) != 0) return;
    const std::string path = real.substr(prefix.size());
    // A tab or a line feed could forge a line.
    if (path.find_first_of("\t\n") != std::string::npos) return;
    auto kb = HelperFiles::kilobytes(path, root);
    if (kb && *kb > 0) out += std::string(kind) + "\t" + std::to_string(*kb) + "\t" + path + "\n";
  };
  for (const auto& f : Places::systemPackageFiles(system)) emit("cache", f);
  for (const auto& f : Places::rotatedSystemLogs(system)) emit("log", f);
  for (const auto& account : Accounts::people(system)) {
    if (account.home == me) continue;
    const Places::Roots home = Places::ofHome(prefix + account.home, account.name, system);
    // The same rows the user's own junk scan takes, so another home's junk is never a narrower list.
    for (const auto& f : HomeJunk::paths(home)) emit("user", f);
  }
  return out;
}

}  // namespace HelperJunk
