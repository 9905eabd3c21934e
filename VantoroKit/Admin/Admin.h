// Admin: the app's only way to the privileged helper daemon. It knows
// whether an administrator approved the helper, keeps one connection to it,
// checks its protocol version before first use, and offers one typed call
// per operation of the helper.
//
// Threads: every function may be called from any thread; the state is
// guarded by one mutex, and the calls that talk to the service manager or
// the daemon block their caller, so models call them on a worker.
//
// Every operation answers its "unavailable" value (std::nullopt or false)
// when the helper is not approved or not reachable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Services/ServiceManagement.h"
#include "Platform/Text/Uuid.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/JunkCategory.h"

namespace Admin {

// ---- Approval and readiness

// Whether the daemon's service was enabled when last looked at.
bool approved();
// Whether the daemon answered the version call on the current connection.
bool helperReady();

// Reads the service status and applies it. Blocks on the service manager.
void refresh();
// Records a new approval; on false drops the connection. Posts
// "vantoroAccessChanged" when the value changed.
void apply(bool approved);
// How long the version call may take before the daemon counts as silent.
inline constexpr std::chrono::milliseconds kVersionTimeout{5000};

// Makes sure the daemon is registered, reachable and answering (a silent
// daemon is asked twice, on a new connection after half a second); concurrent
// callers share one launch. True when the helper is ready.
bool start();
// Registers the daemon if needed and asks an administrator to approve it
// (on Linux through polkit: ServiceManagement::approveDaemon), then reads
// the service status again. Blocks until the administrator has answered.
// Already approved: asks nothing and answers approved.
ServiceManagement::Approval requestAccess();
// The folders to watch for the approval changing outside the app
// (ServiceManagement::daemonApprovalFolders, or the test's).
std::vector<std::string> approvalFolders();
// Drops the connection, unregisters the daemon and records approval false.
void uninstallHelper();

// ---- Operations (each blocks until the daemon answers)

// Moves items of other owners to their owner's Trash; records each moved
// item in the cleaning history and posts "vantoroDidClean". Returns the paths
// that moved (as sent); the empty set without a call when none may be sent.
std::optional<std::set<std::string>> trash(const std::vector<std::string>& paths);
// Puts helper-moved items back; marks each in the history. Returns the ids put back.
std::optional<std::set<Uuid>> restore(const std::vector<HistoryEntry>& entries);
// Deletes items of the caller's Trash; returns the paths deleted.
std::optional<std::set<std::string>> emptyTrash(const std::vector<std::string>& paths);
// "System Caches", "System Logs" and "Other Users", those that have items.
std::optional<std::vector<JunkCategory>> scanJunk();
// Regular files of at least `min` bytes on the data volume, in reply order.
std::optional<std::vector<FileItem>> largeFiles(int64_t min);
// Turns a system daemon on or off; true when the change was made.
bool setDaemon(const std::string& label, bool enabled);
// Runs "flushdns", "reindex" or "thin"; true when the job succeeded.
bool maintenance(const std::string& job);
// smartctl's JSON report (health and attributes) of the whole disk
// `kernelName` ("nvme0n1", "sda"), read as root ("smart"). Nothing is sent
// for a name that is not a kernel name (letters and digits only); std::nullopt
// then, and when the helper answers nothing.
std::optional<std::string> smart(const std::string& kernelName);
// The output of "profiles" or "btm", unchanged. With a `timeout`, a reply
// that has not come by then counts as none (the helper is then not ready).
std::optional<std::string> output(const std::string& op,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// ---- Paths

// The path as sent to the daemon. On Linux the path itself: there is no
// "/private" folder behind "/var", "/etc" and "/tmp".
std::string rootPath(const std::string& path);
// Whether the path may be sent to the daemon's "trash". Of /var only the
// Linux places of installed package files and rotated logs may.
bool canTrash(const std::string& path);

// ---- Replies (pure; used by the operations above)

// Categories from a "junk" reply. A line is kept only when its path is a
// direct entry of a folder the root script lists for its kind, or one of the
// Linux places of its kind (a package file, a rotated system log, an item in
// another account's home of the user database), so a crafted file name can
// never add an item elsewhere.
std::vector<JunkCategory> junkCategories(const std::string& reply);
// Items from a "large" reply, cloud-synced ones and those below `min` left out.
std::vector<FileItem> largeItems(const std::string& reply, int64_t min);

// ---- Tests

struct TestHooks {
  std::shared_ptr<ServiceManagement::Service> service;
  std::function<void()> openLoginItems;
  std::string socketPath;
  std::chrono::milliseconds versionTimeout = kVersionTimeout;
  ServiceManagement::ApprovalPrograms approvalPrograms = ServiceManagement::ApprovalPrograms::system();
  std::vector<std::string> approvalFolders{};  // the machine's when empty
};
// Replaces the service, the Login Items opener, the socket, the version
// call's time-out and the programs an approval runs; drops all state.
void configureForTesting(TestHooks hooks);

}  // namespace Admin
