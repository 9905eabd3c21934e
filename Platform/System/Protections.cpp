/*
 * Judges the machine's protections: firewall, automatic updates, Secure Boot and kernel lockdown.
 * Evidence comes from configuration files, the system bus and the output of helper programs, and
 * the functions that take text or bytes hold the parsing apart from the fetching. firewall() joins
 * ufw(), firewalld() and dropsInput(), while bootProtection() joins secureBootVariable(),
 * mokutilState() and lockdownMode(). Absent or unknown means the evidence does not decide, which
 * is kept apart from a plain "off".
 */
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
#include "Platform/System/AptConfig.h"

namespace Protections {
namespace {

namespace fs = std::filesystem;

// Small system files only: a configuration file far larger is not one.
constexpr size_t kMaxFile = 1 << 20;

// The type is checked before reading, since opening a pipe or a device in the file's place could
// block.
std::optional<std::string> readSmall(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  Files::ReadResult r = Files::readHead(path, kMaxFile);
  if (r.error != 0) return std::nullopt;
  // The move is written out because r.data is a member, which a return statement would otherwise
  // copy.
  return std::move(r.data);
}

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Absent means there is no ufw configuration to read; a configuration without an ENABLED line
// counts as off.
std::optional<bool> ufw(const Places::Roots& r) {
  auto conf = readSmall(Places::systemPath(r, "/etc/ufw/ufw.conf"));
  if (!conf) return std::nullopt;
  bool on = false;
  std::istringstream lines(*conf);
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    // A commented line begins with "#" and so does not match. When several lines match, the last
    // decides.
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
  // Without the program its settings mean nothing, so the answer is absent and not false.
  if (!fs::exists(Places::systemPath(r, "/usr/bin/unattended-upgrade"), ec)) return std::nullopt;
  const AptConfig::Settings apt = AptConfig::read(r);
  // apt's daily job runs nothing at all where "APT::Periodic::Enable" is 0.
  if (AptConfig::value(apt, "APT::Periodic::Enable") == "0") return false;
  return AptConfig::periodicOn(AptConfig::value(apt, "APT::Periodic::Unattended-Upgrade").value_or("0"));
}

bool firewalld(const std::string& systemBus) {
  SystemBus bus(systemBus);
  if (!bus) return false;
  static constexpr const char* kName = "org.fedoraproject.FirewallD1";
  // Asked of the bus itself: a call to firewalld's own name would start it.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // An int and not a bool, because sd-bus writes a whole int for the type "b".
  int owned = 0;
  int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", kName);
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  // Runs after success and failure alike: unref accepts the null pointer that a failed call
  // leaves.
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0 || !owned) return false;
  char* state = nullptr;
  error = SD_BUS_ERROR_NULL;
  r = sd_bus_get_property_string(bus.get(), kName, "/org/fedoraproject/FirewallD1", kName, "state", &error, &state);
  sd_bus_error_free(&error);
  // A firewalld whose policy hides its state still guards while it runs.
  const bool running = r < 0 || !state || std::string_view(state) == "RUNNING";
  // The string belongs to the caller and is freed only after the comparison above has used it.
  std::free(state);
  return running;
}

std::optional<bool> dropsInput(std::string_view text) {
  // The last argument turns exceptions off; malformed text gives a discarded value, which the next
  // line catches.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto list = doc.find("nftables");
  if (list == doc.end() || !list->is_array()) return std::nullopt;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto chain = item.find("chain");
    if (chain == item.end() || !chain->is_object()) continue;
    // A missing or non-string key reads as empty. Chains that are not attached to a hook have
    // neither key and so cannot match below.
    auto text = [&](const char* key) {
      auto it = chain->find(key);
      return it != chain->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Only the chain's default policy is looked at, not its rules. One input chain that drops by
    // default is enough, whatever the other chains say.
    if (text("hook") == "input" && text("policy") == "drop") return true;
  }
  return false;
}

std::optional<bool> firewall(const Places::Roots& r, const FirewallSources& s) {
  // The sources that need no helper program come first, and either one being on settles the
  // answer.
  if (ufw(r).value_or(false) || firewalld(s.systemBus)) return true;
  // A timeout of 0 or less falls back to 10 seconds; 2.5 becomes 2500 milliseconds.
  const double seconds = s.timeout > 0 ? s.timeout : 10;
  auto run = Subprocess::run(s.nft, {"-j", "list", "ruleset"},
                             std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  if (run.started && !run.timedOut && run.signal == 0 && run.exitCode == 0) {
    // Output that is not a ruleset decides nothing and falls through to the service links.
    if (auto drops = dropsInput(run.output)) return *drops;
  }
  // The ruleset needs root to be read: what the nftables service loads at
  // boot is then unknown, and without that service there is none.
  for (const char* target : {"sysinit.target.wants", "multi-user.target.wants", "basic.target.wants"}) {
    std::error_code ec;
    const std::string link = Places::systemPath(r, std::string("/etc/systemd/system/") + target + "/nftables.service");
    // symlink_status looks at the link itself. An enabled service is found even where the link's
    // absolute target does not resolve, as below another root.
    if (fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  }
  return false;
}

std::optional<SecureBoot> secureBootVariable(std::string_view bytes) {
  // efivarfs puts four attribute bytes before the data, so a one-byte variable is five bytes long
  // and its value is at index 4.
  if (bytes.size() != 5) return std::nullopt;
  if (bytes[4] == 1) return SecureBoot::on;
  if (bytes[4] == 0) return SecureBoot::off;
  return std::nullopt;
}

// Matches the tool's English wording, which is why bootProtection() runs it with LC_ALL set to C.
std::optional<SecureBoot> mokutilState(std::string_view output) {
  if (output.find("SecureBoot enabled") != std::string_view::npos) return SecureBoot::on;
  if (output.find("SecureBoot disabled") != std::string_view::npos) return SecureBoot::off;
  if (output.find("doesn't support Secure Boot") != std::string_view::npos) return SecureBoot::unsupported;
  if (output.find("EFI variables are not supported") != std::string_view::npos) return SecureBoot::notEfi;
  return std::nullopt;
}

std::optional<std::string> lockdownMode(std::string_view text) {
  // The kernel lists the modes and brackets the active one: "none [integrity] confidentiality"
  // gives "integrity".
  const size_t open = text.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(']', open);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view mode = text.substr(open + 1, close - open - 1);
  // A bracketed word outside these three gives an absent result instead of being passed on.
  for (const char* known : {"none", "integrity", "confidentiality"})
    if (mode == known) return std::string(mode);
  return std::nullopt;
}

BootProtection bootProtection(const Places::Roots& r, const std::string& mokutil) {
  BootProtection out;
  std::error_code ec;
  // The kernel makes this folder only when booted through EFI, so without it there are no
  // variables to look for.
  if (!fs::is_directory(Places::systemPath(r, "/sys/firmware/efi"), ec)) {
    out.secureBoot = SecureBoot::notEfi;
  } else {
    const std::string vars = Places::systemPath(r, "/sys/firmware/efi/efivars");
    const std::string variable = vars + "/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";
    if (auto bytes = Files::readSmallFile(variable, 64)) {
      out.secureBoot = secureBootVariable(*bytes).value_or(SecureBoot::unknown);
    } else if (fs::is_directory(vars, ec) && !fs::is_empty(vars, ec) && !fs::exists(variable, ec)) {
      // The variables are there, this one is not: the firmware keeps no Secure Boot.
      out.secureBoot = SecureBoot::unsupported;
    } else {
      // Its complaints go to standard error, in the user's language unless told otherwise.
      Subprocess::Options merged;
      merged.mergeErrors = true;
      auto run = Subprocess::run(mokutil, {"--sb-state"}, std::chrono::seconds(10), std::chrono::milliseconds(2000),
                                 {{"LC_ALL", "C"}}, merged);
      // The exit code is not consulted; the text decides, and unrecognised text gives unknown.
      if (run.started && !run.timedOut) out.secureBoot = mokutilState(run.output).value_or(SecureBoot::unknown);
    }
  }
  // Read however the machine booted, as lockdown does not depend on the branch taken above.
  if (auto text = Files::readSmallFile(Places::systemPath(r, "/sys/kernel/security/lockdown"), 4096))
    out.lockdown = lockdownMode(*text);
  return out;
}

}  // namespace Protections
