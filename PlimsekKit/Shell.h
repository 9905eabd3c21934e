// Running a command-line tool and taking back its output or its exit status.
//
// Stateless; callable from any thread. run() blocks its caller until the
// tool has ended, so callers keep it off the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Shell {

// Runs the executable at `path` (absolute, never looked up on PATH) with
// `args`, each handed to the tool as one argument (no shell in between).
// Standard input and standard error are /dev/null; the environment is ours.
//
// Without `status`: the tool's standard output as UTF-8 text, invalid bytes
// replaced by U+FFFD; its exit status is not looked at. With `status`: the
// exit status in decimal, "0" on success; a tool ended by a signal gives
// 128 + the signal number, never "0". A tool that cannot be started gives
// "1" with `status` and "" without.
//
// With a `timeout` (seconds) the tool's process group gets SIGTERM when it
// runs longer, and SIGKILL two seconds later; the call returns what the tool
// had printed, or its status. Without one the tool may run as long as it likes.
std::string run(const std::string& path, const std::vector<std::string>& args, bool status = false,
                std::optional<double> timeout = std::nullopt);

}  // namespace Shell
