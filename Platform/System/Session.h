// The user's login session as data: the PATH its programs are found on,
// read from environment.d, /etc/environment and the usual program folders,
// never by running a shell. Stateless; callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/Files/Places.h"

namespace Session {

// Where the user's programs are, as the PATH of the user's login session
// holds them, whatever PATH this process runs with (the agent may run with
// systemd's short default): the folders of this process's PATH; of each PATH
// value that environment.d gives the session (configHome/environment.d, then
// root/etc, root/run, root/usr/local/lib and root/usr/lib's environment.d,
// over systemd's default, and root/etc/environment) and that the login
// profiles then set (root/etc/profile.d/*.sh, home/.profile,
// home/.bash_profile, home/.zprofile: applyProfile()); the system's program
// folders (sbin, bin and games of root/usr/local, root/usr and root, Snap's
// and Flatpak's exports, Homebrew's); and the home's folders that login
// profiles and toolchains put on the PATH (home/.local/bin, home/bin,
// home/.cargo/bin, home/go/bin, ...). Absolute folders, each once, in that
// order, whether they exist or not. What the files give is bounded as
// PathFolders bounds it (the files are read only until it is spent); the
// system's and the home's folders are there whatever the files held.
std::vector<std::string> programFolders(const Places::Roots& r = Places::current());

// The assignments of an environment.d file's text (environment.d(5)), or of
// /etc/environment's, applied to `env`: "KEY=VALUE" lines (quotes around the
// value dropped, "#" comments), with "$NAME", "${NAME}", "${NAME:-default}"
// and "${NAME:+alternate}" read from `env` as it stands. Bounded whatever
// the text: a value above kMaxValueBytes, or one that would take `env` above
// kMaxEnvironmentBytes (names and values counted), drops its assignment; the
// lines after it are still read, until the expansions of the text have made
// kMaxExpansionBytes (dropped ones counted), past which the rest is dropped.
// Returns the bytes its expansions made.
size_t applyEnvironment(std::string_view text, std::map<std::string, std::string>& env);

inline constexpr size_t kMaxValueBytes = 64 << 10;
inline constexpr size_t kMaxEnvironmentBytes = 1 << 20;
inline constexpr size_t kMaxExpansionBytes = 4 << 20;

// The folders of the values a PATH takes on: absolute ones, a trailing "/"
// dropped, each once, in order of first sight. Linear in what it is given
// and bounded whatever that is: once kMaxPathBytes of values and expansions
// have been charged, or kMaxPathFolders folders kept, it is spent() and
// later values add nothing. Not shared between threads.
class PathFolders {
 public:
  // Each folder of the PATH value `value`; its length is charged.
  void add(std::string_view value);
  // Charges work done for values to come (their expansions).
  void charge(size_t bytes) { bytes_ += bytes; }
  bool spent() const { return bytes_ >= kMaxPathBytes || folders_.size() >= kMaxPathFolders; }
  // `folder` at the end unless it is there already, whether spent or not.
  void append(std::string folder);
  const std::vector<std::string>& folders() const { return folders_; }

  static constexpr size_t kMaxPathBytes = 1 << 20;
  static constexpr size_t kMaxPathFolders = 1024;

 private:
  std::vector<std::string> folders_;
  std::unordered_set<std::string> seen_;
  size_t bytes_ = 0;
};

// The PATH assignments of a login profile's text (a shell script, read as
// data and never run), applied to `env` as applyEnvironment() does: each
// command "PATH=..." or "export PATH=..." of a line (commands split at ";",
// "&&" and "||", a comment dropped), also one that a condition guards (taken
// as true), its value up to the first unquoted blank, quotes dropped. Each
// value PATH takes is added to `folders`, and its expansion charged; once
// `folders` is spent, PATH assignments are passed by.
void applyProfile(std::string_view text, std::map<std::string, std::string>& env, PathFolders& folders);

// The first executable file named `name` in `folders` (reach()ed), as the
// system sees it (without root); std::nullopt when there is none or `name`
// is empty or holds "/".
std::optional<std::string> findProgram(const std::string& name, const std::vector<std::string>& folders,
                                       const Places::Roots& r = Places::current());

// findProgram(), and whether "not found" is certain: it is only when each
// folder before the one that holds it said "no such file" (or held a file of
// that name that is no program). A folder that cannot be searched, an I/O
// error, or a folder on a drive not plugged in (Places::onUnpluggedDrive())
// makes it uncertain.
struct Lookup {
  std::optional<std::string> path;
  bool certain = true;
};
Lookup lookUp(const std::string& name, const std::vector<std::string>& folders,
              const Places::Roots& r = Places::current());

}  // namespace Session
