#include "VantoroKit/Admin/Admin.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "BuildInfo.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/Services/LocalService.h"
#include "Platform/Services/Log.h"
#include "Platform/Services/NotificationCenter.h"
#include "Platform/System/Accounts.h"
#include "Platform/Text/Words.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroShared/HelperInfo.h"
#include "VantoroShared/HelperProtocol.h"

namespace Admin {
namespace {

using ServiceManagement::Status;

const Log::Logger& log() {
  static const Log::Logger logger(BuildInfo::bundleIdentifier, "admin");
  return logger;
}

struct State {
  std::mutex mu;
  bool approved = false;                                 // guarded by mu
  bool helperReady = false;                              // guarded by mu
  std::shared_ptr<LocalService::Connection> connection;  // guarded by mu
  uint64_t generation = 0;                               // guarded by mu: which connection is current
  std::optional<std::shared_future<bool>> starting;      // guarded by mu
  std::shared_ptr<ServiceManagement::Service> service;   // guarded by mu; made on first use
  std::function<void()> openLoginItems = ServiceManagement::openLoginItems;
  std::string socketPath = HelperInfo::socketPath;
  std::chrono::milliseconds versionTimeout = kVersionTimeout;  // guarded by mu
  ServiceManagement::ApprovalPrograms approvalPrograms =
      ServiceManagement::ApprovalPrograms::system();  // guarded by mu
  std::vector<std::string> approvalFolders;           // guarded by mu; the machine's when empty
};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<ServiceManagement::Service> service() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.service) s.service = ServiceManagement::daemonService(HelperInfo::plistName);
  return s.service;
}

void openLoginItems() {
  std::function<void()> open;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    open = state().openLoginItems;
  }
  if (open) open();
}

// Delivers the first of a reply, a dropped connection and a time-out.
class Once {
 public:
  void resume(std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_) return;
    done_ = true;
    value_ = std::move(value);
    cv_.notify_all();
  }
  std::optional<std::string> wait(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    if (timeout) {
      cv_.wait_for(lock, *timeout, [this] { return done_; });
    } else {
      cv_.wait(lock, [this] { return done_; });
    }
    done_ = true;  // a reply arriving after the time-out is dropped
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;                 // guarded by mu_
  std::optional<std::string> value_;  // guarded by mu_
};

// The current connection, made when there is none. A failed connect leaves
// none behind, so the next call tries again.
std::shared_ptr<LocalService::Connection> connection() {
  State& s = state();
  uint64_t generation;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.connection) return s.connection;
    generation = ++s.generation;
    path = s.socketPath;
  }
  auto conn = LocalService::Connection::open(path, [generation] {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only the connection that ended is forgotten, not a newer one.
    if (s.generation == generation) {
      s.connection.reset();
      s.helperReady = false;
    }
  });
  if (conn->valid()) {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.generation == generation && !s.connection) s.connection = conn;
  }
  return conn;
}

void dropConnection() {
  std::shared_ptr<LocalService::Connection> old;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    old = std::move(state().connection);
    ++state().generation;
    state().helperReady = false;
  }
  if (old) old->invalidate();
}

std::optional<std::string> callHelper(const std::string& op, const std::string& arg = {},
                                      const std::vector<std::string>& list = {},
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  auto conn = connection();
  auto once = std::make_shared<Once>();
  conn->send(op == "version" ? HelperProtocol::versionCall() : HelperProtocol::runCall(op, arg, list),
             [once](std::optional<std::string> reply) { once->resume(std::move(reply)); });
  return once->wait(timeout);
}

bool launch() {
  auto svc = service();
  Status status = svc->status();
  if (status == Status::notRegistered || status == Status::notFound) {
    if (auto err = svc->registerService()) log().error("helper register failed: " + *err);
    status = svc->status();
  }
  log().notice("helper status: " + std::to_string(static_cast<long>(status)));
  if (status == Status::enabled) {
    std::chrono::milliseconds timeout;
    {
      std::lock_guard<std::mutex> lock(state().mu);
      timeout = state().versionTimeout;
    }
    auto reply = callHelper("version", {}, {}, timeout);
    if (!reply) {
      // The daemon may have just exited after an update; its successor answers a new connection.
      dropConnection();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      reply = callHelper("version", {}, {}, timeout);
    }
    if (!reply) return false;
    if (*reply != HelperInfo::version)
      log().notice("helper version " + *reply + ", app expects " + HelperInfo::version);
    std::lock_guard<std::mutex> lock(state().mu);
    state().helperReady = true;
    return true;
  }
  if (status == Status::requiresApproval) openLoginItems();
  return false;
}

// The frame of every operation: start, one call, no reply means not ready.
std::optional<std::string> call(const std::string& op, const std::string& arg = {},
                                const std::vector<std::string>& list = {},
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  if (!start()) return std::nullopt;
  auto reply = callHelper(op, arg, list, timeout);
  if (!reply) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().helperReady = false;
  }
  return reply;
}

std::vector<std::string> splitLines(const std::string& text, char sep = '\n') {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> fields(const std::string& line, bool keepEmpty) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    std::string f = line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
    if (keepEmpty || !f.empty()) out.push_back(std::move(f));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return out;
}

bool beginsOKTab(const std::string& line) { return line.size() >= 3 && line.compare(0, 3, "OK\t") == 0; }

bool hasLineFeed(const std::string& s) { return s.find('\n') != std::string::npos; }

std::optional<int64_t> decimal(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, s[i] - '0', &v)) return std::nullopt;
  }
  return s[0] == '-' ? -v : v;
}

bool begins(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The components of an absolute path, empty ones kept, the leading one dropped.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  size_t pos = path.find('/');
  if (pos == std::string::npos) return out;
  ++pos;
  for (;;) {
    size_t next = path.find('/', pos);
    out.push_back(path.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return out;
}

bool plainName(const std::string& n) { return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos; }

// The account whose home holds `path` below it, when that is another
// account than the caller's (the helper lists the Linux places of those).
std::optional<Accounts::Account> otherAccountHolding(const std::string& path) {
  auto account = FS::accountHolding(path);
  if (!account || account->home == FS::standardized(Paths::home()) || path.size() <= account->home.size() + 1)
    return std::nullopt;
  return account;
}

// Whether `path` is a direct entry of one of the folders the root script
// lists for `kind` (see HelperScript's do_junk), or one of the Linux places
// the helper lists beside them (see HelperJunk).
// The count a "rest:<count>" kind gives: the parts of a folder a row stands for; nothing for another kind.
std::optional<size_t> restCount(const std::string& kind) {
  if (!kind.starts_with("rest:") || kind.size() == 5 || kind.size() > 5 + 18) return std::nullopt;
  size_t n = 0;
  for (char ch : kind.substr(5)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + size_t(ch - '0');
  }
  return n > 0 ? std::optional<size_t>(n) : std::nullopt;
}

bool underScriptRoots(const std::string& kind, const std::string& path) {
  // The script never prints a path holding a tab or a line feed.
  if (path.empty() || path[0] != '/' || path.find_first_of("\t\n") != std::string::npos) return false;
  auto c = components(path);
  for (const auto& part : c)
    if (!plainName(part)) return false;
  auto is = [&c](std::initializer_list<const char*> folder) {
    if (c.size() != folder.size() + 1) return false;
    size_t i = 0;
    for (const char* f : folder)
      if (c[i++] != f) return false;
    return true;
  };
  if (kind == "cache") return is({"Library", "Caches"}) || Places::isSystemPackageFile(path);
  if (kind == "log")
    return is({"Library", "Logs"}) || is({"Library", "Logs", "DiagnosticReports"}) || is({"private", "var", "log"}) ||
           is({"cores"}) || Places::isRotatedSystemLog(path);
  if (kind == "user")
    return (c.size() == 5 && c[0] == "Users" && c[1] != "Shared" && c[2] == "Library" &&
            (c[3] == "Caches" || c[3] == "Logs")) ||
           (c[0] != "Users" && otherAccountHolding(path));
  // Rows of another Linux home listed for the user to judge, and the rest of a folder's parts.
  if (kind == "listed" || restCount(kind)) return c[0] != "Users" && otherAccountHolding(path).has_value();
  return false;
}

bool hasLineEqualToOK(const std::string& reply) {
  for (const auto& l : splitLines(reply))
    if (l == "OK") return true;
  return false;
}

}  // namespace

// ---- Approval and readiness

bool approved() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().approved;
}

bool helperReady() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().helperReady;
}

void refresh() { apply(service()->status() == Status::enabled); }

void apply(bool value) {
  bool old;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    old = state().approved;
    state().approved = value;
  }
  if (!value) dropConnection();
  if (value != old) NotificationCenter::post(kVantoroAccessChanged);
}

bool start() {
  State& s = state();
  std::promise<bool> promise;
  std::shared_future<bool> shared;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.helperReady) return true;
    if (s.starting) {
      shared = *s.starting;
    } else {
      s.starting = promise.get_future().share();
    }
  }
  if (shared.valid()) return shared.get();
  bool ready = launch();
  promise.set_value(ready);
  std::lock_guard<std::mutex> lock(s.mu);
  s.starting.reset();
  return ready;
}

ServiceManagement::Approval requestAccess() {
  auto svc = service();
  Status status = svc->status();
  if (status == Status::notRegistered || status == Status::notFound) {
    if (auto err = svc->registerService()) log().error("helper register failed: " + *err);
  }
  openLoginItems();
  if (status == Status::enabled) {
    apply(true);
    return {ServiceManagement::Approval::Kind::approved, {}};
  }
  ServiceManagement::ApprovalPrograms programs;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    programs = state().approvalPrograms;
  }
  ServiceManagement::Approval answer = ServiceManagement::approveDaemon(HelperInfo::plistName, programs);
  // Whatever the answer, the state is what the service manager now says.
  refresh();
  return answer;
}

std::vector<std::string> approvalFolders() {
  {
    std::lock_guard<std::mutex> lock(state().mu);
    if (!state().approvalFolders.empty()) return state().approvalFolders;
  }
  return ServiceManagement::daemonApprovalFolders(HelperInfo::plistName);
}

void uninstallHelper() {
  dropConnection();
  service()->unregisterService();  // an error is ignored: approval ends all the same
  apply(false);
}

// ---- Operations

std::optional<std::set<std::string>> trash(const std::vector<std::string>& urls) {
  FS::MoveInProgress underWay;
  std::vector<std::string> paths;
  for (const auto& u : urls) {
    if (!canTrash(u)) continue;
    std::string p = rootPath(u);
    if (!hasLineFeed(p)) paths.push_back(std::move(p));
  }
  if (paths.empty()) return std::set<std::string>{};
  auto reply = call("trash", "", paths);
  if (!reply) return std::nullopt;
  History::shared().recordRoot(*reply, std::chrono::system_clock::now());
  NotificationCenter::post(kVantoroDidClean);
  std::set<std::string> moved;
  for (const auto& l : splitLines(*reply)) {
    if (!beginsOKTab(l)) continue;
    size_t tab = l.find('\t', 3);
    moved.insert(l.substr(3, tab == std::string::npos ? std::string::npos : tab - 3));
  }
  return moved;
}

std::optional<std::set<Uuid>> restore(const std::vector<HistoryEntry>& entries) {
  std::vector<const HistoryEntry*> candidates;
  for (const auto& e : entries) {
    if (!e.trashed) continue;
    if (e.trashed->find_first_of("\t\n") != std::string::npos || e.original.find_first_of("\t\n") != std::string::npos)
      continue;
    candidates.push_back(&e);
  }
  if (candidates.empty()) return std::set<Uuid>{};
  std::vector<std::string> list;
  for (const auto* e : candidates) list.push_back(*e->trashed + "\t" + e->original);
  auto reply = call("restore", "", list);
  if (!reply) return std::nullopt;
  std::set<Uuid> done;
  for (const auto& l : splitLines(*reply)) {
    if (!beginsOKTab(l)) continue;
    auto f = fields(l, false);
    if (f.size() != 3) continue;
    for (const auto* e : candidates) {
      if (*e->trashed != f[1]) continue;
      History::shared().markRestored(e->id, f[2]);
      done.insert(e->id);
      break;
    }
  }
  return done;
}

std::optional<std::set<std::string>> emptyTrash(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& u : urls) {
    std::string p = rootPath(u);
    if (!hasLineFeed(p)) paths.push_back(std::move(p));
  }
  auto reply = call("emptytrash", "", paths);
  if (!reply) return std::nullopt;
  std::set<std::string> deleted;
  for (const auto& l : splitLines(*reply))
    if (beginsOKTab(l)) deleted.insert(l.substr(3));
  return deleted;
}

std::optional<std::vector<JunkCategory>> scanJunk() {
  auto reply = call("junk");
  if (!reply) return std::nullopt;
  return junkCategories(*reply);
}

std::optional<std::vector<FileItem>> largeFiles(int64_t min) {
  auto reply = call("large", std::to_string(min / 1024));
  if (!reply) return std::nullopt;
  return largeItems(*reply, min);
}

bool setDaemon(const std::string& label, bool enabled) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  auto reply = call("svc", std::string(enabled ? "enable" : "disable") + " " + label);
  return reply && hasLineEqualToOK(*reply);
}

bool maintenance(const std::string& job) {
  if (job != "flushdns" && job != "reindex" && job != "thin") return false;
  auto reply = call(job);
  return reply && hasLineEqualToOK(*reply);
}

std::optional<std::string> smart(const std::string& kernelName) {
  if (kernelName.empty() || kernelName.size() > 32) return std::nullopt;
  for (char c : kernelName)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  auto reply = call("smart", kernelName);
  if (!reply || reply->empty()) return std::nullopt;
  return reply;
}

std::optional<std::string> output(const std::string& op, std::optional<std::chrono::milliseconds> timeout) {
  return call(op, {}, {}, timeout);
}

// ---- Paths

std::string rootPath(const std::string& path) { return path; }

bool canTrash(const std::string& path) {
  for (const auto& piece : components(path))
    if (piece.empty() || piece == "." || piece == "..") return false;
  std::string p = rootPath(path);
  std::vector<std::string> pieces;
  for (auto& piece : components(p))
    if (!piece.empty()) pieces.push_back(std::move(piece));
  std::string l = lower(p);
  if (p.empty() || p[0] != '/') return false;
  bool bundle = pieces.size() == 2 && begins(l, "/applications/") && l.size() >= 4 &&
                l.compare(l.size() - 4, 4, ".app") == 0 && pieces[1].size() >= 5;
  if (pieces.size() < 3 && !bundle) return false;
  for (const auto& piece : pieces)
    if (piece == "..") return false;
  if (FS::isCloudSynced(path)) return false;
  if (begins(l, "/usr/local/")) return true;
  // Of /var only the Linux places of installed package files and rotated logs.
  if (begins(l, "/var/")) return Places::isSystemPackageFile(p) || Places::isRotatedSystemLog(p);
  // The last three are where the "/private" forms live on Linux.
  for (const char* prefix :
       {"/system/", "/bin/", "/sbin/", "/usr/", "/private/var/db/", "/private/var/vm/", "/private/etc/", "/volumes/",
        "/library/apple/", "/library/caches/com.apple.", "/var/db/", "/var/vm/", "/etc/"})
    if (begins(l, prefix)) return false;
  return true;
}

// ---- Replies

std::vector<JunkCategory> junkCategories(const std::string& reply) {
  struct Row {
    const char* kind;
    const char* name;
    const char* icon;
    const char* note;
  };
  static const Row rows[] = {
      {"cache", "System Caches", "gearshape", "/Library/Caches · Apple's excluded"},
      {"log", "System Logs", "doc.text.magnifyingglass", "Logs, crash reports, core dumps"},
      {"user", "Other Users", "person.2", "Caches and logs of other accounts"},
  };
  std::vector<FileItem> items[3];
  for (const auto& line : splitLines(reply)) {
    // At most three fields: a path may itself hold a tab.
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
    std::vector<std::string> f;
    for (auto piece :
         {line.substr(0, t1),
          t1 == std::string::npos ? std::string()
                                  : line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1),
          t2 == std::string::npos ? std::string() : line.substr(t2 + 1)})
      if (!piece.empty()) f.push_back(std::move(piece));
    if (f.size() != 3) continue;
    auto kb = decimal(f[1]);
    int64_t size = 0;
    if (!kb || __builtin_mul_overflow(*kb, int64_t{1024}, &size)) continue;
    if (!underScriptRoots(f[0], f[2])) continue;
    int row = f[0] == "cache" ? 0 : f[0] == "log" ? 1 : 2;
    const auto rest = restCount(f[0]);
    FileItem item;
    item.url = f[2];
    item.size = size;
    // What another home's rules only list, and the rest of a folder's parts, are never ticked.
    item.selected = f[0] != "listed" && !rest;
    if (row == 2) {
      auto c = components(f[2]);  // Users, account, Library, Caches|Logs, name
      if (c[0] == "Users") {
        item.label = c[1] + " · " + c[3] + " · " + c[4];
      } else if (auto account = otherAccountHolding(f[2])) {
        // A Linux home: its logs live in its state folder and ".xsession-errors.old".
        const Places::Roots home = Places::ofHome(account->home, account->name);
        const bool log = f[2].starts_with(home.stateHome + "/") || f[2] == account->home + "/.xsession-errors.old";
        item.label = account->name + " · " + (log ? "Logs" : "Caches") + " · " + c.back();
        if (rest)
          item.label = *item.label + " · " + std::to_string(*rest) + (*rest == 1 ? " more item" : " more items");
      }
    }
    items[row].push_back(std::move(item));
  }
  std::vector<JunkCategory> out;
  for (int i = 0; i < 3; ++i) {
    if (items[i].empty()) continue;
    JunkCategory cat;
    cat.name = rows[i].name;
    cat.icon = rows[i].icon;
    cat.note = Words::say(rows[i].note);
    std::stable_sort(items[i].begin(), items[i].end(),
                     [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
    cat.items = std::move(items[i]);
    cat.enabled = true;
    cat.admin = true;
    out.push_back(std::move(cat));
  }
  return out;
}

std::vector<FileItem> largeItems(const std::string& reply, int64_t min) {
  std::vector<FileItem> out;
  for (const auto& record : splitLines(reply, '\0')) {
    size_t tab = record.find('\t');
    std::vector<std::string> f;
    for (auto piece : {record.substr(0, tab), tab == std::string::npos ? std::string() : record.substr(tab + 1)})
      if (!piece.empty()) f.push_back(std::move(piece));
    if (f.size() != 2 || !begins(f[1], "./")) continue;
    auto blocks = decimal(f[0]);
    int64_t size = 0;
    if (!blocks || __builtin_mul_overflow(*blocks, int64_t{512}, &size)) continue;
    std::string path = f[1].substr(1);
    if (FS::isCloudSynced(path) || size < min) continue;
    FileItem item;
    item.url = std::move(path);
    item.size = size;
    out.push_back(std::move(item));
  }
  return out;
}

// ---- Tests

void configureForTesting(TestHooks hooks) {
  dropConnection();
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.approved = false;
  s.helperReady = false;
  s.starting.reset();
  s.service = std::move(hooks.service);
  s.openLoginItems = std::move(hooks.openLoginItems);
  s.socketPath = hooks.socketPath.empty() ? HelperInfo::socketPath : std::move(hooks.socketPath);
  s.versionTimeout = hooks.versionTimeout;
  s.approvalPrograms = std::move(hooks.approvalPrograms);
  s.approvalFolders = std::move(hooks.approvalFolders);
}

}  // namespace Admin
