#include "Platform/System/Session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "Platform/Files/Files.h"
#include "Platform/Files/FolderList.h"

namespace Session {
namespace {

namespace fs = std::filesystem;
using Files::joinPath;
using Places::reach;
using Places::Roots;
using Places::systemPath;

std::string trimmedSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

constexpr size_t kMaxEnvironmentFile = 1 << 16;
// /etc/profile.d holds a few dozen scripts, an environment.d folder a few
// files; a folder's entries are looked at up to a bound, so a folder of a
// million names costs no more than a full one.
constexpr size_t kMaxProfiles = 256;
constexpr size_t kMaxEntriesLooked = 4096;

// A regular file's text (links followed), read without blocking; std::nullopt for anything else or above `most`.
std::optional<std::string> readBounded(const std::string& path, size_t most) {
  Files::ReadResult r = Files::readRegular(path, most + 1, Files::Links::follow);
  if (r.error != 0 || r.data.size() > most) return std::nullopt;
  return std::move(r.data);
}

// The PATH values that environment.d and the login profiles give the user's session: "*.conf"
// files of the folders below, the first folder's file of a name winning,
// applied in name order over systemd's default, then /etc/environment. Each
// value the PATH takes on the way counts: a later file may set it anew.
void sessionPaths(const Roots& r, PathFolders& out) {
  const std::vector<std::string> folders = {
      joinPath(r.configHome, "environment.d"), systemPath(r, "/etc/environment.d"), systemPath(r, "/run/environment.d"),
      systemPath(r, "/usr/local/lib/environment.d"), systemPath(r, "/usr/lib/environment.d")};
  std::map<std::string, std::string> files;  // name -> path
  for (const std::string& folder : folders) {
    std::error_code ec;
    size_t looked = 0, kept = 0;
    for (fs::directory_iterator it(folder, ec), end;
         !ec && it != end && ++looked <= kMaxEntriesLooked && kept < kMaxProfiles; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 5 && name.ends_with(".conf")) kept += files.emplace(name, it->path().string()).second;
    }
  }
  std::map<std::string, std::string> env = {{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
                                            {"HOME", r.home},
                                            {"XDG_CONFIG_HOME", r.configHome},
                                            {"XDG_DATA_HOME", r.dataHome},
                                            {"XDG_CACHE_HOME", r.cacheHome},
                                            {"XDG_STATE_HOME", r.stateHome}};
  auto apply = [&](const std::string& path) {
    if (out.spent()) return;
    const auto text = readBounded(path, kMaxEnvironmentFile);
    const size_t work = text ? applyEnvironment(*text, env) : 0;
    out.add(env["PATH"]);
    out.charge(work);
  };
  for (const auto& [name, path] : files) apply(path);
  apply(systemPath(r, "/etc/environment"));
  // A login shell then reads the profiles: /etc/profile.d's scripts (by
  // /etc/profile), then the user's own. Read as data, never run.
  std::vector<std::string> profiles;
  std::error_code ec;
  size_t looked = 0;
  for (fs::directory_iterator it(systemPath(r, "/etc/profile.d"), ec), end;
       !ec && it != end && ++looked <= kMaxEntriesLooked && profiles.size() < kMaxProfiles; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 3 && name.ends_with(".sh")) profiles.push_back(it->path().string());
  }
  std::sort(profiles.begin(), profiles.end());
  for (const char* own : {".profile", ".bash_profile", ".zprofile"}) profiles.push_back(joinPath(r.home, own));
  for (const std::string& path : profiles)
    if (!out.spent())
      if (auto text = readBounded(path, kMaxEnvironmentFile)) applyProfile(*text, env, out);
}

// Where toolchains and login profiles put the user's programs, each with
// the convention that says so:
// - Debian's default ~/.profile: ~/bin and ~/.local/bin when they exist;
//   pip's and pipx's --user installs go to ~/.local/bin (systemd's
//   file-hierarchy(7) names it too);
// - rustup's ~/.cargo/env, sourced by the profile: ~/.cargo/bin;
// - the Go documentation's GOPATH default: ~/go/bin;
// - npm's guide to a user prefix: ~/.npm-global/bin; Yarn v1: ~/.yarn/bin;
//   Deno: ~/.deno/bin; Bun: ~/.bun/bin; Volta: ~/.volta/bin;
// - .NET tools: ~/.dotnet/tools; Nix: ~/.nix-profile/bin;
// - pyenv and rbenv's shims; Homebrew on Linux in the home.
constexpr std::array kHomeProgramFolders{".local/bin",      "bin",           ".cargo/bin",       "go/bin",
                                         ".npm-global/bin", ".yarn/bin",     ".deno/bin",        ".bun/bin",
                                         ".volta/bin",      ".dotnet/tools", ".nix-profile/bin", ".pyenv/shims",
                                         ".rbenv/shims",    ".linuxbrew/bin"};

constexpr std::array kSystemProgramFolders{"/usr/local/sbin",
                                           "/usr/local/bin",
                                           "/usr/sbin",
                                           "/usr/bin",
                                           "/sbin",
                                           "/bin",
                                           "/usr/local/games",
                                           "/usr/games",
                                           "/snap/bin",
                                           "/var/lib/flatpak/exports/bin",
                                           "/home/linuxbrew/.linuxbrew/bin"};

}  // namespace

void PathFolders::add(std::string_view value) {
  bytes_ += value.size();
  for (size_t start = 0; start <= value.size() && !spent();) {
    const size_t end = std::min(value.find(':', start), value.size());
    std::string folder = trimmedSlash(std::string(value.substr(start, end - start)));
    start = end + 1;
    // A relative folder would depend on where this process happens to be.
    if (folder.empty() || folder[0] != '/') continue;
    if (seen_.insert(folder).second) folders_.push_back(std::move(folder));
  }
}

void PathFolders::append(std::string folder) {
  if (!folder.empty() && folder[0] == '/' && seen_.insert(folder).second) folders_.push_back(std::move(folder));
}

size_t applyEnvironment(std::string_view text, std::map<std::string, std::string>& env) {
  size_t work = 0;
  size_t total = 0;
  for (const auto& [key, value] : env) total += key.size() + value.size();
  // The value of `v` expanded, or std::nullopt as soon as it would pass `most` bytes.
  auto expand = [&](std::string_view v, size_t most) -> std::optional<std::string> {
    std::string out;
    // What is made counts as work, also when the value is dropped later.
    auto append = [&](std::string_view part) {
      if (part.size() > most - out.size()) return false;
      out.append(part);
      work += part.size();
      return true;
    };
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] != '$' || i + 1 == v.size()) {
        if (!append(v.substr(i, 1))) return std::nullopt;
        continue;
      }
      std::string_view name, alternative;
      char mode = 0;
      if (v[i + 1] == '{') {
        const size_t close = v.find('}', i + 2);
        if (close == std::string_view::npos) {
          if (!append(v.substr(i))) return std::nullopt;
          break;
        }
        std::string_view inner = v.substr(i + 2, close - i - 2);
        if (const size_t colon = inner.find(':'); colon != std::string_view::npos && colon + 1 < inner.size()) {
          mode = inner[colon + 1];
          alternative = inner.substr(colon + 2);
          inner = inner.substr(0, colon);
        }
        name = inner;
        i = close;
      } else {
        size_t j = i + 1;
        while (j < v.size() && (std::isalnum(static_cast<unsigned char>(v[j])) || v[j] == '_')) ++j;
        name = v.substr(i + 1, j - i - 1);
        i = j - 1;
      }
      const auto it = env.find(std::string(name));
      const std::string_view value = it == env.end() ? std::string_view() : std::string_view(it->second);
      std::string_view part = value;
      if (mode == '-') part = value.empty() ? alternative : value;
      if (mode == '+') part = value.empty() ? std::string_view() : alternative;
      if (!append(part)) return std::nullopt;
    }
    return out;
  };
  size_t start = 0;
  while (start < text.size() && work < kMaxExpansionBytes) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    start = end + 1;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    if (l.starts_with("export ")) l.remove_prefix(7);
    const size_t eq = l.find('=');
    if (l.empty() || l[0] == '#' || eq == std::string_view::npos || eq == 0) continue;
    std::string_view value = l.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::string key(l.substr(0, eq));
    const auto old = env.find(key);
    const size_t before = old == env.end() ? 0 : key.size() + old->second.size();
    const size_t rest = total - before;
    // Past either bound the assignment is dropped; the lines after it are still read.
    if (rest + key.size() > kMaxEnvironmentBytes) continue;
    auto expanded = expand(value, std::min(kMaxValueBytes, kMaxEnvironmentBytes - rest - key.size()));
    if (!expanded) continue;
    total = rest + key.size() + expanded->size();
    env[std::move(key)] = std::move(*expanded);
  }
  return work;
}

void applyProfile(std::string_view text, std::map<std::string, std::string>& env, PathFolders& folders) {
  size_t start = 0;
  while (start < text.size() && !folders.spent()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Commands of the line: split at an unquoted ";", "&&", "||" or "#".
    size_t from = 0;
    char quote = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ';';
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      const bool twice = (c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c;
      if (c != ';' && c != '#' && !twice) continue;
      std::string_view command = line.substr(from, i - from);
      from = i + (twice ? 2 : 1);
      if (twice) ++i;
      auto word = [&](std::string_view w) {
        while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
        if (!command.starts_with(w) ||
            (command.size() > w.size() && command[w.size()] != ' ' && command[w.size()] != '\t'))
          return false;
        command.remove_prefix(w.size());
        return true;
      };
      // A condition is taken as true: what it guards counts.
      while (word("then") || word("else") || word("do") || word("{")) {
      }
      word("export");
      while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
      if (!command.starts_with("PATH=")) {
        if (c == '#') break;
        continue;
      }
      // The value: up to the first blank outside quotes, the quotes dropped.
      std::string value;
      char in = 0;
      for (char v : command.substr(5)) {
        if (in) {
          if (v == in)
            in = 0;
          else
            value.push_back(v);
        } else if (v == '"' || v == '\'') {
          in = v;
        } else if (v == ' ' || v == '\t') {
          break;
        } else {
          value.push_back(v);
        }
      }
      if (!folders.spent()) {
        const size_t work = applyEnvironment("PATH=" + value, env);
        folders.add(env["PATH"]);
        folders.charge(work);
      }
      if (c == '#') break;
    }
  }
}

std::vector<std::string> programFolders(const Roots& r) {
  PathFolders out;
  if (const char* path = std::getenv("PATH")) out.add(path);
  sessionPaths(r, out);
  // The system's and the home's folders are kept whatever the files read held.
  for (const char* folder : kSystemProgramFolders) out.append(folder);
  for (const char* folder : kHomeProgramFolders) out.append(trimmedSlash(joinPath(r.home, folder)));
  out.append(trimmedSlash(joinPath(r.dataHome, "flatpak/exports/bin")));
  return out.folders();
}

std::optional<std::string> findProgram(const std::string& name, const std::vector<std::string>& folders,
                                       const Roots& r) {
  return lookUp(name, folders, r).path;
}

Lookup lookUp(const std::string& name, const std::vector<std::string>& folders, const Roots& r) {
  Lookup out;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return out;
  for (const std::string& folder : folders) {
    const std::string path = joinPath(folder, name);
    const std::string reached = reach(path, r);
    struct stat st {};
    if (::stat(reached.c_str(), &st) == 0) {
      // Something else of that name (a folder, a file no one may run): the shell passes it by.
      if (S_ISREG(st.st_mode) && ::access(reached.c_str(), X_OK) == 0) {
        out.path = path;
        return out;
      }
      continue;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || Places::onUnpluggedDrive(path, r)) out.certain = false;
  }
  return out;
}

}  // namespace Session
