#include "Platform/Apps/RunningApps.h"

#include <map>

#include "Platform/Apps/Bundles.h"
#include "Platform/Services/Processes.h"

namespace RunningApps {

std::optional<std::string> bundleOf(std::string_view exe) {
  static constexpr std::string_view kMark = ".app/Contents/MacOS/";
  // The last mark wins: a helper app inside another app's bundle is an application of its own.
  size_t at = exe.rfind(kMark);
  while (at != std::string_view::npos) {
    const size_t nameStart = exe.rfind('/', at) + 1;  // 0 when there is no slash
    // A folder named just ".app" is a hidden folder, not a bundle; "MacOS/" must hold a name.
    if (nameStart < at && exe.size() > at + kMark.size()) return std::string(exe.substr(0, at + 4));
    if (at == 0) break;
    at = exe.rfind(kMark, at - 1);
  }
  return std::nullopt;
}

std::vector<App> list(const std::string& root) {
  std::vector<App> out;
  Processes::Reader reader(root);
  if (!reader.valid()) return out;
  const uint32_t me = Processes::realUid();
  std::map<std::string, std::optional<std::string>> identifiers;  // one Info.plist read per bundle
  for (int32_t pid : reader.pids()) {
    auto info = reader.readStat(pid);
    if (!info || info->kernelThread || !info->uid || *info->uid != me) continue;
    auto exe = reader.executable(pid);
    if (!exe) continue;
    auto bundle = bundleOf(*exe);
    if (!bundle) continue;
    auto [it, fresh] = identifiers.try_emplace(*bundle);
    if (fresh) it->second = Bundles::identifier(*bundle);
    if (it->second) out.push_back({pid, *bundle, *it->second});
  }
  return out;
}

std::vector<App> withIdentifier(const std::string& identifier, const std::string& root) {
  std::vector<App> out;
  for (App& a : list(root))
    if (a.identifier == identifier) out.push_back(std::move(a));
  return out;
}

bool runsFile(const std::string& executable, const std::string& root) {
  Processes::Reader reader(root);
  if (!reader.valid()) return false;
  const uint32_t me = Processes::realUid();
  for (int32_t pid : reader.pids()) {
    auto info = reader.readStat(pid);
    if (!info || info->kernelThread || !info->uid || *info->uid != me) continue;
    if (reader.executable(pid) == executable) return true;
  }
  return false;
}

}  // namespace RunningApps
