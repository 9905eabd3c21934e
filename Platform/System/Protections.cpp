#include "Platform/System/Protections.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Files/Files.h"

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

std::optional<bool> firewall(const Places::Roots& r) {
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
  const std::string folder = Places::systemPath(r, "/etc/apt/apt.conf.d");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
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
  if (days <= 0) return false;
  return fs::exists(Places::systemPath(r, "/usr/bin/unattended-upgrade"), ec);
}

}  // namespace Protections
