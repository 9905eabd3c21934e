#include "VantoroKit/Recognition/JunkKinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Paths.h"
#include "Platform/Formats/DesktopEntry.h"
#include "VantoroKit/Recognition/Documents.h"
#include "VantoroKit/Recognition/LogContent.h"
#include "VantoroShared/HelperFiles.h"

namespace JunkKinds {
namespace {

// ---- the kind table: names, case aside, with the convention each comes from ----

enum class Match { exact, suffix };

struct NameRule {
  const char* name;  // lower case
  Match match;
  Kind kind;
  const char* convention;
};

constexpr std::array kFolderRules{
    NameRule{"cache", Match::suffix, Kind::cache,
             "XDG Base Directory (a cache folder holds non-essential data); Chromium and Electron "
             "(Cache, Code Cache, GPUCache, ShaderCache, GrShaderCache, DawnCache); NVIDIA's driver "
             "(~/.nv/GLCache, ComputeCache); Mesa and Steam (shadercache, appcache, depotcache, "
             "htmlcache); Mozilla (startupCache, shader-cache); Telegram (media_cache); Emacs "
             "(eln-cache); npm's cacache (_cacache)"},
    NameRule{"caches", Match::suffix, Kind::cache, "Gradle and macOS-style apps (caches, Caches)"},
    NameRule{"thumbnails", Match::exact, Kind::cache,
             "the freedesktop Thumbnail Managing Standard; media centres' artwork caches (Kodi's Thumbnails)"},
    NameRule{"thumbs", Match::exact, Kind::cache, "photo and media apps' thumbnail caches"},
    NameRule{".thumbnails", Match::exact, Kind::cache, "the freedesktop thumbnails folder of old"},
    NameRule{"cache2", Match::exact, Kind::cache, "Mozilla's disk cache (cache2)"},
    NameRule{"cachestorage", Match::exact, Kind::cache, "Service Worker storage of Chromium and Electron"},
    NameRule{"__pycache__", Match::exact, Kind::cache,
             "Python's compiled bytecode (PEP 3147), written again on import"},
    NameRule{"cacheddata", Match::exact, Kind::cache, "Electron apps' compiled scripts (VS Code's CachedData)"},
    NameRule{"cachedextensionvsixs", Match::exact, Kind::cache, "VS Code's downloaded extension packages"},
    NameRule{"logs", Match::exact, Kind::log, "Electron's app.getPath(\"logs\"), Java and most apps' log folders"},
    NameRule{"log", Match::exact, Kind::log, "the /var/log convention in an app's own folder"},
    NameRule{"crash reports", Match::exact, Kind::crash, "Mozilla's crash reporter; older Electron apps"},
    NameRule{"crash_reports", Match::exact, Kind::crash, "crash reporters' pending reports"},
    NameRule{"crashreports", Match::exact, Kind::crash, "crash reporters' pending reports"},
    NameRule{"crash-reports", Match::exact, Kind::crash, "Java games' and apps' crash reports"},
    NameRule{"crashes", Match::exact, Kind::crash, "Mozilla profiles' crash records"},
    NameRule{"crashpad", Match::exact, Kind::crash, "Crashpad, Chromium's and Electron's crash database"},
    NameRule{"crashdumps", Match::exact, Kind::crash, "Windows-style crash dump folders"},
    NameRule{"crash dumps", Match::exact, Kind::crash, "Windows-style crash dump folders"},
    NameRule{"minidumps", Match::exact, Kind::crash, "Breakpad minidumps (Mozilla, games)"},
    NameRule{"crashlog", Match::exact, Kind::crash, "games' and engines' crash logs (CrashLog)"},
    NameRule{"crashlogs", Match::exact, Kind::crash, "games' and engines' crash logs"},
    NameRule{"crash_logs", Match::exact, Kind::crash, "crash reporters' logs"},
    NameRule{"crash-logs", Match::exact, Kind::crash, "crash reporters' logs"},
    NameRule{"crash logs", Match::exact, Kind::crash, "crash reporters' logs"},
    NameRule{"crash_dumps", Match::exact, Kind::crash, "crash dump folders"},
    NameRule{"crash-dumps", Match::exact, Kind::crash, "crash dump folders"},
    NameRule{"tmp", Match::exact, Kind::temporary, "the /tmp convention in an app's own folder"},
    NameRule{".tmp", Match::exact, Kind::temporary, "hidden temporary folders"},
    NameRule{"temp", Match::exact, Kind::temporary, "Windows' %TEMP% (Wine prefixes), app temp folders"},
    NameRule{".temp", Match::exact, Kind::temporary, "hidden temporary folders"},
};

constexpr std::array kFileRules{
    NameRule{".log", Match::suffix, Kind::log, "log files; rotated ones are matched below"},
    NameRule{".dmp", Match::suffix, Kind::crash, "minidumps of Breakpad, Crashpad and Windows programs"},
    NameRule{".mdmp", Match::suffix, Kind::crash, "Windows minidumps (Wine prefixes)"},
    NameRule{".crash", Match::suffix, Kind::crash, "crash reports in the macOS format"},
    NameRule{"errors.old", Match::suffix, Kind::log, "the previous session's log, as ~/.xsession-errors.old"},
};

// ---- never junk ----

// Folder names, exact.
// clang-format off
constexpr std::array kKeptFolders{
    ".git", ".hg", ".svn",                                        // repositories: their logs are history
    "bin", "sbin", "envs", "venv", ".venv", "virtualenvs",        // environments and installed tools
    "site-packages", "node_modules",                              // installed packages
    "extensions", "plugins", "addons",                            // installed add-ons of editors and apps
    "leveldb", "indexeddb", "local storage", "session storage",  // databases of Chromium-based apps
    "databases", "attachments",                                   // a messenger's messages
    "swap", "undo", "backup", "backups",                          // editors' unsaved work, backups
};
// Folders of mail and of games' saves, kept wherever they lie, a named cache folder included.
constexpr std::array kPersonalFolders{
    "mail", "maildir", "mailbox", "mailboxes", "imap", "imapcache", "inbox", "messages", "mbox",  // mail stores
    "save", "saves", "savegame", "savegames", "saved games", "savedata", "savestates", "states",  // games' saves
    "memcards", "memcard",                                                                         // emulators' saves
};
// clang-format on
// Folder name endings.
constexpr std::array kKeptFolderEndings{".noindex", ".leveldb", ".avd", ".vm", ".vmwarevm"};
// File names, exact: settings and a Chromium profile's databases, which have no extension.
constexpr std::array kKeptFiles{"config",  "cookies",   "login data",  "web data",
                                "history", "bookmarks", "preferences", "local state"};
// File name endings: databases, settings, keys, disks, swap files.
constexpr std::array kKeptFileEndings{
    ".db",         ".db-wal",     ".db-shm",
    ".db-journal", ".sqlite",     ".sqlite3",
    ".sqlite-wal", ".sqlite-shm", ".sqlite-journal",
    ".sqlitedb",   ".ldb",        ".properties",
    ".key",        ".pem",        ".p12",
    ".pfx",        ".jks",        ".keystore",
    ".kdbx",       ".gpg",        ".qcow2",
    ".qcow",       ".vdi",        ".vmdk",
    ".vhd",        ".vhdx",       ".img",
    ".hdd",        ".swp",        ".swo",
};
// File name endings of mail and of games' and emulators' saves.
constexpr std::array kPersonalEndings{".mbox",      ".mbx",   ".eml",        ".sav", ".srm", ".save",
                                      ".savestate", ".state", ".state.auto", ".mcr", ".mcd", ".sgm"};
// Words in a file name that mark settings with secrets in them ("credentials.json", "auth.json").
constexpr std::array kSecretWords{"credential", "token",  "secret", "passw",  "login",
                                  "auth",       "cookie", "wallet", "keyring"};

// App folders never entered (names without a leading ".", lower case): secret
// stores, mail stores, stores a tool manages (images, containers, machines),
// the folders that are the XDG roots or a places row's, and the Trash.
constexpr std::array kClosedApps{
    "ssh",        "gnupg",       "password-store", "pki",        "aws",         "azure",   "docker",     "kube",
    "gcloud",     "keyrings",    "kwalletd",       "kwallet",    "electrum",    "bitcoin", "ethereum",   "private",
    "ecryptfs",   "thunderbird", "icedove",        "evolution",  "mail",        "maildir", "claws-mail", "kmail2",
    "local-mail", "akonadi",     "flatpak",        "containers", "gnome-boxes", "libvirt", "cache",      "config",
    "local",      "var",         "trash",          "xorg",       "thumbnails",
};
// How far below an app folder a name counts: launchers and tools nest a
// kind's folder in instance, profile and project folders.
constexpr int kDepth = 5;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <class List>
bool among(const List& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

template <class List>
bool endsWithAny(const List& list, std::string_view s) {
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view e) { return s.size() > e.size() && s.ends_with(e); });
}

std::optional<Kind> byRules(const auto& rules, const std::string& name) {
  for (const NameRule& r : rules) {
    const std::string_view n = r.name;
    if (r.match == Match::exact ? name == n : name.size() >= n.size() && name.ends_with(n)) return r.kind;
  }
  return std::nullopt;
}

// A folder name without a version at its end, which apps add when they
// change a cache's format: "media_cache_v3", "webcache2", "cache-v2".
std::string unversioned(std::string name) {
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size()) return name;
  if (end > 0 && name[end - 1] == 'v') --end;
  if (end > 0 && (name[end - 1] == '_' || name[end - 1] == '-')) --end;
  name.resize(end);
  return name;
}

// "x.log.1", "x.log.2.gz", "x.log.gz", "x.log.old", "x.log.prev": a log
// rotated by logrotate or kept by the app of its last run.
bool isRotatedLog(const std::string& name) {
  const size_t at = name.rfind(".log.");
  if (at == std::string::npos || at == 0) return false;
  std::string_view rest = std::string_view(name).substr(at + 5);
  if (rest == "gz" || rest == "old" || rest == "prev" || rest == "previous" || rest == "last") return true;
  if (rest.ends_with(".gz")) rest.remove_suffix(3);
  if (rest.starts_with("bak")) rest.remove_prefix(3);  // "x.log.bak0", "x.log.bak"
  if (rest.empty()) return name.ends_with(".bak");
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string appName(std::string_view folder) {
  return std::string(folder.starts_with('.') ? folder.substr(1) : folder);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct Item {
  std::string name;
  BulkDir::Type type = BulkDir::kOther;
  bool mountPoint = false;
  int64_t allocated = 0;  // as du counts it, when the listing measured
  uint32_t links = 1;
  uint64_t inode = 0;
  uint64_t device = 0;
};

// The entries of an open folder in name order; links and mount points keep their flags.
// `dev`: the folder's device when the caller knows it (a folder a walk
// entered, which is no mount point), else 0.
std::vector<Item> entries(int fd, uint64_t dev = 0) {
  std::vector<Item> out;
  if (dev == 0) dev = BulkDir::device(fd);
  auto sink = [&](const BulkDir::Entry& e) { out.push_back({std::string(e.name), e.type, e.mountPoint}); };
  BulkDir::list(fd, BulkDir::kMountFlag, dev, sink);
  std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return out;
}

bool isFolder(const Item& e) { return e.type == BulkDir::kDirectory && !e.mountPoint; }

// A descriptor closed when it goes.
class Dir {
 public:
  explicit Dir(int fd) : fd_(fd) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (fd_ >= 0) BulkDir::close(fd_);
  }
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// ---- what a kind rule must prove before it takes a folder ----

// Documents an app would reopen: autosaves, recovery and backup copies, and
// documents of the kinds apps open (drawings, office files, projects), which
// an app may keep in its cache as the only copy after a crash.
// clang-format off
constexpr std::array kReopenableEndings{
    ".svg", ".svgz", ".kra", ".xcf", ".psd", ".ora", ".blend", ".blend1", ".drawio", ".excalidraw",
    ".xopp", ".dwg", ".dxf", ".fcstd", ".scad", ".sla", ".odt", ".ods", ".odp", ".odg", ".fodt",
    ".fods", ".doc", ".docx", ".xls", ".xlsx", ".xlsm", ".ppt", ".pptx", ".rtf", ".pdf", ".tex",
    ".kdenlive", ".mlt", ".aup", ".aup3", ".ardour", ".rpp", ".flp", ".als", ".mscz", ".mmpz",
    ".kicad_pcb", ".kicad_sch", ".kicad_pro", ".bak", ".backup", ".orig", "~", ".swp", ".swo", ".swn",
};
// clang-format on
constexpr std::array kReopenableWords{"autosave", "auto-save", "auto_save", "recover", "backup", ".~lock."};

// Downloads in progress and the files that let them resume: browsers'
// (Firefox's and KIO's ".part", Chromium's ".crdownload", Opera's
// ".opdownload", WebKitGTK's ".wkdownload", ".download"), torrent and
// peer-to-peer clients' (Transmission's ".part", qBittorrent's ".!qB",
// µTorrent's ".!ut", BitTorrent's ".!bt", Vuze's ".az!", BitComet's ".bc!",
// ".incomplete", eMule's "NNN.part.met"), yt-dlp's fragments and state
// (".part-Frag3", ".ytdl") and the resuming tools' control files (aria2's
// ".aria2", lftp's ".lftp-pget-status", beside the file they fill). wget and
// curl write under the final name and leave no mark of their own.
constexpr std::array kPartialEndings{
    ".part", ".crdownload", ".download", ".opdownload", ".wkdownload",       ".!qb", ".!ut", ".!bt", ".az!",
    ".bc!",  ".incomplete", ".aria2",    ".partial",    ".lftp-pget-status", ".ytdl"};
constexpr std::array kPartialFolders{"incomplete", ".incomplete", "partial", "partials", "downloading"};

// Conversations: folders of a chat program's logs kept per protocol, per
// person or per room, and names that are a room ("#debian", "&local") or an
// address ("ann@example.org").
// clang-format off
constexpr std::array kConversationFolders{
    "private", "privates", "query", "queries", "dm", "dms", "direct", "directs", "rooms", "room",
    "channels", "channel", "chats", "chat", "conversations", "conversation", "people", "contacts",
    "buddies", "groups", "irc", "jabber", "xmpp", "matrix", "im", "sms", "aim", "icq", "msn", "yahoo",
};
// clang-format on

// Desktop entry categories of programs whose logs are conversations.
constexpr std::array kConversationCategories{"Chat",  "InstantMessaging", "IRCClient",
                                             "Email", "Telephony",        "VideoConference"};

// How much of a candidate folder is looked at to prove it: past either, it is not taken whole.
// The work is counted as the helper's walks count it: each folder opened and
// each entry read one unit, a folder's names paid for before any of them is
// looked at, so a folder of too many names costs only their reading and a
// tree of many empty folders what opening them costs.
constexpr size_t kProofWork = HelperFiles::kMaxWalkWork;
constexpr int kProofDepth = 32;

bool isReopenable(const std::string& n) {
  if (n.size() > 2 && n.front() == '#' && n.back() == '#') return true;  // an editor's autosave
  return endsWithAny(kReopenableEndings, n) || std::any_of(kReopenableWords.begin(), kReopenableWords.end(),
                                                           [&](std::string_view w) { return n.find(w) != n.npos; });
}

// "app-log.bak", "net_log.old": the copy of a log an app keeps of its last run.
bool isLogBackup(std::string_view n) {
  for (std::string_view copy : {".bak", ".old"}) {
    if (!n.ends_with(copy)) continue;
    n.remove_suffix(copy.size());
    return n.ends_with("-log") || n.ends_with("_log");
  }
  return false;
}

// A file that may be a person's work: an autosave or backup, a document an
// app would reopen, or office files and projects by the MIME database.
// A log's own name ("x-backup-2024.11.12.log") is judged by its head, never by a word in it.
bool isWork(const std::string& n, const Documents::Database& docs) {
  if (fileKind(n) == Kind::log || isLogBackup(n)) return false;
  return isReopenable(n) || docs.isWorkInCache(n);
}

bool isPartial(const std::string& n, bool folder) {
  if (folder) return among(kPartialFolders, n);
  // lftp's temporary name while it fetches (xfer:use-temp-file): ".in.<name>.".
  if (n.size() > 5 && n.starts_with(".in.") && n.back() == '.') return true;
  return endsWithAny(kPartialEndings, n) || n.find(".part.") != n.npos || n.find(".part-frag") != n.npos;
}

// Files of a download tool that resumes: aria2's, axel's, lftp's and
// yt-dlp's control files lie beside the file they fill, whose own name says
// nothing.
constexpr std::array kControlEndings{".aria2", ".st", ".lftp-pget-status", ".ytdl"};

// Whether `items` (in any order) hold a resuming tool's control file beside
// the file it fills: a download in progress.
bool holdsDownloadState(const std::vector<Item>& items) {
  std::vector<std::string_view> bases;
  for (const Item& c : items) {
    for (std::string_view end : kControlEndings)
      if (c.name.size() > end.size() && c.name.ends_with(end))
        bases.push_back(std::string_view(c.name).substr(0, c.name.size() - end.size()));
  }
  if (bases.empty()) return false;
  std::sort(bases.begin(), bases.end());
  return std::any_of(items.begin(), items.end(),
                     [&](const Item& e) { return std::binary_search(bases.begin(), bases.end(), e.name); });
}

// How far below a cache that keeps something its proved parts are looked for.
constexpr int kPartsDepth = 4;

bool isConversationName(const std::string& n, bool folder) {
  if (n.empty()) return false;
  if (n[0] == '#' || n[0] == '&' || n[0] == '!' || n.find('@') != n.npos) return true;
  return folder && among(kConversationFolders, n);
}

// A log's own name forms: "*.log" and its rotations, "log.txt", "logfile",
// and dated names ("log-2024-01-05.txt", "log_20240105"). Never a word that
// holds "log" ("backlog.xlsx", "catalog").
bool isLogName(const std::string& n) {
  if (fileKind(n) == Kind::log) return true;
  if (n == "log.txt" || n == "logfile" || n == "logfile.txt") return true;
  std::string_view rest = n;
  if (rest.starts_with("logs")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("log")) {
    rest.remove_prefix(3);
  } else {
    return false;
  }
  if (rest.ends_with(".txt")) rest.remove_suffix(4);
  if (rest.empty() || (rest[0] != '-' && rest[0] != '_' && rest[0] != '.')) return false;
  int digits = 0;
  for (unsigned char c : rest) {
    if (std::isdigit(c)) {
      ++digits;
    } else if (c != '-' && c != '_' && c != '.' && c != ':' && c != 't') {
      return false;
    }
  }
  return digits >= 6;
}

// What a log's head and name say of it: proved a program's (ticked), only
// looking like one (listed unticked), a conversation or a person's writing
// (nothing beside it taken), or no log.
enum class LogVerdict { take, list, conversation, no };

// How many heads one look through a logs folder reads; past it, the folder is not taken whole.
constexpr size_t kProofReads = 2000;

// The file `name` in the open folder `fd` as a log of `program`: taken when
// its head proves a program's diagnostics; listed when it only looks like
// them, or reads as neither talk nor diagnostics (compressed, binary) and
// its name is a diagnostic one.
LogVerdict judgeLog(int fd, const std::string& name, std::string_view program) {
  const auto reads = LogContent::read(fd, name);
  if (!reads) return LogVerdict::no;
  // A person's writing stays as a conversation does: nothing beside it is taken.
  if (*reads == LogContent::Reads::conversation || *reads == LogContent::Reads::writing)
    return LogVerdict::conversation;
  if (*reads == LogContent::Reads::diagnostics) return LogVerdict::take;
  if (*reads == LogContent::Reads::unproved) return LogVerdict::list;
  return LogContent::isDiagnosticName(name, program) ? LogVerdict::list : LogVerdict::no;
}

// A file lying loose in an app's folder that may be its log, to be read:
// a log's own names ("*.log" and rotations, "log.txt", "log-2024-01-05"),
// "*log.txt" ("net_log.txt", "emulog.txt"; never a word such as
// "changelog.txt"), and a diagnostic word as a whole name ("log",
// "debug.txt", "stderr", "log-1.gz").
bool isLogCandidate(const std::string& n) {
  if (isLogName(n) || isLogBackup(n)) return true;
  if (n.ends_with("log.txt")) {
    return !LogContent::endsInNoLogWord(std::string_view(n).substr(0, n.size() - 4));
  }
  std::string_view stem = n;
  for (std::string_view z : {".gz", ".txt", ".out", ".err"}) {
    if (stem.size() > z.size() && stem.ends_with(z)) {
      stem.remove_suffix(z.size());
      break;
    }
  }
  // A rotation number: "log-1", "debug.2".
  size_t end = stem.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  if (end < stem.size() && end > 0 && (stem[end - 1] == '-' || stem[end - 1] == '.' || stem[end - 1] == '_'))
    stem = stem.substr(0, end - 1);
  constexpr std::array kWords{"log",    "logs",   "debug", "error", "errors",  "stderr",
                              "stdout", "output", "crash", "trace", "console", "latest"};
  // "transfer_log", "wget-log": a log named so, with no ending.
  return among(kWords, stem) ||
         ((stem.ends_with("_log") || stem.ends_with("-log")) && !LogContent::endsInNoLogWord(stem));
}

// "core", "core.4242", "core.game.4242", "vgcore.4242": where a program's
// core dump lands when the system names none; judged by its ELF header.
bool isCoreName(std::string_view n) {
  if (n == "core") return true;
  size_t dot = n.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == n.size()) return false;
  const std::string_view pid = n.substr(dot + 1);
  if (!std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  return n.starts_with("core.") || n.starts_with("vgcore.");
}

// "hs_err_pid4242.log": a JVM's fatal error file, written where it ran.
bool isJvmErrorName(std::string_view n) { return n.starts_with("hs_err_pid") && n.ends_with(".log"); }

// Whether the file `name` in the open folder `fd` is a program's record by its head
// (a core dump, a minidump, a crash report, a JVM's fatal error file).
bool isProgramRecordAt(int fd, const std::string& name) {
  const auto head = LogContent::head(fd, name);
  return head && LogContent::isProgramRecord(*head);
}

// A folder named after an account ("me@example.org",
// "imaps:me@example.org@imap.example.org:993"): what a mail or chat program
// keeps of that account, its messages or their headers, a cache of them or not.
bool isAccountFolder(std::string_view n) {
  const size_t at = n.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = n.substr(at + 1);
  if (const size_t colon = domain.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = domain.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return false;
    domain = domain.substr(0, colon);
  }
  // Host names only: "npm-@babel-core-7.2.0-integrity" names a package, not an account.
  const size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || domain.size() - dot - 1 < 2) return false;
  const std::string_view top = domain.substr(dot + 1);
  return std::all_of(top.begin(), top.end(), [](unsigned char c) { return std::isalpha(c); }) &&
         std::all_of(domain.begin(), domain.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }) &&
         n.substr(0, at).find('/') == std::string_view::npos;
}

// Mail and games' saves by name (lower case): kept wherever they lie.
bool isPersonal(const std::string& n, bool folder) {
  if (folder) return among(kPersonalFolders, n) || isAccountFolder(n);
  if (n == "mbox" || endsWithAny(kPersonalEndings, n)) return true;
  // An emulator's numbered save states and memory cards: "game.state1", "game.ss0", "card.mc1".
  const size_t dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(n).substr(dot + 1);
  const size_t digits = ext.find_first_of("0123456789");
  if (digits == std::string_view::npos || digits == 0 ||
      !std::all_of(ext.begin() + static_cast<long>(digits), ext.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  const std::string_view word = ext.substr(0, digits);
  return word == "state" || word == "ss" || word == "sav" || word == "mc";
}

// A maildir: "cur", "new" and "tmp" side by side.
bool isMailStore(const std::vector<Item>& items) {
  int parts = 0;
  for (const Item& e : items)
    if (e.type == BulkDir::kDirectory && (e.name == "cur" || e.name == "new" || e.name == "tmp")) ++parts;
  return parts == 3;
}

// A numbered file with no extension ("1", "1234"): what IMAP caches and MH
// folders keep a message in.
bool isNumbered(const std::string& n) {
  return !n.empty() && n.size() <= 12 &&
         std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A name made of a hash, as caches name what they keep: a run of 16 hex
// digits or more ("3f2a...c9.png", "0123456789abcdef_0"), or a stem of 24
// letters and digits or more, both kinds among them (base32, base64).
bool isHashName(std::string_view n) {
  const std::string_view stem = n.substr(0, n.find('.'));
  size_t run = 0, longest = 0, letters = 0, digits = 0;
  bool word = true;
  for (char c : stem) {
    const auto u = static_cast<unsigned char>(c);
    run = std::isxdigit(u) ? run + 1 : 0;
    longest = std::max(longest, run);
    letters += std::isalpha(u) ? 1 : 0;
    digits += std::isdigit(u) ? 1 : 0;
    word = word && (std::isalnum(u) || c == '-' || c == '_');
  }
  return longest >= 16 || (word && stem.size() >= 24 && letters > 0 && digits > 0);
}

// A name of what a cache is made of: a shader or pipeline cache, an HTTP
// cache, thumbnails; all in a folder so named are so too.
bool isCacheKindName(const std::string& n) {
  constexpr std::array kWords{"shader",     "pipeline", "glcache",     "computecache", "dawn",   "http",
                              "cache_data", "cache2",   "webkitcache", "thumbnail",    "thumbs", "mipmap"};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return n.find(w) != n.npos; });
}

// A part of a cache that its own name proves a cache: a shader or pipeline
// cache, an HTTP cache, thumbnails, a folder the kind table names a cache.
bool isCacheByName(const std::string& n, bool folder) {
  if (isCacheKindName(n)) return true;
  if (!folder) return n.ends_with(".foz");
  return folderKind(n) == Kind::cache;
}

// What a look through a candidate folder found.
struct Proof {
  bool whole = true;                  // every entry at every depth is of the kind
  bool conversation = false;          // a logs folder shaped like conversations, or holding one
  bool diagnostics = false;           // a file in it reads as a program's diagnostics, proved or not
  bool unproved = false;              // a file in it only looks like a program's diagnostics
  bool bounded = false;               // the look passed kProofWork: not whole, and not looked through to its end
  size_t seen = 0;                    // entries looked at
  size_t work = SharedWork::spent();  // folders opened and entries read, against kProofWork; may start from a walk's
  size_t reads = 0;
  std::string program;                    // whose logs: a diagnostic name may be the program's own
  std::map<std::string, LogVerdict> top;  // what the files directly in the folder read as
  // A logs folder is read on past what stops it being whole, for a
  // conversation anywhere in it; unless only whether it is whole is asked.
  bool wholeOnly = false;
  // The allocated bytes of the regular files met, while ProvedSizes is bound
  // and they are at most its kSizedFiles.
  bool sized = ProvedSizes::current() != nullptr;
  size_t files = 0;
  int64_t bytes = 0;

  void measure(int fd, const std::string& name) {
    if (++files > ProvedSizes::kSizedFiles) {
      sized = false;
      return;
    }
    BulkDir::Entry e;
    e.name = name;  // the string's own NUL follows it
    e.type = BulkDir::kRegular;
    if (BulkDir::stat(fd, e, BulkDir::kFileSizes, 0)) bytes += e.allocated;
  }
  Documents::Database docs = Documents::Database::current();
  // An app's cache may hold its state (a database, settings, a profile,
  // saves); a developer tool's documented layout is all cache.
  bool appState = false;
  // Every entry measured as du counts it (files once however many names
  // they have, folders' own blocks): the size of a part of a cache.
  bool du = false;
  int64_t duBytes = 0;
  int64_t fileBytes = 0;                           // of the regular files, a name each (as ProvedSizes counts them)
  std::set<std::pair<uint64_t, uint64_t>> linked;  // files of several names, counted once
  // Regular files met, and how many of them are named by a hash.
  size_t regular = 0, hashed = 0;
  uint64_t device = 0;  // of the folder the walk started in, once known

  Proof() = default;
  Proof(const Proof&) = default;
  Proof& operator=(const Proof&) = default;
  ~Proof() { SharedWork::reach(work); }

  // The work still allowed.
  size_t left() const { return kProofWork - std::min(work, kProofWork); }
  // Pays for `units` of work; false, and not whole, when that passes the bound.
  bool pay(size_t units) {
    work += units;
    if (work <= kProofWork) return true;
    whole = false;
    bounded = true;
    return false;
  }

  void count(const Item& e) {
    if (!du) return;
    if (e.type == BulkDir::kRegular) fileBytes += e.allocated;
    if (e.type != BulkDir::kDirectory && e.links > 1 && !linked.insert({e.device, e.inode}).second) return;
    duBytes += e.allocated;
  }
};

// The names of an open folder, with their types, as long as their work
// stays within `most`: each entry one unit, and each folder one more, for
// opening it (so a folder of 100,000 empty folders costs what one of
// 200,000 files does, before either is looked at). False when it cannot be
// read through; `over` says when the work passed `most` (then some names
// were not kept).
bool namesOf(int fd, size_t most, std::vector<Item>& out, bool& over) {
  size_t work = 0;
  over = false;
  auto sink = [&](const BulkDir::Entry& e) {
    work += e.type == BulkDir::kDirectory ? 2 : 1;
    if (work > most) {
      over = true;  // past the bound the folder is not taken whole: its names are not kept
      return;
    }
    out.push_back({std::string(e.name), e.type});
  };
  // No folder of more names than `most` is read further than that.
  return BulkDir::names(fd, sink, most == SIZE_MAX ? most : most + 1);
}

// The entries of an open folder, as long as their work (namesOf()) stays
// within `most` (measured as du counts them when `du`), or nothing when it
// cannot be read through or its work passes `most` (`over` then says so).
// The names come first, and the entries are examined only once the folder
// is within `most`: one of too many names costs only their reading.
// `dev`: the folder's device when the caller knows it (a folder the walk
// entered, which is no mount point), else 0.
std::optional<std::vector<Item>> readAll(int fd, size_t most = SIZE_MAX, bool du = false, uint64_t dev = 0,
                                         bool* over = nullptr) {
  std::vector<Item> out;
  bool past = false;
  const bool read = namesOf(fd, most, out, past);
  if (over) *over = past;
  if (!read || past) return std::nullopt;
  if (dev == 0) dev = BulkDir::device(fd);
  const unsigned need = BulkDir::kMountFlag | (du ? BulkDir::kFileSizes | BulkDir::kFolderSizes : 0u);
  for (Item& i : out) {
    BulkDir::Entry e;
    e.name = i.name;  // the string's own NUL follows it
    e.type = i.type;
    // An entry removed since it was listed stays, without attributes: a folder then fails to open.
    if (!BulkDir::stat(fd, e, need, dev)) continue;
    i.mountPoint = e.mountPoint;
    i.allocated = e.allocated;
    i.links = e.links;
    i.inode = e.inode;
    i.device = e.device;
  }
  return out;
}

// ---- an app's state in its cache ----

// How far below a cache folder an app's state is looked for by name.
constexpr int kStateDepth = 3;
// Words of names that an app's state goes by: saves, slots, profiles, progress.
constexpr std::array kStateWords{"save", "saves", "savegame", "savegames", "savedata",
                                 "slot", "slots", "profile",  "profiles",  "progress"};
// Words of settings' names, and the endings settings are written in.
constexpr std::array kSettingsWords{"settings", "setting",     "config",  "configuration", "prefs",
                                    "options",  "preferences", "profile", "user"};
constexpr std::array kSettingsEndings{".json", ".cfg", ".conf", ".toml", ".yaml", ".yml", ".xml", ".plist"};
// Endings of databases, proved by their header.
constexpr std::array kDatabaseEndings{".db", ".sqlite", ".sqlite3", ".db3", ".sqlitedb"};
// Program code, whose names say what the code does, never what a person keeps.
constexpr std::array kCodeEndings{".js", ".mjs", ".cjs", ".ts",  ".py",   ".pyc",   ".go",  ".rb", ".rs",
                                  ".c",  ".h",   ".cc",  ".cpp", ".java", ".class", ".lua", ".map"};
// Folders named for what an app keeps.
constexpr std::array kStateFolders{"slots", "slot", "progress", "profiles", "profile"};

// Whether `n` (lower case) holds one of `words` as a run of letters of its own ("slot1.dat", "user_profile.json").
template <class List>
bool hasWord(std::string_view n, const List& words) {
  for (size_t i = 0; i < n.size();) {
    while (i < n.size() && !std::isalpha(static_cast<unsigned char>(n[i]))) ++i;
    size_t j = i;
    while (j < n.size() && std::isalpha(static_cast<unsigned char>(n[j]))) ++j;
    if (j > i && among(words, n.substr(i, j - i))) return true;
    i = j;
  }
  return false;
}

// Whether a file name (lower case) is one an app keeps its state by: saves,
// slots, profiles, progress; settings written as INI, or as JSON and the
// like under a settings word.
bool isStateName(const std::string& n) {
  if (endsWithAny(kCodeEndings, n)) return false;
  const size_t dot = n.rfind('.');
  const std::string_view stem =
      dot == std::string::npos || dot == 0 ? std::string_view(n) : std::string_view(n).substr(0, dot);
  if (hasWord(stem, kStateWords)) return true;
  if (n.size() > 4 && n.ends_with(".ini")) return true;
  return endsWithAny(kSettingsEndings, n) && hasWord(stem, kSettingsWords);
}

// Whether the file `name` (lower case `n`) in the open folder `fd` is an
// SQLite database by its header, when its name says it may be one.
bool isDatabaseAt(int fd, const std::string& name, const std::string& n) {
  if (!endsWithAny(kDatabaseEndings, n)) return false;
  const auto head = LogContent::head(fd, name);
  return head && head->starts_with(std::string_view("SQLite format 3\0", 16));
}

// Whether an entry of a cache, `depth` levels below it, is what an app keeps there.
bool isAppState(int fd, const Item& e, const std::string& n, int depth) {
  if (depth > kStateDepth) return false;
  if (e.type == BulkDir::kDirectory) return among(kStateFolders, n);
  return e.type == BulkDir::kRegular && (isStateName(n) || isDatabaseAt(fd, e.name, n));
}

// Looks through the open folder `fd` as one of `kind`, at `depth` below the
// candidate. Links, mount points, other file types, anything unreadable,
// kept, reopenable or in progress, and for logs anything that reads as no
// log or is shaped like a conversation, stop it being whole.
// `named`: the folder is a cache by where it lies (a named place), so kept
// names, links and other file types in it are a cache's own; only what must
// stay wherever it lies stops it.
void proveItems(int fd, const std::vector<Item>& items, Kind kind, int depth, Proof& p, bool named);

void prove(int fd, Kind kind, int depth, Proof& p, bool named = false) {
  // Past the bound of the proof, a folder's further names are not kept: it is not whole.
  bool over = false;
  auto items = readAll(fd, p.left(), p.du, p.device, &over);
  // Every folder a walk enters is on the device of the first: no mount point is entered.
  if (p.device == 0) p.device = BulkDir::device(fd);
  if (!items) {
    p.whole = false;
    p.bounded = p.bounded || over;
    return;
  }
  proveItems(fd, *items, kind, depth, p, named);
}

void proveItems(int fd, const std::vector<Item>& items, Kind kind, int depth, Proof& p, bool named) {
  // A folder's names are paid for before any of them is looked at.
  if (!p.pay(items.size())) return;
  if (isMailStore(items)) {
    p.whole = false;
    p.conversation = true;
    return;
  }
  if (kind != Kind::log && holdsDownloadState(items)) p.whole = false;
  for (const Item& e : items) {
    if (!p.whole && (kind != Kind::log || p.conversation || p.wholeOnly)) return;
    ++p.seen;
    p.count(e);
    if (e.type == BulkDir::kRegular) {
      // Whether a part's files are named by their hash is asked of a part alone.
      if (p.du) {
        ++p.regular;
        if (isHashName(e.name)) ++p.hashed;
      }
      // A listing that measured already gives the size; else one statx each, while few.
      if (p.sized && p.du) {
        if (++p.files > ProvedSizes::kSizedFiles) p.sized = false;
        p.bytes += e.allocated;
      } else if (p.sized) {
        p.measure(fd, e.name);
      }
    }
    const std::string n = lower(e.name);
    const bool folder = e.type == BulkDir::kDirectory;
    if (kind == Kind::log && isConversationName(n, folder)) {
      p.conversation = true;
      p.whole = false;
      continue;
    }
    // A message kept by number, as IMAP caches and MH folders do.
    if (kind != Kind::log && e.type == BulkDir::kRegular && isNumbered(n) && ++p.reads <= kProofReads &&
        LogContent::read(fd, e.name) == LogContent::Reads::conversation) {
      p.whole = false;
      p.conversation = true;
      return;
    }
    // What an app keeps in its cache: a database, settings, a profile, saves.
    if (p.appState && kind == Kind::cache && isAppState(fd, e, n, depth)) {
      p.whole = false;
      continue;
    }
    if (named && e.type != BulkDir::kDirectory) {
      if (isWork(n, p.docs) || isPartial(n, false) || isPersonal(n, false)) p.whole = false;
      continue;
    }
    if (e.type == BulkDir::kRegular) {
      if (isKept(n, false) || isWork(n, p.docs) || (kind == Kind::temporary && p.docs.isDocument(n)) ||
          isPartial(n, false)) {
        p.whole = false;
      } else if (kind == Kind::log) {
        // Every file of a logs folder is read: its name may say anything.
        if (++p.reads > kProofReads) {
          p.whole = false;
          continue;
        }
        const LogVerdict v = judgeLog(fd, e.name, p.program);
        if (depth == 1) p.top[e.name] = v;
        switch (v) {
          case LogVerdict::take:
            p.diagnostics = true;
            break;
          case LogVerdict::list:
            p.diagnostics = true;
            p.unproved = true;
            break;
          case LogVerdict::conversation:
            p.conversation = true;
            p.whole = false;
            break;
          case LogVerdict::no:
            p.whole = false;
            break;
        }
      }
      continue;
    }
    if (!folder || e.mountPoint || depth >= kProofDepth || (!named && isKept(n, true)) || isPersonal(n, true) ||
        isReopenable(n) || isPartial(n, true)) {
      p.whole = false;
      continue;
    }
    if (!p.pay(1)) return;
    Dir sub(BulkDir::open(e.name.c_str(), fd, true));
    if (!sub.ok()) {
      p.whole = false;
      continue;
    }
    prove(sub.fd(), kind, depth + 1, p, named);
    if (p.bounded) return;
  }
}

// Notes the size of `path` that a whole proof `p` learnt.
void noteSize(const std::string& path, const Proof& p) {
  ProvedSizes* sizes = ProvedSizes::current();
  if (sizes && p.whole && p.sized) sizes->note(trimmed(path), {p.bytes, int64_t(p.seen)});
}

// ---- the parts of a cache that cannot be taken whole ----

// The rows of a folder that cannot be taken whole: its parts, the
// kMostParts largest of them, the rest summed into one row that is never
// ticked, and the part a walk stopped at, past its bound, which is never
// among the rest. Memory stays bounded however many parts are offered, but
// for the paths of the rest when they are asked for (what that row moves).
class Rows {
 public:
  explicit Rows(std::string folder, std::vector<std::string>* rest = nullptr)
      : folder_(std::move(folder)), restPaths_(rest) {}
  const std::string& folder() const { return folder_; }

  void add(Part part) {
    heap_.push_back(std::move(part));
    std::push_heap(heap_.begin(), heap_.end(), smaller);
    if (heap_.size() <= kMostParts) return;
    std::pop_heap(heap_.begin(), heap_.end(), smaller);
    restBytes_ += std::max<int64_t>(0, heap_.back().bytes);
    ++rest_;
    if (restPaths_) restPaths_->push_back(std::move(heap_.back().path));
    heap_.pop_back();
  }

  // The part a walk stopped at, past its bound: listed, never ticked, never among the rest.
  void stop(Part part) {
    part.proved = false;
    stopped_ = std::move(part);
  }
  bool stopped() const { return stopped_.has_value(); }

  // The parts, largest first (equal ones by path), the one a walk stopped at, then the rest's row.
  std::vector<Part> take() {
    std::vector<Part> out = std::move(heap_);
    std::sort(out.begin(), out.end(), smaller);
    if (stopped_) out.push_back(std::move(*stopped_));
    if (rest_ > 0) out.push_back({.path = folder_, .proved = false, .bytes = restBytes_, .more = rest_});
    return out;
  }

 private:
  // A min-heap by size: the smallest part kept is on top, the first to give way.
  static bool smaller(const Part& a, const Part& b) { return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path; }
  std::string folder_;
  std::vector<std::string>* restPaths_;
  std::vector<Part> heap_;
  std::optional<Part> stopped_;
  int64_t restBytes_ = 0;
  size_t rest_ = 0;
};

// One look for the parts of a folder and the folders in it that hold what stays.
struct PartsWalk {
  explicit PartsWalk(std::string folder, std::vector<std::string>* rest = nullptr) : rows(std::move(folder), rest) {}
  PartsWalk(const PartsWalk&) = delete;
  PartsWalk& operator=(const PartsWalk&) = delete;
  ~PartsWalk() { SharedWork::reach(work); }
  Rows rows;
  bool appState = false;     // an app's cache, which may keep its state in it
  bool provedPlace = false;  // a tool's documented cache: every part of it is cache
  bool named = true;         // a named place's cache (kept names are a cache's own), else a kind rule's folder
  Kind kind = Kind::cache;
  std::function<bool(const std::string&)> skip;  // paths no part may be, nor hold
  bool mail = false;                             // the folder keeps mail by number: none of it is cache
  bool whole = true;                             // nothing in it stays, at every depth: the folder may be taken whole
  int64_t total = 0;                             // bytes of every part added
  size_t work = SharedWork::spent();             // of the walk and its proofs, against kProofWork
  size_t entries = 0;                            // met at every depth, as measuring the tree counts them
  int64_t fileBytes = 0;  // of the regular files met at every depth, a name each, as measuring the tree counts them
  size_t reads = 0;
  Documents::Database docs = Documents::Database::current();

  // Stops the walk at `path` (`bytes` learnt of it so far), past the bound:
  // listed as it is, unproved, and not looked through further.
  void stop(const std::string& path, int64_t bytes) {
    whole = false;
    rows.stop({.path = path, .bytes = bytes});
  }
};

// Adds to `w` the parts of the open folder `fd` at `path`, `depth` levels
// below the folder `w` looks through: its files that are no document,
// download in progress, mail, save or app state, each measured, and its
// folders that prove whole, measured on the way; the folders that hold what
// stays are looked through the same way, down to kPartsDepth. Where the work
// passes kProofWork, the walk stops: the folder it passed in is listed as
// it is, unproved (`own`: that folder's own blocks, -1 when not known yet).
void partsIn(int fd, const std::string& path, int depth, PartsWalk& w, int64_t own = -1) {
  // What lies in a folder named as what caches are made of is cache too.
  const bool inherited = w.provedPlace || isCacheKindName(lower(path.substr(path.rfind('/') + 1)));
  // The names first, paid for before any of them is looked at: a folder of
  // too many costs only their reading.
  std::vector<Item> names;
  bool past = false;
  const bool read = namesOf(fd, kProofWork - std::min(w.work, kProofWork), names, past);
  if (past) return w.stop(path, own >= 0 ? own : BulkDir::allocated(fd).value_or(0));
  // A folder that cannot be read to its end is not whole; what was read of it is looked at.
  if (!read) w.whole = false;
  w.work += names.size();
  w.entries += names.size();
  // One look through the names: the files measured, the folders kept to be
  // proved after, and the files that a resuming tool's control file stands
  // beside (downloads in progress, whatever their order in the listing).
  struct File {
    std::string name;
    int64_t bytes;
    bool proved;
  };
  std::vector<File> files;
  std::vector<Item> folders;
  std::vector<std::string> filling;
  int mailParts = 0;
  const uint64_t dev = BulkDir::device(fd);
  for (const Item& listed : names) {
    if (w.mail) return;
    BulkDir::Entry e;
    e.name = listed.name;  // the string's own NUL follows it
    e.type = listed.type;
    const std::string& name = listed.name;
    const std::string n = lower(name);
    if (e.type == BulkDir::kDirectory) {
      if (n == "cur" || n == "new" || n == "tmp") w.mail = ++mailParts == 3;
      if (BulkDir::stat(fd, e, BulkDir::kMountFlag | BulkDir::kFolderSizes, dev) && !e.mountPoint) {
        folders.push_back({name, e.type, false, e.allocated, e.links, e.inode, e.device});
      } else {
        w.whole = false;  // a mount point, or gone meanwhile
      }
      continue;
    }
    // Links and devices are no part of it, though a named place's cache may hold them.
    if (e.type != BulkDir::kRegular) {
      w.whole = w.whole && w.named;
      continue;
    }
    for (std::string_view end : kControlEndings)
      if (n.size() > end.size() && n.ends_with(end)) filling.emplace_back(name.substr(0, name.size() - end.size()));
    // A message kept by number makes the folder mail, none of it a cache's.
    if (isNumbered(n) && ++w.reads <= kProofReads && LogContent::read(fd, name) == LogContent::Reads::conversation) {
      w.mail = true;
      return;
    }
    const Item item{name, e.type, false, 0, 1, 0, 0};
    if (isWork(n, w.docs) || isPartial(n, false) || isPersonal(n, false) || (!w.named && isKept(n, false)) ||
        std::any_of(kControlEndings.begin(), kControlEndings.end(),
                    [&](std::string_view c) { return n.ends_with(c); }) ||
        (w.appState && isAppState(fd, item, n, depth)) || (w.skip && w.skip(join(path, name)))) {
      w.whole = false;
      continue;
    }
    if (!BulkDir::stat(fd, e, BulkDir::kFileSizes, dev)) continue;  // gone meanwhile
    files.push_back({name, e.allocated, inherited || isHashName(n) || isCacheByName(n, false)});
  }
  if (w.mail) return;
  names.clear();
  names.shrink_to_fit();
  std::sort(filling.begin(), filling.end());
  for (File& f : files) {
    if (std::binary_search(filling.begin(), filling.end(), f.name)) {
      w.whole = false;
      continue;
    }
    w.total += f.bytes;
    w.fileBytes += f.bytes;
    w.rows.add({.path = join(path, f.name), .proved = f.proved, .bytes = f.bytes, .folder = false});
  }
  std::sort(folders.begin(), folders.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  for (const Item& f : folders) {
    const std::string n = lower(f.name);
    const std::string child = join(path, f.name);
    // A folder that stays by its name ("saves", an account's) is no part of the cache, whatever it holds.
    if (isPersonal(n, true) || isReopenable(n) || isPartial(n, true) || (!w.named && isKept(n, true)) ||
        (w.appState && isAppState(fd, f, n, depth)) || (w.skip && w.skip(child))) {
      w.whole = false;
      continue;
    }
    if (++w.work > kProofWork) return w.stop(child, f.allocated);
    Dir part(BulkDir::open(f.name.c_str(), fd, true));
    if (!part.ok()) {
      w.whole = false;
      continue;
    }
    Proof p;
    p.appState = w.appState;
    p.du = true;
    p.work = w.work;
    p.device = dev;
    prove(part.fd(), w.kind, 1, p, w.named);
    w.work = p.work;
    w.entries += p.seen;
    w.fileBytes += p.fileBytes;
    if (p.bounded) return w.stop(child, f.allocated + p.duBytes);
    if (p.whole) {
      noteSize(child, p);
      w.total += f.allocated + p.duBytes;
      const bool hashed = p.regular > 0 && p.hashed == p.regular;
      w.rows.add(
          {.path = child, .proved = inherited || hashed || isCacheByName(n, true), .bytes = f.allocated + p.duBytes});
      continue;
    }
    w.whole = false;
    if (!p.conversation && depth < kPartsDepth) {
      BulkDir::rewind(part.fd());
      partsIn(part.fd(), child, depth + 1, w, f.allocated);
      if (w.mail || w.rows.stopped()) return;
    }
  }
}

// The allocated bytes of the regular file `name` in the open folder `fd`; -1 when it is gone.
int64_t allocatedOf(int fd, const std::string& name) {
  BulkDir::Entry e;
  e.name = name;  // the string's own NUL follows it
  e.type = BulkDir::kRegular;
  return BulkDir::stat(fd, e, BulkDir::kFileSizes, 0) ? e.allocated : -1;
}

// Adds to `rows` the logs lying loose among `items` of the folder `path`
// (open as `fd`), each with its allocated size: the files with a log's own
// name forms, and any file a proof of the folder read already (`verdicts`,
// by name), that read as a program's diagnostics (proved) or only look like
// them (not proved). Settings, documents, downloads in progress, Vantoro's
// own files and what `skip` names (listed by another row) are passed over.
// False when one of them reads as a conversation or a person's writing: then
// none of them is listed, and `rows` is to be dropped.
bool looseLogs(int fd, const std::string& path, const std::vector<Item>& items, std::string_view program,
               const Documents::Database& docs, const std::map<std::string, LogVerdict>* verdicts,
               const std::function<bool(const std::string&)>& skip, Rows& rows) {
  for (const Item& e : items) {
    if (e.type != BulkDir::kRegular) continue;
    const std::string n = lower(e.name);
    const std::string child = join(path, e.name);
    if (isKept(n, false) || isWork(n, docs) || isPartial(n, false) || Paths::isOwnFolderName(e.name) ||
        (skip && skip(child)))
      continue;
    // A file a proof read already was read whatever its name.
    const auto known = verdicts ? verdicts->find(e.name) : std::map<std::string, LogVerdict>::const_iterator{};
    const bool read = verdicts && known != verdicts->end();
    if (!read && !isLogCandidate(n)) continue;
    const LogVerdict v = read ? known->second : judgeLog(fd, e.name, program);
    if (v == LogVerdict::conversation) return false;
    if (v != LogVerdict::take && v != LogVerdict::list) continue;
    const int64_t bytes = allocatedOf(fd, e.name);
    if (bytes < 0) continue;  // gone meanwhile
    rows.add({.path = child, .proved = v == LogVerdict::take, .bytes = bytes, .folder = false});
  }
  return true;
}

// The keys an app folder may be named by for each installed desktop entry
// that says it is a chat, mail or call program: its identifier and the
// identifier's last part, its name (also without blanks), its window class
// and its program's name, all lower case.
std::set<std::string> conversationApps(const Places::Roots& r) {
  std::set<std::string> out;
  size_t read = 0;
  for (const std::string& folder : Applications::applicationFolders(r)) {
    Dir dir(BulkDir::open(folder.c_str()));
    if (!dir.ok()) continue;
    for (const Item& e : entries(dir.fd())) {
      if (e.type != BulkDir::kRegular || !e.name.ends_with(".desktop") || ++read > 5000) continue;
      auto file = DesktopEntry::read(join(folder, e.name));
      if (!file) continue;
      const auto categories = file->list("Categories").value_or(std::vector<std::string>{});
      const bool talks = std::any_of(categories.begin(), categories.end(),
                                     [](const std::string& c) { return among(kConversationCategories, c); });
      if (!talks) continue;
      const std::string id = lower(e.name.substr(0, e.name.size() - 8));
      out.insert(id);
      if (size_t dot = id.rfind('.'); dot != std::string::npos) out.insert(id.substr(dot + 1));
      if (auto name = file->string("Name")) {
        const std::string n = lower(*name);
        out.insert(n);
        std::string joined;
        for (char c : n)
          if (c != ' ') joined += c;
        out.insert(joined);
      }
      if (auto wm = file->string("StartupWMClass")) out.insert(lower(*wm));
      if (auto exec = file->string("Exec")) {
        if (auto cmd = DesktopEntry::execCommand(*exec)) {
          const std::string& p = cmd->program;
          out.insert(lower(p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1)));
        }
      }
    }
  }
  out.erase("");
  return out;
}

// Whether `keys` (of conversationApps()) name the app whose folder is
// `appFolder`: by the folder's name or its last part ("org.example.Chat").
bool talks(const std::set<std::string>& keys, const std::string& appFolder) {
  const std::string key = lower(appName(appFolder));
  const size_t dot = key.rfind('.');
  return keys.contains(key) || (dot != std::string::npos && keys.contains(key.substr(dot + 1)));
}

// Whether a folder named `appFolder` is walked as an app's folder: no secret
// or mail store, no store a tool manages, no XDG root, not Vantoro's own, nothing kept.
bool isAppFolder(const std::string& appFolder) {
  return !among(kClosedApps, lower(appName(appFolder))) && !Paths::isOwnFolderName(appFolder) &&
         !Paths::isOwnFolderName(appName(appFolder)) && !isKept(appFolder, true);
}

// Whether `path`, a dot folder of the home, is or holds a folder that find()
// walks by its own rule (the XDG folders, the sandboxes' and snaps' folders),
// or lies in one: no app's folder.
bool isAppsRoot(const Places::Roots& r, const std::string& path) {
  const std::array roots{trimmed(r.cacheHome), trimmed(r.configHome), trimmed(r.dataHome),
                         trimmed(r.stateHome), join(r.home, ".var"),  join(r.home, "snap")};
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    return root == path || root.starts_with(path + "/") || path.starts_with(root + "/");
  });
}

// The app folder that find() walks `path` in: its path and the name its
// app goes by (the folder's, the sandbox's identifier, the snap's name).
// Nothing for a path in none.
struct AppFolder {
  std::string path;
  std::string name;
};
std::optional<AppFolder> appFolderOf(const Places::Roots& r, const std::string& path) {
  // The first component of `path` below `root`, if it lies below it.
  auto below = [&](const std::string& root) -> std::optional<std::string> {
    const std::string b = trimmed(root);
    if (b.empty() || !path.starts_with(b + "/")) return std::nullopt;
    const size_t start = b.size() + 1;
    return path.substr(start, path.find('/', start) - start);
  };
  auto app = [](const std::string& folder, const std::string& name) -> std::optional<AppFolder> {
    if (!isAppFolder(name)) return std::nullopt;
    return AppFolder{folder, name};
  };
  for (const std::string* root : {&r.configHome, &r.dataHome, &r.stateHome})
    if (auto name = below(*root)) return app(join(trimmed(*root), *name), *name);
  const std::string sandboxes = join(r.home, ".var/app");
  if (auto id = below(sandboxes)) {
    const std::string folder = join(sandboxes, *id);
    const auto part = below(folder);
    if (part != "config" && part != "data") return std::nullopt;
    return app(join(folder, *part), *id);
  }
  const std::string snaps = join(r.home, "snap");
  if (auto snap = below(snaps)) {
    const std::string folder = join(snaps, *snap);
    const auto part = below(folder);
    if (!part || *part == "." || *part == "..") return std::nullopt;
    return app(join(folder, *part), *snap);
  }
  const auto dot = below(r.home);
  if (!dot || dot->size() < 2 || (*dot)[0] != '.' || isAppsRoot(r, join(r.home, *dot))) return std::nullopt;
  return app(join(r.home, *dot), *dot);
}

// Whether a folder named for caches, crash reports or temporary files lies
// on the way from the app folder `app` down to `path`, `path` included: what
// the kind rules list there is a cache's or such a folder's, never a folder's
// loose logs.
bool inFolderOfKind(const std::string& app, const std::string& path) {
  size_t start = app.size() + 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const auto kind = folderKind(std::string_view(path).substr(start, end - start));
    if (kind && *kind != Kind::log) return true;
    start = end + 1;
  }
  return false;
}

// Opens `rest` below the open folder `at` one component at a time, no
// component a link and none "..". -1 when it cannot.
int openDown(int at, std::string_view rest) {
  int fd = -1;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    const int next = part == ".." ? -1 : BulkDir::open(part.c_str(), fd >= 0 ? fd : at, true);
    if (fd >= 0) BulkDir::close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd >= 0 ? fd : BulkDir::open(".", at, true);
}

// Opens `path` without following a link at any step below the folder it
// lies in that the user named: the home (open as `homeFd`), or an XDG folder
// set outside it, which is opened as given, as the home is. -1 when it
// cannot, or when `path` lies in neither.
int openBelow(const Places::Roots& r, int homeFd, const std::string& path) {
  const std::string h = trimmed(r.home);
  if (homeFd >= 0 && (path == h || path.starts_with(h + "/")))
    return openDown(homeFd, std::string_view(path).substr(h.size()));
  // The longest XDG folder outside the home that holds `path`.
  std::string base;
  for (const std::string* root : {&r.cacheHome, &r.configHome, &r.dataHome, &r.stateHome}) {
    const std::string b = trimmed(*root);
    if (b.size() < 2 || b.front() != '/' || b == h || b.starts_with(h + "/")) continue;
    if ((path == b || path.starts_with(b + "/")) && b.size() > base.size()) base = b;
  }
  if (base.empty()) return -1;
  Dir from(BulkDir::open(base.c_str()));
  return from.ok() ? openDown(from.fd(), std::string_view(path).substr(base.size())) : -1;
}

class Walker {
 public:
  Walker(const std::vector<std::string>& claimed, const std::vector<std::string>& listedLogs, const Places::Roots& r)
      : roots_(r) {
    for (const std::string& c : claimed) claimed_.insert(trimmed(c));
    for (const std::string& l : listedLogs) listedLogs_.insert(trimmed(l));
  }

  // One app folder: `name` in the open folder `parent`, at `path`; never through a link.
  void app(int parent, const std::string& name, const std::string& path, const std::string& appFolder,
           const std::string& display) {
    if (!isAppFolder(appFolder) || claimedOrInside(path)) return;
    Dir dir(BulkDir::open(name.c_str(), parent, true));
    if (!dir.ok()) return;
    app_ = appName(appFolder);
    display_ = display;
    root_ = trimmed(path);
    appFolder_ = appFolder;
    talker_.reset();
    device_ = BulkDir::device(dir.fd());
    walk(dir.fd(), root_, 1);
  }

  // A log or crash report lying directly in an XDG folder, beside the apps' folders.
  // `fd`: the open XDG folder.
  void loose(int fd, const std::string& path, const std::string& name) {
    const std::string n = lower(name);
    if (claimedOrInside(path) || isKept(n, false) || isWork(n, docs_) || isPartial(n, false)) return;
    const auto kind = fileKind(n);
    const LogVerdict v = kind == Kind::log ? judgeLog(fd, name, {}) : LogVerdict::no;
    if (kind == Kind::crash || v == LogVerdict::take || v == LogVerdict::list)
      out_.push_back({*kind, {}, name, path, false, v != LogVerdict::list, allocatedOf(fd, name)});
  }

  // A program's record lying in the home, by its head.
  void record(int fd, const std::string& path, const std::string& name) {
    if (!claimedOrInside(path) && isProgramRecordAt(fd, name))
      out_.push_back({Kind::crash, {}, name, path, false, true, allocatedOf(fd, name)});
  }

  std::vector<Found> take() { return std::move(out_); }

 private:
  bool claimedOrInside(const std::string& path) const {
    auto it = claimed_.upper_bound(path);
    if (it != claimed_.begin()) {
      const std::string& c = *std::prev(it);
      if (c == path || (path.starts_with(c) && path[c.size()] == '/')) return true;
    }
    return false;
  }
  bool holdsClaimed(const std::string& path) const {
    auto it = claimed_.lower_bound(path + "/");
    return it != claimed_.end() && it->starts_with(path + "/");
  }

  // "Code · logs": the app, then the path below its app folder.
  std::string label(const std::string& path) const {
    return path.size() > root_.size() ? display_ + " · " + path.substr(root_.size() + 1) : display_;
  }

  void emit(Kind kind, const std::string& path, bool folder, bool proved, int64_t bytes = -1) {
    out_.push_back({kind, app_, label(path), path, folder, proved, bytes});
  }

  // The logs lying loose among `items` of the folder `path` (open as `fd`),
  // each read (looseLogs()): none when one of them is a conversation, none
  // when another row lists them; the kMostParts largest, then one row for
  // the rest. A chat program's (by its desktop entry) are listed unticked,
  // for the user to judge. `verdicts`: what a proof read already, by name.
  void logsAmong(int fd, const std::string& path, const std::vector<Item>& items,
                 const std::map<std::string, LogVerdict>* verdicts = nullptr) {
    if (listedLogs_.contains(path)) return;
    Rows rows(path);
    if (!looseLogs(
            fd, path, items, app_, docs_, verdicts, [this](const std::string& c) { return claimedOrInside(c); }, rows))
      return;
    for (Part& part : rows.take()) {
      if (part.more > 0) {
        out_.push_back({Kind::log, app_, label(part.path), part.path, true, false, part.bytes, part.more});
        continue;
      }
      out_.push_back({Kind::log, app_, label(part.path), part.path, false, part.proved && !talker(), part.bytes});
    }
  }

  // The entries of `path` (open as `fd`), `depth` levels below the app folder.
  void walk(int fd, const std::string& path, int depth) {
    const std::vector<Item> items = entries(fd, device_);
    if (isPrefix(items)) return prefix(fd, path);
    if (isMailStore(items)) return;
    logsAmong(fd, path, items);
    for (const Item& e : items) {
      const std::string child = join(path, e.name);
      const bool folder = e.type == BulkDir::kDirectory;
      if (isKept(e.name, folder) || Paths::isOwnFolderName(e.name) || claimedOrInside(child)) continue;
      if (e.type == BulkDir::kRegular) {
        const std::string n = lower(e.name);
        if (fileKind(e.name) == Kind::crash || (isCoreName(n) && isProgramRecordAt(fd, e.name)))
          emit(Kind::crash, child, false, true, allocatedOf(fd, e.name));
        continue;
      }
      if (!isFolder(e)) continue;  // links are never followed out of an app folder
      if (auto kind = folderKind(e.name)) {
        if (!holdsClaimed(child)) folderOfKind(fd, e.name, child, *kind);
        continue;
      }
      if (lower(e.name) == "compatdata") {
        compatdata(fd, e.name, child);
        continue;
      }
      if (depth >= kDepth) continue;
      Dir sub(BulkDir::open(e.name.c_str(), fd, true));
      if (sub.ok()) walk(sub.fd(), child, depth + 1);
    }
  }

  // Whether a logs folder that is not whole would list anything (logsAmong()
  // or a logs folder in it) were it free of conversations: a file directly in
  // it that reads as a program's diagnostics, or a folder of the kind. Reads
  // the heads `verdicts` has not yet, as many as a proof would; past that, true.
  bool mayListLogs(int fd, const std::string& path, const std::vector<Item>& items,
                   const std::map<std::string, LogVerdict>& verdicts) {
    size_t reads = 0;
    for (const Item& e : items) {
      const std::string child = join(path, e.name);
      const std::string n = lower(e.name);
      const bool folder = e.type == BulkDir::kDirectory;
      if (isKept(n, folder) || isPartial(n, folder) || claimedOrInside(child)) continue;
      if (isFolder(e) && !isReopenable(n) && folderKind(n) == Kind::log && !holdsClaimed(child)) return true;
      if (e.type != BulkDir::kRegular || isWork(n, docs_) || Paths::isOwnFolderName(e.name)) continue;
      const auto known = verdicts.find(e.name);
      if (known == verdicts.end() && ++reads > kProofReads) return true;
      const LogVerdict v = known != verdicts.end() ? known->second : judgeLog(fd, e.name, app_);
      if (v == LogVerdict::take || v == LogVerdict::list) return true;
    }
    return false;
  }

  // A folder whose name gives it `kind`: taken whole when everything in it
  // proves to be of the kind; else what in it is of the kind, each judged
  // the same way. A logs folder holds logs when every file reads as one and
  // one reads as diagnostics; one holding a conversation gives nothing.
  // Everything in a cache is of its kind, so one that keeps a save or a
  // document gives its other files and the folders in it that prove, down
  // to `depth` levels below the first; one that holds an app's data
  // (a database, settings, an environment) is that data's folder, and gives
  // only the caches named in it.
  void folderOfKind(int parent, const std::string& name, const std::string& path, Kind kind, int depth = 0) {
    Dir dir(BulkDir::open(name.c_str(), parent, true));
    if (!dir.ok()) return;
    // A folder past the bound of the proof is listed as it is, never ticked;
    // a logs folder then gives nothing, as a conversation may lie where the
    // look stopped.
    auto bounded = [&] {
      if (kind != Kind::log) emit(kind, path, true, false, BulkDir::allocated(dir.fd()).value_or(0));
    };
    // A folder's entries can be read once: the proof and what is given instead share them.
    bool over = false;
    auto items = readAll(dir.fd(), kProofWork - std::min(SharedWork::spent(), kProofWork), true, device_, &over);
    if (!items) return over ? bounded() : void();
    std::sort(items->begin(), items->end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    Proof p;
    p.program = app_;
    p.appState = kind == Kind::cache;
    p.device = device_;
    p.du = true;  // the listing read every size already
    // A logs folder that is not whole lists only its own logs and the logs
    // folders in it, and nothing when it holds a conversation anywhere: all
    // of it is read for that only when something could be listed.
    p.wholeOnly = kind == Kind::log;
    proveItems(dir.fd(), *items, kind, 1, p, false);
    if (p.bounded) return bounded();
    if (p.wholeOnly && !p.whole && !p.conversation) {
      if (!mayListLogs(dir.fd(), path, *items, p.top)) return;
      SharedWork::reach(p.work);
      p = Proof{};
      p.program = app_;
      p.device = device_;
      p.du = true;
      proveItems(dir.fd(), *items, kind, 1, p, false);
    }
    if (p.bounded) return bounded();
    if (p.conversation) return;
    if (p.whole && !(kind == Kind::log && talker()) && (kind != Kind::log || p.diagnostics)) {
      noteSize(path, p);
      // A logs folder is ticked only when every log in it proves a program's.
      return emit(kind, path, true, !p.unproved, p.duBytes + BulkDir::allocated(dir.fd()).value_or(0));
    }
    if (kind == Kind::log) logsAmong(dir.fd(), path, *items, &p.top);
    const bool parts = kind == Kind::cache && std::none_of(items->begin(), items->end(), [](const Item& e) {
                         const bool folder = e.type == BulkDir::kDirectory;
                         return isKept(e.name, folder) && !isPersonal(lower(e.name), folder);
                       });
    if (parts) {
      // The rest of a cache that keeps a save, a document or the app's state is still cache, bounded.
      PartsWalk w(path);
      w.appState = true;
      w.named = false;
      w.kind = kind;
      w.skip = [this](const std::string& c) { return claimedOrInside(c) || holdsClaimed(c); };
      BulkDir::rewind(dir.fd());
      partsIn(dir.fd(), path, 1, w);
      if (w.mail) return;
      for (const Part& part : w.rows.take())
        out_.push_back({kind, app_, label(part.path), part.path, part.folder, part.proved, part.bytes, part.more});
      return;
    }
    for (const Item& e : *items) {
      const std::string child = join(path, e.name);
      const std::string n = lower(e.name);
      const bool folder = e.type == BulkDir::kDirectory;
      if (isKept(n, folder) || (folder ? isReopenable(n) : isWork(n, docs_)) || isPartial(n, folder) ||
          claimedOrInside(child))
        continue;
      if (e.type == BulkDir::kRegular && kind != Kind::log && fileKind(n) == kind)
        emit(kind, child, false, true, allocatedOf(dir.fd(), e.name));
      if (isFolder(e) && folderKind(n) == kind && !holdsClaimed(child)) folderOfKind(dir.fd(), e.name, child, kind);
    }
  }

  // Wine's layout: drive_c beside the registry files.
  static bool isPrefix(const std::vector<Item>& items) {
    bool drive = false, registry = false;
    for (const Item& e : items) {
      drive = drive || (e.name == "drive_c" && e.type == BulkDir::kDirectory);
      registry = registry || ((e.name == "system.reg" || e.name == "user.reg") && e.type == BulkDir::kRegular);
    }
    return drive && registry;
  }

  // A Windows-compatibility prefix gives its temporary folders only: the
  // system's (drive_c/windows/temp) and each user's (Temp, AppData/Local/Temp,
  // and "Local Settings/Temp" of older prefixes).
  void prefix(int fd, const std::string& path) {
    Dir drive(BulkDir::open("drive_c", fd, true));
    if (!drive.ok()) return;
    const std::string c = join(path, "drive_c");
    tempsIn(drive.fd(), c, {"windows"});
    Dir users(BulkDir::open("users", drive.fd(), true));
    if (!users.ok()) return;
    for (const Item& u : entries(users.fd())) {
      if (!isFolder(u) || isKept(u.name, true)) continue;
      Dir user(BulkDir::open(u.name.c_str(), users.fd(), true));
      if (!user.ok()) continue;
      const std::string home = join(join(c, "users"), u.name);
      tempsIn(user.fd(), home, {});
      tempsIn(user.fd(), home, {"AppData", "Local"});
      tempsIn(user.fd(), home, {"Local Settings"});
    }
  }

  // The temporary folder ("temp", case aside) in the folder `below` leads to from `fd`.
  void tempsIn(int fd, const std::string& path, const std::vector<const char*>& below) {
    std::vector<std::unique_ptr<Dir>> chain;
    int at = fd;
    std::string where = path;
    for (const char* step : below) {
      chain.push_back(std::make_unique<Dir>(BulkDir::open(step, at, true)));
      if (!chain.back()->ok()) return;
      at = chain.back()->fd();
      where = join(where, step);
    }
    for (const Item& e : entries(at)) {
      const std::string child = join(where, e.name);
      if (isFolder(e) && lower(e.name) == "temp" && !claimedOrInside(child) && !holdsClaimed(child))
        folderOfKind(at, e.name, child, Kind::temporary);
    }
  }

  // Proton's prefixes: compatdata/<app id>/pfx.
  void compatdata(int parent, const std::string& name, const std::string& path) {
    Dir dir(BulkDir::open(name.c_str(), parent, true));
    if (!dir.ok()) return;
    for (const Item& id : entries(dir.fd())) {
      if (!isFolder(id) || isKept(id.name, true)) continue;
      Dir game(BulkDir::open(id.name.c_str(), dir.fd(), true));
      if (!game.ok()) continue;
      Dir pfx(BulkDir::open("pfx", game.fd(), true));
      if (pfx.ok() && isPrefix(entries(pfx.fd()))) prefix(pfx.fd(), join(join(path, id.name), "pfx"));
    }
  }

  // Whether the app's folder is named after a chat, mail or call program.
  // The desktop entries are read when the first log is judged: most homes'
  // app folders give none.
  bool talker() {
    if (!talker_) {
      if (!talkers_) talkers_ = conversationApps(roots_);
      talker_ = talks(*talkers_, appFolder_);
    }
    return *talker_;
  }

  const Places::Roots& roots_;
  std::set<std::string> claimed_;
  std::set<std::string> listedLogs_;              // folders whose loose logs another row lists
  std::optional<std::set<std::string>> talkers_;  // of conversationApps()
  Documents::Database docs_ = Documents::Database::current();
  std::vector<Found> out_;
  std::string app_, display_, root_;
  std::string appFolder_;  // the name of the app folder walked
  uint64_t device_ = 0;    // of the app folder walked: every folder entered below is on it
  std::optional<bool> talker_;
};

// The folders of an XDG root (or a sandbox's), each an app folder.
void appsIn(Walker& w, const Places::Roots& r, int homeFd, const std::string& root) {
  Dir dir(openBelow(r, homeFd, trimmed(root)));
  if (!dir.ok()) return;
  for (const Item& e : entries(dir.fd())) {
    const std::string path = join(root, e.name);
    if (isFolder(e)) w.app(dir.fd(), e.name, path, e.name, appName(e.name));
    if (e.type == BulkDir::kRegular) w.loose(dir.fd(), path, e.name);
  }
}

}  // namespace

std::optional<Kind> folderKind(std::string_view name) {
  const std::string n = lower(name);
  if (isKept(n, true)) return std::nullopt;
  if (auto kind = byRules(kFolderRules, n)) return kind;
  // Only caches are named with a version; "temp2" or "logs2" are names of their own.
  const std::string bare = unversioned(n);
  if (bare != n && !bare.empty() && byRules(kFolderRules, bare) == Kind::cache) return Kind::cache;
  return std::nullopt;
}

std::optional<Kind> fileKind(std::string_view name) {
  const std::string n = lower(name);
  if (isKept(n, false)) return std::nullopt;
  if (isRotatedLog(n)) return Kind::log;
  const auto kind = byRules(kFileRules, n);
  // A crash report by its ending alone needs a name before it; a hidden ".log" is read as any log.
  if (kind == Kind::crash &&
      std::any_of(kFileRules.begin(), kFileRules.end(), [&](const NameRule& r) { return n == r.name; }))
    return std::nullopt;
  return kind;
}

bool isKept(std::string_view name, bool folder) {
  const std::string n = lower(name);
  if (folder) return among(kKeptFolders, n) || endsWithAny(kKeptFolderEndings, n) || isPersonal(n, true);
  if (among(kKeptFiles, n) || endsWithAny(kKeptFileEndings, n) || isPersonal(n, false)) return true;
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view w) { return n.find(w) != std::string::npos; });
}

namespace {
thread_local HeldHome* heldHome = nullptr;

// `r`'s home open, to open what lies below it (never to list: a listing
// would leave a held home's descriptor at its end): the one held on this
// thread, else its own.
class HomeAt {
 public:
  explicit HomeAt(const Places::Roots& r)
      : held_(HeldHome::fdOf(r.home)), own_(held_ >= 0 ? -1 : BulkDir::open(r.home.c_str())) {}
  int fd() const { return held_ >= 0 ? held_ : own_.fd(); }

 private:
  int held_;
  Dir own_;
};
}  // namespace

HeldHome::HeldHome(const std::string& home) : home_(home), fd_(BulkDir::open(home.c_str())), previous_(heldHome) {
  heldHome = this;
}

HeldHome::~HeldHome() {
  heldHome = previous_;
  if (fd_ >= 0) BulkDir::close(fd_);
}

int HeldHome::fdOf(const std::string& home) { return heldHome && heldHome->home_ == home ? heldHome->fd_ : -1; }

std::optional<ProvedSizes::Size> ProvedSizes::find(const std::string& path) const {
  auto it = sizes_.find(trimmed(path));
  if (it == sizes_.end()) return std::nullopt;
  return it->second;
}

void ProvedSizes::note(const std::string& path, Size size) { sizes_[path] = size; }

size_t SharedWork::spent() { return current() ? current()->spent_ : 0; }

void SharedWork::reach(size_t work) {
  if (SharedWork* w = current()) w->spent_ = std::max(w->spent_, work);
}

std::optional<int64_t> wholeBytes(const Places::Roots& r, const std::string& folder, Keeper keeper) {
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(folder)));
  if (!dir.ok()) return std::nullopt;
  Proof p;
  p.appState = keeper == Keeper::app;
  p.du = true;  // the status each entry is read for gives its size too
  prove(dir.fd(), Kind::cache, 1, p, true);
  noteSize(folder, p);
  if (!p.whole) return std::nullopt;
  return p.duBytes + BulkDir::allocated(dir.fd()).value_or(0);
}

bool holdsWhatStays(const Places::Roots& r, const std::string& folder, Keeper keeper) {
  return !wholeBytes(r, folder, keeper);
}

std::vector<Part> provedParts(const Places::Roots& r, const std::string& folder, Keeper keeper,
                              std::vector<std::string>* rest) {
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(folder)));
  if (!dir.ok()) return {};
  PartsWalk w(trimmed(folder), rest);
  w.appState = keeper == Keeper::app;
  w.provedPlace = keeper == Keeper::tool;
  partsIn(dir.fd(), w.rows.folder(), 1, w);
  if (w.mail) {
    if (rest) rest->clear();
    return {};
  }
  return w.rows.take();
}

std::vector<Part> cacheParts(const Places::Roots& r, const std::string& folder, Keeper keeper, bool measured) {
  // One walk that proves, lists and measures: the folder whole, else its parts.
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(folder)));
  if (!dir.ok()) return {};
  PartsWalk w(trimmed(folder));
  w.appState = keeper == Keeper::app;
  w.provedPlace = keeper == Keeper::tool;
  partsIn(dir.fd(), w.rows.folder(), 1, w);
  if (w.mail) return {};
  if (!w.whole) return w.rows.take();
  if (ProvedSizes* sizes = ProvedSizes::current()) sizes->note(w.rows.folder(), {w.fileBytes, int64_t(w.entries)});
  return {Part{.path = folder, .bytes = measured ? w.total + BulkDir::allocated(dir.fd()).value_or(0) : -1}};
}

bool reachable(const Places::Roots& r, const std::string& path) {
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(path)));
  return dir.ok();
}

std::vector<Part> logsIn(const Places::Roots& r, const std::string& folder, std::string_view program,
                         const std::function<bool(const std::string&)>& keep, std::vector<std::string>* rest) {
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(folder)));
  if (!dir.ok()) return {};
  Rows rows(trimmed(folder), rest);
  auto other = [&](const std::string& path) { return keep && !keep(path); };
  if (!looseLogs(dir.fd(), rows.folder(), entries(dir.fd()), program, Documents::Database::current(), nullptr, other,
                 rows)) {
    if (rest) rest->clear();
    return {};
  }
  return rows.take();
}

std::optional<bool> provesLogs(const Places::Roots& r, const std::string& folder, int64_t* bytes) {
  const HomeAt from(r);
  Dir dir(openBelow(r, from.fd(), trimmed(folder)));
  if (!dir.ok()) return std::nullopt;
  Proof p;
  p.du = true;
  prove(dir.fd(), Kind::log, 1, p);
  if (!p.whole || p.conversation || !p.diagnostics) return std::nullopt;
  if (bytes) *bytes = p.duBytes + BulkDir::allocated(dir.fd()).value_or(0);
  return !p.unproved;
}

std::optional<std::vector<std::string>> restOf(const Places::Roots& r, const std::string& folder, Keeper keeper) {
  const std::string path = trimmed(folder);
  std::vector<std::string> rest;
  // In an app's folder, out of its caches: a folder that lists its loose logs, as find() lists them.
  const auto app = appFolderOf(r, path);
  if (app && !inFolderOfKind(app->path, path)) {
    const HomeAt from(r);
    Dir dir(openBelow(r, from.fd(), path));
    if (!dir.ok()) return rest;
    const std::vector<Item> items = entries(dir.fd());
    const Documents::Database docs = Documents::Database::current();
    Rows rows(path, &rest);
    bool listed = true;
    if (path != app->path && folderKind(path.substr(path.rfind('/') + 1)) == Kind::log) {
      // A logs folder, judged as find() judges it: taken whole, or its logs listed.
      Proof p;
      p.program = app->name;
      proveItems(dir.fd(), items, Kind::log, 1, p, false);
      if (p.bounded || p.conversation) return std::vector<std::string>{};
      if (p.whole && p.diagnostics && !talks(conversationApps(r), app->name)) return std::nullopt;
      listed = looseLogs(dir.fd(), path, items, app->name, docs, &p.top, nullptr, rows);
    } else {
      listed = looseLogs(dir.fd(), path, items, app->name, docs, nullptr, nullptr, rows);
    }
    if (!listed) rest.clear();
    return rest;
  }
  if (!holdsWhatStays(r, path, keeper)) return std::nullopt;
  provedParts(r, path, keeper, &rest);
  return rest;
}

std::vector<Found> find(const Places::Roots& r, const std::vector<std::string>& claimed,
                        const std::vector<std::string>& listedLogs) {
  std::vector<std::string> all = claimed;
  all.push_back(r.cacheHome);  // its folders are caches as a whole, listed by the named places
  Walker w(all, listedLogs, r);
  // Its own, not a held home: listing a folder moves its descriptor to the end.
  Dir home(BulkDir::open(r.home.c_str()));
  for (const std::string& root : {r.configHome, r.dataHome, r.stateHome}) appsIn(w, r, home.fd(), root);
  // Dot folders of the home, but not the roots walked above or below, nor a folder holding one.
  auto isRoot = [&](const std::string& path) { return isAppsRoot(r, path); };
  if (home.ok()) {
    for (const Item& e : entries(home.fd())) {
      const std::string path = join(r.home, e.name);
      // The home's own files are the user's, but for what a crashing program
      // left where it ran, proved by its head: a core dump, a JVM's error file.
      if (e.type == BulkDir::kRegular && (isCoreName(e.name) || isJvmErrorName(e.name)))
        w.record(home.fd(), path, e.name);
      if (e.name.size() < 2 || e.name[0] != '.') continue;
      // A program's hidden log beside its dot folder ("~/.daemon.log"), read as any loose log is.
      if (e.type == BulkDir::kRegular && fileKind(e.name) == Kind::log) w.loose(home.fd(), path, e.name);
      if (!isFolder(e) || isRoot(path)) continue;
      w.app(home.fd(), e.name, path, e.name, appName(e.name));
    }
  }
  // Flatpak apps' settings and data, Snap apps' homes.
  const std::string sandboxes = join(r.home, ".var/app");
  {
    Dir dir(openBelow(r, home.fd(), sandboxes));
    if (dir.ok()) {
      for (const Item& id : entries(dir.fd())) {
        if (!isFolder(id)) continue;
        Dir app(BulkDir::open(id.name.c_str(), dir.fd(), true));
        if (!app.ok()) continue;
        const std::string folder = join(sandboxes, id.name);
        for (const char* part : {"config", "data"}) w.app(app.fd(), part, join(folder, part), id.name, id.name);
      }
    }
  }
  const std::string snaps = join(r.home, "snap");
  {
    Dir dir(openBelow(r, home.fd(), snaps));
    if (dir.ok()) {
      for (const Item& snap : entries(dir.fd())) {
        if (!isFolder(snap)) continue;
        Dir at(BulkDir::open(snap.name.c_str(), dir.fd(), true));
        if (!at.ok()) continue;
        // "current" names the revision in use beside it: taken only as a plain
        // folder of this snap's, never through a further link.
        const std::string folder = join(snaps, snap.name);
        std::error_code ec;
        const std::string revision = std::filesystem::read_symlink(join(folder, "current"), ec).string();
        const bool sibling = !ec && !revision.empty() && revision.find('/') == std::string::npos && revision != "." &&
                             revision != ".." && revision != "common";
        const std::string display = snap.name + " (Snap)";
        if (sibling) w.app(at.fd(), revision, join(folder, revision), snap.name, display);
        w.app(at.fd(), "common", join(folder, "common"), snap.name, display);
      }
    }
  }
  return w.take();
}

bool inProgress(const std::string& name, const std::function<bool(const std::string&)>& present) {
  return std::any_of(kControlEndings.begin(), kControlEndings.end(), [&](std::string_view end) {
    // The file being filled, or the control file beside it.
    return present(name + std::string(end)) ||
           (name.size() > end.size() && name.ends_with(end) && present(name.substr(0, name.size() - end.size())));
  });
}

}  // namespace JunkKinds
