#include "Platform/System/Protections.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/Services/Subprocess.h"
#include "Platform/Services/SystemBus.h"

namespace Protections {
namespace {

namespace fs = std::filesystem;

// Small system files only: a configuration file far larger is not one.
constexpr size_t kMaxFile = 1 << 20;

std::optional<std::string> readSmall(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  Files::ReadResult r = Files::readHead(path, kMaxFile);
  if (r.error != 0) return std::nullopt;
  return std::move(r.data);
}

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// APT reads files with no extension or ".conf", named only by letters,
// digits, "-", "_" and ".".
bool aptReads(const std::string& name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
      }))
    return false;
  return name.find('.') == std::string::npos || name.ends_with(".conf");
}

}  // namespace

std::optional<bool> ufw(const Places::Roots& r) {
  auto conf = readSmall(Places::systemPath(r, "/etc/ufw/ufw.conf"));
  if (!conf) return std::nullopt;
  bool on = false;
  std::istringstream lines(*conf);
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (!line.starts_with("ENABLED=")) continue;
    std::string value = line.substr(8);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
    on = value == "yes";
  }
  return on;
}

std::optional<bool> automaticUpdates(const Places::Roots& r) {
  std::error_code ec;
  if (!fs::exists(Places::systemPath(r, "/usr/bin/unattended-upgrade"), ec)) return std::nullopt;
  const std::string folder = Places::systemPath(r, "/etc/apt/apt.conf.d");
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (aptReads(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  static const std::string kKey = "APT::Periodic::Unattended-Upgrade";
  long days = 0;
  for (const std::string& name : names) {
    auto text = readSmall(folder + "/" + name);
    if (!text) continue;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      line = trimmed(line);
      if (!line.starts_with(kKey) || line.size() == kKey.size() ||
          (line[kKey.size()] != ' ' && line[kKey.size()] != '\t' && line[kKey.size()] != '"'))
        continue;
      const size_t open = line.find('"', kKey.size());
      const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) continue;
      const std::string value = line.substr(open + 1, close - open - 1);
      if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), ::isdigit)) continue;
      days = std::stol(value);
    }
  }
  return days > 0;
}

bool firewalld(const std::string& systemBus) {
  SystemBus bus(systemBus);
  if (!bus) return false;
  static constexpr const char* kName = "org.fedoraproject.FirewallD1";
  // Asked of the bus itself: a call to firewalld's own name would start it.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", kName);
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0 || !owned) return false;
  char* state = nullptr;
  error = SD_BUS_ERROR_NULL;
  r = sd_bus_get_property_string(bus.get(), kName, "/org/fedoraproject/FirewallD1", kName, "state", &error, &state);
  sd_bus_error_free(&error);
  // A firewalld whose policy hides its state still guards while it runs.
  const bool running = r < 0 || !state || std::string_view(state) == "RUNNING";
  std::free(state);
  return running;
}

std::optional<bool> dropsInput(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto list = doc.find("nftables");
  if (list == doc.end() || !list->is_array()) return std::nullopt;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto chain = item.find("chain");
    if (chain == item.end() || !chain->is_object()) continue;
    auto text = [&](const char* key) {
      auto it = chain->find(key);
      return it != chain->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("hook") == "input" && text("policy") == "drop") return true;
  }
  return false;
}

std::optional<bool> firewall(const Places::Roots& r, const FirewallSources& s) {
  if (ufw(r).value_or(false) || firewalld(s.systemBus)) return true;
  const double seconds = s.timeout > 0 ? s.timeout : 10;
  auto run = Subprocess::run(s.nft, {"-j", "list", "ruleset"},
                             std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  if (run.started && !run.timedOut && run.signal == 0 && run.exitCode == 0) {
    if (auto drops = dropsInput(run.output)) return *drops;
  }
  // The ruleset needs root to be read: what the nftables service loads at
  // boot is then unknown, and without that service there is none.
  for (const char* target : {"sysinit.target.wants", "multi-user.target.wants", "basic.target.wants"}) {
    std::error_code ec;
    const std::string link = Places::systemPath(r, std::string("/etc/systemd/system/") + target + "/nftables.service");
    if (fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  }
  return false;
}

}  // namespace Protections
