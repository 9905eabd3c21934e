// How the developer tools run brew, docker and xcrun, and the two text
// helpers they share: the line of a tool's output that explains a failure,
// and the byte count of a size a tool printed.
//
// Stateless; callable from any thread. run() blocks its caller for the
// whole run, so callers keep it off the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DevTool {

// How long a package action (an install, an upgrade, a cleanup) may take, in seconds.
inline constexpr double kActionTimeout = 900;

// What a run gave: everything the tool wrote to standard output and standard
// error, interleaved as written and decoded as UTF-8 (bad bytes replaced),
// and whether it was started and exited by itself with status 0.
struct Result {
  std::string out;
  bool ok = false;
};

// PATH of every tool run, for the programs a tool starts in turn.
inline constexpr const char* kPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// ---- running ----

// Runs the executable at `tool` (an absolute path; no shell, no PATH lookup)
// with `args`, with Homebrew's auto-update, hints and install clean-up off
// and kPath as PATH. A tool that cannot be started gives ("", false) at once.
// At `timeout` seconds the tool's process group gets SIGTERM, and SIGKILL two
// seconds later; a stopped tool gives what it printed before, with ok false.
// Reading stops two seconds after the tool itself ended (or was killed), so a
// child it left holding the pipe cannot hold the caller.
Result run(const std::string& tool, const std::vector<std::string>& args, double timeout);

// ---- reading output ----

// The last line of `text` that is not blank and not a Homebrew heading
// ("==>"): Text::lastLine.
std::string lastLine(std::string_view text);

// The byte count of a printed size ("1.5GB", "12.3 MB", "512kB"), units
// decimal whatever the text says (1MiB is 1,000,000); 0 when the text does
// not begin with a number. Sizes past the largest 64-bit count give that count.
int64_t bytes(std::string_view text);

}  // namespace DevTool
