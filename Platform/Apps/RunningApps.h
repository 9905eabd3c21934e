// The running applications with their bundle identifiers.
//
// Stand-in for the workspace's list of running applications: the current
// user's processes whose executable lies in the "Contents/MacOS" folder of a
// "*.app" bundle; such a process reports that bundle's "CFBundleIdentifier".
// Processes started from anywhere else are no applications here. A bundle
// moved since its process started is found where it is now (the kernel follows
// the move); one whose executable was deleted reports the identifier its
// bundle holds now, if any.
//
// Stateless; callable from any thread (each call opens its own /proc reader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RunningApps {

struct App {
  int32_t pid = 0;
  std::string bundlePath;  // the "*.app" folder
  std::string identifier;  // its "CFBundleIdentifier"
};

// The user's running applications that report an identifier, by process id.
// `root` is the folder holding "proc".
std::vector<App> list(const std::string& root = "/");

// Those of list() whose identifier equals `identifier` exactly.
std::vector<App> withIdentifier(const std::string& identifier, const std::string& root = "/");

// Whether one of the user's processes runs the file at `executable` (an
// absolute path) itself, as an AppImage's runtime does while its app runs.
bool runsFile(const std::string& executable, const std::string& root = "/");

// The innermost "*.app" folder whose "Contents/MacOS/" holds `executable`
// (an absolute path); std::nullopt when there is none.
std::optional<std::string> bundleOf(std::string_view executable);

}  // namespace RunningApps
