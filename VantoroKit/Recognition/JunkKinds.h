// Junk by kind: on Linux an app keeps its cache, logs, crash reports and
// temporary files wherever it likes, so beside the named places of Places a
// folder inside an app's own folders is junk of a kind when its name says so
// and what it holds agrees. This stands beside the caches, logs and
// diagnostic reports folders of ~/Library, which macOS apps share.
//
// The app folders: each folder of configHome, dataHome and stateHome, each
// dot folder of the home, ~/.var/app/<id>/{config,data} (a Flatpak app's
// settings and data) and ~/snap/<name>/{current,common} (a Snap app's home).
// Inside one, a folder or file up to five levels below it counts, and so
// does a log or crash report lying directly in one of those XDG folders
// (~/.local/share/app.log) and a hidden log directly in the home
// (~/.daemon.log); nothing outside them ever does (a "cache" folder in a project or an album named
// "Cache Valley" is the user's). Windows-compatibility prefixes (a folder
// holding drive_c and system.reg, also Proton's compatdata/<id>/pfx) give
// only their Windows temporary folders.
//
// Never junk, whatever a name says: secret stores, mail stores, a folder
// named after an account ("me@example.org", "imaps:me@example.org@host:993":
// a mail or chat program's messages or a cache of them), and stores
// that a tool manages (never entered); and isKept() entries, which are never
// taken, never entered and make a folder that holds them give only what is
// of its kind.
//
// A kind rule proves before it takes: a folder is taken whole only when
// every entry at every depth is of its kind (bounded in depth and in work,
// each folder opened and each entry read, as the helper's walks are: a
// folder past it is listed unticked, never taken; anything unreadable, a
// link, a mount point or another file type stops it). Kept by what they are, wherever they lie: conversations (the logs
// of an app whose installed desktop entry says it is a chat, mail or call program, and logs folders shaped per person
// or per room: of those only the program's own diagnostics are listed, unproved); documents an app would reopen
// (autosaves, recovery and backup copies, drawings, office files, projects); downloads in progress (every mark of the
// downloaders Debian ships: ".part", ".crdownload", ".wkdownload", ".!qB", ".incomplete", control files as ".aria2" and
// ".lftp-pget-status", and the folders that hold them). In a logs folder every file must read as a log and one must
// have a log's own name.
//
// Stateless; callable from any thread. Reads names and types, the first
// few KiB of a log candidate (LogContent) and a numbered file of a cache
// (a message?), and the installed desktop entries; no sizes; links are never
// followed from the home to an item (a snap's "current" only to a plain
// revision folder beside it), mount points never entered nor taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"

namespace JunkKinds {

enum class Kind { cache, log, crash, temporary };

// One row that a named place gives: a path proved junk (ticked) or listed
// for the user to judge, or the rest of a folder's parts summed into one.
struct Part {
  std::string path;
  bool proved = true;  // ticked; false: listed unticked, never safe junk
  int64_t bytes = -1;  // allocated bytes learnt on the way (as du counts them), else -1
  size_t more = 0;     // > 0: the row stands for this many further parts of the folder `path`, summed in `bytes`
  bool folder = true;  // false for a single file
  bool operator==(const Part&) const = default;
};

// The most parts a folder that cannot be taken whole lists; the rest are
// summed into one row (Part::more).
inline constexpr size_t kMostParts = 50;

// Who keeps a cache folder: an app, which may keep its state there (a
// database, settings, a profile, saves, progress), or a tool whose documented
// layout is all cache (a developer tool's, a browser's disk cache), every part
// of which is proved cache by its place.
enum class Keeper { app, tool };

// ---- names (case aside) ----

// The kind a folder's name gives it: caches ("cache", "Caches", ".cache",
// "cache2", any name ending in "cache" or "caches" such as "Code Cache",
// "GPUCache", "ShaderCache", "shadercache", "GLCache", "ComputeCache",
// "media_cache", also with a version after it ("media_cache_v3",
// "webcache2"), "CacheStorage", "ScriptCache", "CachedData",
// "CachedExtensionVSIXs", "thumbnails", "thumbs"), logs ("log", "logs"),
// crash reports ("Crash Reports", "crash-reports", "crashes", "Crashpad",
// "minidumps", ...) and temporary folders ("tmp", "temp", ".tmp"). Nothing
// for any other name.
std::optional<Kind> folderKind(std::string_view name);

// The kind a file's name gives it: logs ("*.log", "*.log.<n>", "*.log.gz",
// "*.log.<n>.gz", "*.log.old", "*.log.prev", "*errors.old", a hidden ".log")
// and crash reports ("*.dmp", "*.mdmp", "*.crash"). Nothing for any other
// name, never for a word that holds "log". Core dumps ("core",
// "core.<pid>") and a JVM's "hs_err_pid<pid>.log" are told by their heads
// (LogContent::isProgramRecord), in app folders and in the home itself.
std::optional<Kind> fileKind(std::string_view name);

// Whether an entry is never junk whatever holds it: settings and
// credentials ("config", "*.properties", names of logins, tokens, secrets,
// cookies, keys and keystores), databases ("*.db", "*.sqlite", leveldb and
// IndexedDB folders, a Chromium profile's "Cookies", "History"...),
// environments and installed tools and add-ons ("bin", "envs", "venv",
// "extensions", "plugins"), virtual machine
// and emulator disks ("*.qcow2", "*.vdi", "*.img", "*.avd"), a messenger's
// attachments, folders an app marks as data ("*.noindex"), editors' swap
// files and backups, and repositories (".git").
bool isKept(std::string_view name, bool folder);

// Whether the file `name` is a download in progress or the state of one: a
// resuming tool's control file of its own (aria2's ".aria2", axel's ".st",
// lftp's ".lftp-pget-status", yt-dlp's ".ytdl") lies beside it, or it is
// such a file beside the file it fills; `present` answers for a name of the
// same folder.
bool inProgress(const std::string& name, const std::function<bool(const std::string&)>& present);

// Whether a folder that a named place lists as a cache as a whole (a folder
// of the user's caches folder, an app's cache folder, a developer tool's
// cache) holds what stays wherever it lies: a document an app would reopen
// (by the MIME database too), a download in progress, mail, a game's save, a
// mount point or anything unreadable (bounded as the kind rules are); and
// for an app's cache what the app keeps there: an SQLite database by its
// header, settings (INI files, JSON and the like named for settings), files
// and folders named for saves, slots, profiles or progress, down to three
// levels. True when the folder itself cannot be reached as reachable() says.
bool holdsWhatStays(const Places::Roots& r, const std::string& folder, Keeper keeper = Keeper::app);

// The same look, measuring on the way: the folder's size as du counts it
// when it holds nothing that stays (it may be taken whole), else nothing.
std::optional<int64_t> wholeBytes(const Places::Roots& r, const std::string& folder, Keeper keeper = Keeper::app);

// What in `folder` (reached as reachable() does) proves to be cache, as
// holdsWhatStays() judges what stays: the files in it that are none of that,
// and the folders in it that hold nothing that stays (links and mount points
// left out), each measured as du counts it; the folders that do hold
// something are looked through the same way, down to four levels. A part is
// proved (ticked) only when what it is proves it cache: a shader or pipeline
// cache, an HTTP cache, thumbnails, a cache folder of the kind table, files
// named by their hash; the others are listed unticked. At most kMostParts of
// them, the largest, then one unticked row for the rest (its count and
// bytes; `rest`, when given, gets the paths it stands for). The look is
// bounded in work as the helper's walks are (each folder opened and each
// entry read): where it passes the bound it stops, and the folder it passed
// in is listed as it is, unticked (its bytes those learnt so far), never
// among the rest. None when it keeps mail by number, or cannot be reached.
std::vector<Part> provedParts(const Places::Roots& r, const std::string& folder, Keeper keeper = Keeper::app,
                              std::vector<std::string>* rest = nullptr);

// A folder that a named place lists as a cache, as far as it proves: itself
// when it holds nothing that stays, else its provedParts(); none when it
// cannot be reached. One walk proves, lists and measures at once: a folder
// taken whole has its size noted in the bound ProvedSizes, so it is not read
// again to be measured; `measured` sets it in the part too, as du counts it
// (but for a file of several names directly in it, counted once a name), for
// a reader that needs every size (the helper's listing of other homes).
std::vector<Part> cacheParts(const Places::Roots& r, const std::string& folder, Keeper keeper = Keeper::app,
                             bool measured = false);

// Whether `path` is a folder that opens one component at a time, no
// component a link, from the folder of `r` it lies in that the user named:
// the home, or an XDG folder set outside it (opened as given, as the home
// is). False for a path in neither.
bool reachable(const Places::Roots& r, const std::string& path);

// The logs lying directly in `folder` (reached as reachable() does): files
// with a log's own name forms ("*.log" and rotations, "log.txt", dated
// "log-2024-01-05", "log", "debug.txt", "*_log.txt", the last run's
// "*-log.bak") whose head proves a program's diagnostics (proved), or only
// looks like them, or reads as neither talk nor diagnostics and whose name is
// a diagnostic one (of `program` or of any program) (not proved), and that
// `keep` (when given) keeps by their path; none when one of them reads as
// talk or a person's writing. At most kMostParts of them, the largest, then
// one unticked row for the rest (`rest`, when given, gets its paths).
std::vector<Part> logsIn(const Places::Roots& r, const std::string& folder, std::string_view program,
                         const std::function<bool(const std::string&)>& keep = {},
                         std::vector<std::string>* rest = nullptr);

// Whether the logs folder `folder` (reached as reachable() does) holds a
// program's diagnostics whole, as a kind rule's logs folder must: nothing
// when it does not; true when every log in it is proved a program's, false
// when some only look like one. `bytes`, when given, gets its size as du
// counts it, learnt by the same look.
std::optional<bool> provesLogs(const Places::Roots& r, const std::string& folder, int64_t* bytes = nullptr);

// What a clean of the row `folder` moves when that row stands for the rest
// of a folder's parts (Part::more), as the rules list them now: the paths
// past the kMostParts largest. For a folder in an app's folder that lists
// its loose logs (find(): a logs folder not taken whole, an app's folder or
// a folder in it, none of them in a cache or a folder of another kind), the
// rest of its logs; none when one of them reads as talk, or a logs folder is
// too large to look through. For another folder that holds what stays
// (holdsWhatStays()), the rest of its provedParts(). std::nullopt when
// `folder` is no such row but one taken whole: a logs folder that proves
// whole, a cache that holds nothing that stays.
std::optional<std::vector<std::string>> restOf(const Places::Roots& r, const std::string& folder,
                                               Keeper keeper = Keeper::app);

// ---- sizes learnt on the way ----

// One T bound on a thread while a Binding lives (bindings nest); current()
// is the calling thread's, else null.
template <class T>
class BoundOnThread {
 public:
  static T* current() { return bound; }

  class Binding {
   public:
    explicit Binding(T* t) : previous_(bound) { bound = t; }
    ~Binding() { bound = previous_; }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    T* previous_;
  };

 private:
  static inline thread_local T* bound = nullptr;
};

// While one is bound on a thread, a proof on that thread that finds a folder
// whole (holdsWhatStays, provedParts, a kind rule's folder) notes its size
// when it met at most kSizedFiles regular files in it (cacheParts(), which
// reads every entry's size anyway, whatever their number): the sum of their
// allocated bytes (blocks * 512) and the entries below the folder, as
// measuring the tree (Parallel::allocatedSize) would give, for a whole
// folder holds no mount point and nothing unreadable. So a small folder is
// not walked a second time to be measured; a larger one is, on many threads.
class ProvedSizes : public BoundOnThread<ProvedSizes> {
 public:
  static constexpr size_t kSizedFiles = 64;
  struct Size {
    int64_t bytes = 0;
    int64_t entries = 0;
  };
  // The size noted for `path` (without a trailing "/"), if any.
  std::optional<Size> find(const std::string& path) const;
  void note(const std::string& path, Size size);

 private:
  std::map<std::string, Size, std::less<>> sizes_;
};

// While one is bound on a thread, every proof and walk of the rules on that
// thread draws on its one bound of work (HelperFiles::kMaxWalkWork) instead
// of a bound each: the helper's listing of another home, whose many folders
// could each cost a full walk. Past it, a folder is listed as it is,
// unticked, or not listed, as one past its own bound is.
class SharedWork : public BoundOnThread<SharedWork> {
 public:
  // The work spent so far on the calling thread's bound one, else 0.
  static size_t spent();
  // Records that the bound one's work reached `work`.
  static void reach(size_t work);

 private:
  size_t spent_ = 0;
};

// The home, held open for the calls the constructing thread makes while
// this lives (a scan asks for a hundred places below it, each of which would
// open it afresh). Calls on other threads, or for another home, open their
// own, as does a call that lists the home.
class HeldHome {
 public:
  explicit HeldHome(const std::string& home);
  ~HeldHome();
  HeldHome(const HeldHome&) = delete;
  HeldHome& operator=(const HeldHome&) = delete;
  // The home held on the calling thread if it is `home`, else -1.
  static int fdOf(const std::string& home);

 private:
  std::string home_;
  int fd_;
  HeldHome* previous_;
};

// ---- the walk ----

struct Found {
  Kind kind = Kind::cache;
  std::string app;    // the app's name, without a leading "." ("Code", "nv", "com.slack.Slack")
  std::string label;  // "Code · logs": the app, then the path below its app folder
  std::string path;
  bool folder = true;  // false for a log or crash file
  // Proved junk by a rule; false for what is listed only for the user to
  // judge (a chat program's own diagnostics), which is never ticked.
  bool proved = true;
  int64_t bytes = -1;  // as Part::bytes: learnt by the look that found it
  size_t more = 0;     // as Part::more: > 0 for the row that stands for the rest of a folder's parts
};

// What the kind rules find in the app folders of `r`: roots in the order
// above, app folders and entries in name order. Nothing equal to, inside or
// holding a path of `claimed` (what the caller lists by other rows) is
// returned, nor a folder that holds another result, nor the loose logs of
// a folder of `listedLogs` (which another row lists). A folder of a kind
// that does not prove whole gives instead what in it is of that kind by
// name, each judged the same way; a folder's loose logs are its kMostParts
// largest and one row for the rest. A folder past the proofs' bound of work
// is listed unticked as it is (a logs folder gives nothing).
std::vector<Found> find(const Places::Roots& r, const std::vector<std::string>& claimed,
                        const std::vector<std::string>& listedLogs = {});

}  // namespace JunkKinds
