// Running a program with its output captured, bounded by a deadline.
//
// Stand-in for the platform's process object. The child starts in a process
// group of its own, with standard input and standard error (unless merged
// into the output) on /dev/null and no descriptor of ours beyond 0-2 (closed
// in the child, whatever their close-on-exec flag), and with SIGPIPE and the
// signal mask back at their defaults. At the deadline the whole group gets
// SIGTERM, and SIGKILL after `grace`. Blocks its caller; callable from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Subprocess {

struct Result {
  bool started = false;   // false: the program could not be started (missing, not executable)
  std::string output;     // bytes written to standard output, as read
  int exitCode = -1;      // the exit code; only set when the child exited by itself
  int signal = 0;         // the signal that ended the child, 0 when it exited
  bool timedOut = false;  // the deadline passed and the group was signalled
};

// Variables set for the child (name, value), replacing inherited ones.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct Options {
  // Standard error goes into the output pipe too, interleaved as written.
  bool mergeErrors = false;
  // Reading stops this long after the program itself exited, even while a
  // child it left behind still holds the pipe; none: to the pipe's end.
  std::optional<std::chrono::milliseconds> readAfterExit;
};

// Runs `path` (an absolute path, never looked up on PATH) with `args` as
// argv[1...]; the environment is inherited, with `overrides` set on top.
// Without a timeout the call waits for the end of standard output and then
// for the child to exit.
Result run(const std::string& path, const std::vector<std::string>& args,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt,
           std::chrono::milliseconds grace = std::chrono::milliseconds(2000), const Environment& overrides = {},
           const Options& options = {});

// The absolute path of the executable file `name` in the first folder of
// PATH that holds one; nothing without PATH or where none does.
std::optional<std::string> find(const std::string& name);

}  // namespace Subprocess
