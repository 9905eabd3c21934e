// The one bash script that the helper daemon runs as root for every
// operation that is not a file job, and the set of operations it accepts.
//
// The script is fixed text: the caller's input reaches it only as the
// positional parameters $1 home, $2 operation, $3 argument, $4 list path,
// $5 "yes" when the daemon admitted the argument of "svc" as a system unit,
// and each operation checks its argument before running anything. Every
// system folder it reads is written "$R/…" and every tool named by its full
// path "$B/…": R is empty and B is /usr/bin in the installed daemon; the
// daemon built for tests sets them from its build configuration, so tests
// run against a fixture tree and stand-in tools.
//
// Linux differences: "find -x" is GNU find's "-xdev", and find prints each
// file's blocks itself ("-printf %b") instead of a "stat -f %b" per file; the
// output forms are the same. "smart" (argument: the kernel name of a whole
// disk, "nvme0n1") answers smartctl's JSON report of that disk: the I/O
// registry that hands the report to any caller on macOS is root's on Linux. Constants, built once; callable from any
// thread.
#pragma once

#include <set>
#include <string>

namespace HelperScript {

// The twelve operation names (the eleven of the contract, and "smart",
// which reads a disk's SMART report where only root may); the daemon
// refuses any other.
const std::set<std::string>& operations();
// The operations done by HelperFiles instead of the script.
const std::set<std::string>& fileJobs();
// The script's functions: real, emit, enter, emit_in, do_junk, do_large, do_svc.
const std::string& functions();
// The whole script of the installed daemon.
const std::string& dispatch();
// How long "btm" lets the background-task dump run before stopping it.
inline constexpr long kBtmSeconds = 20;

// The whole script with R and B set to `root` ("" for "/") and `bin`, and
// "btm"'s time limit T to `btmSeconds`.
// REQUIRES: both paths are absolute paths of trusted build configuration;
// btmSeconds > 0.
std::string script(const std::string& root, const std::string& bin, long btmSeconds = kBtmSeconds);

}  // namespace HelperScript
