/*
 * Finds the system's display name by scanning os-release line by line. readPretty() keeps "file
 * unreadable" apart from "no name in it", because prettyName() tries the second path only for the
 * former.
 */
#include "Platform/System/OsRelease.h"

#include <optional>
#include <sstream>

#include "Platform/Files/Files.h"

namespace OsRelease {
namespace {

// The value of a shell-style assignment: quotes removed, backslash escapes undone.
std::string unquote(const std::string& v) {
  // Only a matching pair of quotes is removed; a lone quote stays as text.
  if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front()) return v;
  std::string inner = v.substr(1, v.size() - 2);
  if (v.front() == '\'') return inner;
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out += inner[i];
  }
  return out;
}

std::optional<std::string> readPretty(const std::string& path) {
  Files::ReadResult r = Files::readAll(path);
  if (r.error != 0) return std::nullopt;
  std::istringstream lines(r.data);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    // A later assignment replaces an earlier one, as it would in a shell.
    if (line.rfind("PRETTY_NAME=", 0) == 0) found = unquote(line.substr(12));
  }
  return found ? found : std::optional<std::string>(std::string());
}

}  // namespace

std::string prettyName(const std::string& path) {
  std::optional<std::string> v = readPretty(path);
  if (!v && path == "/etc/os-release") v = readPretty("/usr/lib/os-release");
  return v && !v->empty() ? *v : "Linux";
}

}  // namespace OsRelease
