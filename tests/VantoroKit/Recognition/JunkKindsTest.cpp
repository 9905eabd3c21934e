#include "VantoroKit/Recognition/JunkKinds.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Files/Places.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "VantoroShared/HelperFiles.h"
#include "tests/Platform/TempRoots.h"
#include "tests/TestEnv.h"
#include "tests/TestMount.h"
#include "tests/VantoroKit/Recognition/StoredGzip.h"

namespace {

namespace fs = std::filesystem;
using JunkKinds::Kind;

// Folder names as apps write them, the kind each gives and whether it is kept.
TEST(JunkKinds, FolderNamesGiveTheirKindCaseAside) {
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {"cache", Kind::cache},
      {"Cache", Kind::cache},
      {"Caches", Kind::cache},
      {".cache", Kind::cache},
      {"cache2", Kind::cache},
      {"Code Cache", Kind::cache},
      {"GPUCache", Kind::cache},
      {"ShaderCache", Kind::cache},
      {"shadercache", Kind::cache},
      {"GLCache", Kind::cache},
      {"ComputeCache", Kind::cache},
      {"media_cache", Kind::cache},
      {"CacheStorage", Kind::cache},
      {"CachedData", Kind::cache},
      {"eln-cache", Kind::cache},
      {"media_cache_v3", Kind::cache},
      {"webcache2", Kind::cache},
      {"Cache-v2", Kind::cache},
      {"Thumbnails", Kind::cache},
      {"crash-reports", Kind::crash},
      {"logs", Kind::log},
      {"Log", Kind::log},
      {"Crash Reports", Kind::crash},
      {"Crashpad", Kind::crash},
      {"minidumps", Kind::crash},
      {"CrashLog", Kind::crash},
      {"crash_logs", Kind::crash},
      {"__pycache__", Kind::cache},
      {"crashes", Kind::crash},
      {"tmp", Kind::temporary},
      {"Temp", Kind::temporary},
      {".tmp", Kind::temporary},
      // Names that only look alike, and data whatever its name says.
      {"Cache Valley", std::nullopt},
      {"cached", std::nullopt},
      {"catalog", std::nullopt},
      {"logbook", std::nullopt},
      {"dialogs", std::nullopt},
      {"template", std::nullopt},
      {"temperature", std::nullopt},
      {"temp2", std::nullopt},  // a version marks only caches
      {"logs_v2", std::nullopt},
      {"v2", std::nullopt},
      {"cache.noindex", std::nullopt},
      {"attachments.noindex", std::nullopt},
      {"leveldb", std::nullopt},
      {"Local Storage", std::nullopt},
      {"envs", std::nullopt},
      {"bin", std::nullopt},
      {".git", std::nullopt},
      {"Pixel_7.avd", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(JunkKinds::folderKind(name), kind) << name;
}

TEST(JunkKinds, FileNamesOfLogsAndCrashReports) {
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {"main.log", Kind::log},
      {"Main.LOG", Kind::log},
      {"daemon-1234.out.log", Kind::log},
      {"app.log.1", Kind::log},
      {"app.log.12.gz", Kind::log},
      {"app.log.gz", Kind::log},
      {"app.log.old", Kind::log},
      {".xsession-errors.old", Kind::log},
      {"1f3e-a2.dmp", Kind::crash},
      {"game.mdmp", Kind::crash},
      {"app_2024-01-01.crash", Kind::crash},
      {"app.log.prev", Kind::log},
      {".log", Kind::log},     // a short name is no reason to drop it: it is read as every log is
      {".dmp", std::nullopt},  // an ending alone says nothing of a crash
      {"catalog", std::nullopt},
      {"changelog.txt", std::nullopt},
      {"app.log.x", std::nullopt},
      {"settings.ini.old", std::nullopt},  // a backup of settings is no log
      {"login.log", std::nullopt},         // kept: the name says logins
      {"000003.log", Kind::log},           // a log by name; a leveldb folder around it is kept
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(JunkKinds::fileKind(name), kind) << name;
}

TEST(JunkKinds, KeptEntriesWhateverTheirName) {
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      // name, folder, kept
      {"index.db", false, true},
      {"history.sqlite", false, true},
      {"Cookies", false, true},
      {"Login Data", false, true},
      {"Web Data", false, true},  // a Chromium profile's autofill and payment data
      {"config", false, true},
      {"gradle.properties", false, true},
      {"credentials.json", false, true},
      {"auth.json", false, true},
      {"msal_token_cache.json", false, true},
      {"debug.keystore", false, true},
      {"disk.qcow2", false, true},
      {"userdata-qemu.img", false, true},
      {"notes.txt.swp", false, true},
      {"000005.ldb", false, true},
      {"leveldb", true, true},
      {"https_x.indexeddb.leveldb", true, true},
      {"IndexedDB", true, true},
      {"envs", true, true},
      {"venv", true, true},
      {"bin", true, true},
      {"extensions", true, true},
      {"plugins", true, true},
      {"attachments.noindex", true, true},
      {".git", true, true},
      {"backups", true, true},
      {"data_1", false, false},
      {"index", false, false},
      {"main.log", false, false},
      {"Cache_Data", true, false},
      {"js", true, false},
      {"config", true, false},
  };
  for (const auto& [name, folder, kept] : cases) EXPECT_EQ(JunkKinds::isKept(name, folder), kept) << name;
}

// A home of its own for one case of the proof table.
struct ProofHome {
  testenv::TempDir dir;
  Places::Roots roots;
  ProofHome() : roots(tempRoots(dir, "home")) { fs::create_directories(roots.home); }
  std::string at(const std::string& rel) const { return roots.home + "/" + rel; }
  void file(const std::string& rel) const { testenv::writeFile(at(rel), "x"); }
  void write(const std::string& rel, const std::string& text) const { testenv::writeFile(at(rel), text); }
  // A desktop entry of the user's, of the given categories.
  void entry(const std::string& id, const std::string& name, const std::string& categories) const {
    write(".local/share/applications/" + id + ".desktop",
          "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + id + " %U\nCategories=" + categories + "\n");
  }
  void folder(const std::string& rel) const { fs::create_directories(at(rel)); }
  void link(const std::string& target, const std::string& rel) const { fs::create_directory_symlink(target, at(rel)); }
};

// What the rules take, a line each from the home (or from the test's folder,
// outside it): "path" for a proved find, "path ?" for one listed unticked,
// "cache path" for a folder of the caches folder taken whole, "browser path",
// "dev path", "app path" and "log path" for the named browser, developer,
// app-cache and user-log rows; then "touches <kept>" for any path
// of the home's junk that is, holds or lies in a kept path.
std::vector<std::string> taken(const ProofHome& h, const std::vector<std::string>& kept) {
  const std::string base = h.roots.home + "/";
  const std::string outside = h.dir.path() + "/";  // an XDG folder set outside the home
  auto rel = [&](const std::string& p) {
    return p.starts_with(base) ? p.substr(base.size()) : p.starts_with(outside) ? p.substr(outside.size()) : p;
  };
  std::vector<std::string> out;
  for (const JunkKinds::Found& f : JunkKinds::find(h.roots, {}))
    out.push_back(rel(f.path) + (f.more > 0 ? " +" + std::to_string(f.more) : f.proved ? "" : " ?"));
  // A part that is not proved is listed unticked (" ?"); the rest of a folder's parts is "+N".
  auto row = [&](const JunkKinds::Part& p) {
    return rel(p.path) + (p.more > 0 ? " +" + std::to_string(p.more) : p.proved ? "" : " ?");
  };
  for (const JunkKinds::Part& c : HomeJunk::userCacheFolders(h.roots)) out.push_back("cache " + row(c));
  for (const HomeJunk::BrowserCache& b : HomeJunk::browserCaches(h.roots)) out.push_back("browser " + row(b.part));
  for (const HomeJunk::DeveloperCache& d : HomeJunk::developerCaches(h.roots)) out.push_back("dev " + rel(d.path));
  for (const HomeJunk::AppCache& a : HomeJunk::appCaches(h.roots)) out.push_back("app " + rel(a.path));
  for (const JunkKinds::Part& l : HomeJunk::userLogs(h.roots)) out.push_back("log " + row(l));
  std::sort(out.begin(), out.end());
  for (const JunkKinds::Part& part : HomeJunk::paths(h.roots)) {
    // The rest of a folder's parts stands for those parts, never the folder: a clean moves them alone.
    if (part.more > 0) continue;
    const std::string& p = part.path;
    for (const std::string& k : kept) {
      const std::string full = h.at(k);
      if (p == full || full.starts_with(p + "/") || p.starts_with(full + "/")) out.push_back("touches " + k);
    }
  }
  return out;
}

// 0 when what the rules take is `want`; else says what they took.
int check(const ProofHome& h, const std::vector<std::string>& want, const std::vector<std::string>& kept) {
  const std::vector<std::string> got = taken(h, kept);
  if (got == want) return 0;
  for (const std::string& g : got) std::fprintf(stderr, "  took: %s\n", g.c_str());
  return 1;
}

// Runs `body` in a child process as an ordinary account that owns the
// home: its answer, or -1 when the child could not become that account.
int asOrdinaryUser(const ProofHome& h, const std::function<int()>& body) {
  const uid_t uid = ::geteuid() == 0 ? 61000 + ::getpid() % 1000 : ::geteuid();
  if (::geteuid() == 0) {
    for (const auto& e : fs::recursive_directory_iterator(h.dir.path())) ::lchown(e.path().c_str(), uid, uid);
    ::lchown(h.dir.path().c_str(), uid, uid);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                             ::setresuid(uid, uid, uid) != 0 || ::geteuid() == 0))
      ::_exit(testenv::kNoMount);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

enum class How { plain, ordinaryUser, mountInside };

// Heads of logs as programs and chat programs write them.
const std::string kDiagnostics =
    "2024-11-12 10:00:01.123 INFO  [main] Starting\n2024-11-12 10:00:02.456 WARN  [net] Slow answer\n";
const std::vector<std::pair<std::string, std::string>> kTalk = {
    {"irc", "[12:00] <ann> hello there\n[12:01] <bob> hi ann\n"},
    {"tabbed", "2024-11-12 10:00:01\tann\thello\n2024-11-12 10:00:05\t-->\tbob (~b@host) has joined #x\n"},
    {"colon", "12:00 ann: are you there?\n12:01 bob: yes\n12:02 ann: good\n"},
    {"action", "[12:00] * ann waves at everyone\n[12:02] * bob nods\n"},
    {"joins", "10:00 -!- ann [~a@host] has joined #debian\n10:05 -!- bob [~b@host] has quit [Quit: bye]\n"},
    {"mail",
     "Return-Path: <ann@example.org>\nReceived: from mx.example.org\nFrom: Ann <ann@example.org>\n"
     "To: me@example.org\nSubject: Lunch\nMessage-ID: <1@example.org>\n\nSee you at noon.\n"},
};

// Every case the kind rules must prove before they take: a small home each,
// what is taken from it, and what must stay wherever it lies.
TEST(JunkKinds, TakesOnlyWhatItProves) {
  const std::string mountSource = "Documents";  // shown again at a case's `mountAt`
  // A MIME database of its own, as shared-mime-info installs it: which files are documents.
  testenv::TempDir mime;
  testenv::writeFile(mime / "share/mime/globs2",
                     "# made by the test\n50:text/markdown:*.md\n50:text/x-org:*.org\n50:application/x-lyx:*.lyx\n"
                     "50:application/x-gnumeric:*.gnumeric\n50:text/csv:*.csv\n50:image/svg+xml:*.svg\n"
                     "50:image/png:*.png\n50:application/json:*.json\n50:application/octet-stream:*.bin\n"
                     "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n"
                     "50:application/x-krita:*.kra\n");
  testenv::ScopedEnv dirs("XDG_DATA_DIRS", mime / "share");
  testenv::ScopedEnv dataHome("XDG_DATA_HOME", mime / "none");
  struct Case {
    const char* what;
    How how;
    std::function<void(const ProofHome&)> build;
    std::vector<std::string> want;
    std::vector<std::string> kept;
    std::string mountAt = "";
    bool cacheOutside = false;  // XDG_CACHE_HOME set to "xdg-cache" beside the home
  };
  const std::vector<Case> cases = {
      {"a link at any step from the home, and a snap's current leading through a chain of links",
       How::plain,
       [](const ProofHome& h) {
         h.file("Documents/cache/a");
         h.file("Documents/logs/a.log");
         h.folder("snap/foo");
         h.link(h.at("Documents"), "snap/foo/x1");
         h.link("x1", "snap/foo/current");
         h.file("snap/bar/7/logs/app.log");  // a plain revision folder
         h.link("7", "snap/bar/current");
         h.file("elsewhere/app/org.example.Y/config/cache/a");
         h.link(h.at("elsewhere"), ".var");
         h.folder(".config/Linky");
         h.link(h.at("Documents/cache"), ".config/Linky/Cache");
       },
       {"snap/bar/7/logs ?"},  // a log's name alone: listed, not ticked
       {"Documents/cache/a", "Documents/logs/a.log", "elsewhere/app/org.example.Y/config/cache/a"}},
      {"a kept entry three levels down",
       How::plain,
       [](const ProofHome& h) {
         h.file(".config/AppA/logs/app.log");
         h.file(".config/AppA/logs/2024/jan/budget.xlsx");
         h.write(".config/AppB/logs/b.log", kDiagnostics);
         h.file(".config/AppB/logs/a/b/.git/HEAD");
       },
       {".config/AppA/logs/app.log ?", ".config/AppB/logs/b.log"},
       {".config/AppA/logs/2024/jan/budget.xlsx", ".config/AppB/logs/a/b/.git/HEAD"}},
      {"office files whose names hold \"log\"",
       How::plain,
       [](const ProofHome& h) {
         h.file(".config/AppC/logs/app.log");
         h.file(".config/AppC/logs/backlog.xlsx");
         h.file(".config/AppC/logs/Biology notes.docx");
         h.file(".config/AppC/logs/catalog.png");
       },
       {".config/AppC/logs/app.log ?"},
       {".config/AppC/logs/backlog.xlsx", ".config/AppC/logs/Biology notes.docx", ".config/AppC/logs/catalog.png"}},
      {"a subfolder its owner cannot read",
       How::ordinaryUser,
       [](const ProofHome& h) {
         h.file(".config/AppD/logs/app.log");
         h.file(".config/AppD/logs/old/sheet.ods");
         ::chmod(h.at(".config/AppD/logs/old").c_str(), 0300);
       },
       {".config/AppD/logs/app.log ?"},
       {".config/AppD/logs/old/sheet.ods"}},
      {"a mount point inside a kind's folder",
       How::mountInside,
       [](const ProofHome& h) {
         h.file(".config/AppG/Cache/data_1");
         h.folder(".config/AppG/Cache/sub");
         h.file("Documents/notes");
       },
       {".config/AppG/Cache/data_1 ?"},  // a part of a cache that proves by nothing it is: listed, unticked
       {".config/AppG/Cache/sub/notes"},
       ".config/AppG/Cache/sub"},
      {"a mount point inside a folder of the caches folder",
       How::mountInside,
       [](const ProofHome& h) {
         h.file(".cache/AppH/blob");
         h.folder(".cache/AppH/sub");
         h.file("Documents/notes");
         h.file(".cache/plain/blob");
       },
       {"cache .cache/AppH/blob ?", "cache .cache/plain"},
       {".cache/AppH/sub/notes"},
       ".cache/AppH/sub"},
      {"a chat program by its desktop entry's category",
       How::plain,
       [](const ProofHome& h) {
         testenv::writeFile(h.at(".local/share/applications/org.example.Talkie.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Talkie\nExec=talkie %U\n"
                            "Categories=Network;InstantMessaging;\n");
         h.file(".config/Talkie/logs/general.log");
         h.file(".config/Talkie/logs/ann.log");
         h.file(".config/Talkie/logs/debug.log");
         h.file(".local/share/talkie/bob.log");
         h.file(".config/Other/logs/main.log");  // no chat program: its logs are logs
       },
       {".config/Other/logs ?", ".config/Talkie/logs/debug.log ?"},
       {".config/Talkie/logs/general.log", ".config/Talkie/logs/ann.log", ".local/share/talkie/bob.log"}},
      {"a chat, mail or call program of each category: its diagnostics listed unticked",
       How::plain,
       [](const ProofHome& h) {
         for (const char* category :
              {"Chat", "InstantMessaging", "IRCClient", "Email", "Telephony", "VideoConference"}) {
           const std::string app = std::string("Talk") + category;
           h.entry("org.example." + app, app, std::string("Network;") + category + ";");
           h.write(".config/" + app + "/logs/session.log", kDiagnostics);
         }
       },
       {".config/TalkChat/logs/session.log ?", ".config/TalkEmail/logs/session.log ?",
        ".config/TalkIRCClient/logs/session.log ?", ".config/TalkInstantMessaging/logs/session.log ?",
        ".config/TalkTelephony/logs/session.log ?", ".config/TalkVideoConference/logs/session.log ?"},
       {}},
      {"logs shaped like conversations",
       How::plain,
       [](const ProofHome& h) {
         h.file(".config/Chatter/logs/private/ann.log");
         h.file(".config/Chatter/logs/rooms/general.log");
         h.file(".config/Chatter/logs/debug.log");
         h.file(".config/Chatter/logs/transfers.log");
         h.file(".irc/logs/#debian.log");
         h.file(".irc/logs/ann@example.org.log");
         h.file(".irc/logs/crash.log");
       },
       {},
       {".config/Chatter/logs/private/ann.log", ".config/Chatter/logs/rooms/general.log", ".irc/logs/#debian.log",
        ".irc/logs/ann@example.org.log", ".config/Chatter/logs/debug.log", ".irc/logs/crash.log"}},
      {"each shape of talk in a logs folder, with no desktop entry; diagnostics beside them",
       How::plain,
       [](const ProofHome& h) {
         for (const auto& [shape, text] : kTalk) {
           h.write(".config/Shape-" + shape + "/logs/2024-11-12.log", text);
           h.write(".config/Shape-" + shape + "/logs/debug.log", kDiagnostics);
         }
         h.write(".config/Plain/logs/2024-11-12.log", kDiagnostics);
       },
       {".config/Plain/logs"},
       {".config/Shape-irc/logs/2024-11-12.log", ".config/Shape-tabbed/logs/2024-11-12.log",
        ".config/Shape-colon/logs/2024-11-12.log", ".config/Shape-action/logs/2024-11-12.log",
        ".config/Shape-joins/logs/2024-11-12.log", ".config/Shape-mail/logs/2024-11-12.log"}},
      {"a logs folder that stops being whole before its conversation or its own log is read",
       How::plain,
       [](const ProofHome& h) {
         // In name order: "a-notes" (no log) first, then the app's log, then talk further down.
         h.file(".config/Mixed/logs/a-notes/readme");
         h.write(".config/Mixed/logs/app.log", kDiagnostics);
         h.write(".config/Mixed/logs/z-old/2024-11-12.log", kTalk[0].second);
         h.file(".config/Quiet/logs/a-notes/readme");
         h.write(".config/Quiet/logs/app.log", kDiagnostics);
       },
       {".config/Quiet/logs/app.log"},
       {".config/Mixed/logs/app.log", ".config/Mixed/logs/z-old/2024-11-12.log", ".config/Quiet/logs/a-notes/readme"}},
      {"a terminal chat client with no desktop entry: logs per contact and per room",
       How::plain,
       [](const ProofHome& h) {
         h.write(".local/share/talkterm/chatlogs/me_at_example.org/ann_at_example.org/2024_11_12.log", kTalk[0].second);
         h.write(".local/share/talkterm/chatlogs/me_at_example.org/rooms/lobby_at_example.org/2024_11_12.log",
                 kTalk[2].second);
         h.write(".local/share/talkterm/talkterm.log", kDiagnostics);
       },
       {".local/share/talkterm/talkterm.log"},
       {".local/share/talkterm/chatlogs/me_at_example.org/ann_at_example.org/2024_11_12.log",
        ".local/share/talkterm/chatlogs/me_at_example.org/rooms/lobby_at_example.org/2024_11_12.log"}},
      {"an IRC client's logs per network and nick, with no desktop entry",
       How::plain,
       [](const ProofHome& h) {
         h.write(".ircer/logs/libera/ann.log", "--- Log opened Tue Nov 12 10:00:00 2024\n10:01 < ann> hi\n");
         h.write(".ircer/logs/oftc/bob.log", kTalk[4].second);
       },
       {},
       {".ircer/logs/libera/ann.log", ".ircer/logs/oftc/bob.log"}},
      {"a chat logger named after its framework, beside another app's IRCClient entry",
       How::plain,
       [](const ProofHome& h) {
         h.entry("org.example.Chatty", "Chatty", "Network;IRCClient;");
         h.write(".local/share/loggerkit/logs/acct/ann/2024-11-12.log", kTalk[2].second);
         h.write(".local/share/loggerkit/logs/acct/bob/2024-11-13.log", kTalk[1].second);
       },
       {},
       {".local/share/loggerkit/logs/acct/ann/2024-11-12.log", ".local/share/loggerkit/logs/acct/bob/2024-11-13.log"}},
      {"a mail client's IMAP cache, numbered messages in a cache, a maildir",
       How::plain,
       [](const ProofHome& h) {
         h.entry("org.example.Mailer", "Mailer", "Office;Email;");
         h.write(".mailer/imapcache/imap.example.org/ann/INBOX/1", kTalk[5].second);
         h.write(".mailer/cache/acct/17", kTalk[5].second);
         h.file(".mailer/cache/acct/blob");
         h.write(".local/share/postbox/acct/cur/1731405601.M1P2.host:2,S", kTalk[5].second);
         h.folder(".local/share/postbox/acct/new");
         h.write(".local/share/postbox/acct/tmp/1731405602.M3P4.host", kTalk[5].second);
       },
       {},
       {".mailer/imapcache/imap.example.org/ann/INBOX/1", ".mailer/cache/acct/17",
        ".local/share/postbox/acct/tmp/1731405602.M3P4.host"}},
      {"games' saves beside their shader caches",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/game/pipeline_cache.bin");
         h.file(".cache/game/save1.sav");
         h.file(".config/Game/ShaderCache/s1.bin");
         h.file(".config/Game/ShaderCache/slot1.sav");
         h.file(".config/Emu/cache/game.state1");
         h.file(".config/Emu/cache/saves/game.srm");
         h.file(".cache/plain/blob");
       },
       // The rest of a cache that keeps a save is still cache, listed file by file.
       {".config/Game/ShaderCache/s1.bin", "cache .cache/game/pipeline_cache.bin", "cache .cache/plain"},
       {".cache/game/save1.sav", ".config/Game/ShaderCache/slot1.sav", ".config/Emu/cache/game.state1",
        ".config/Emu/cache/saves/game.srm"}},
      {"user logs by a log's own name and its head",
       How::plain,
       [](const ProofHome& h) {
         h.file(".local/state/notes/logbook.xlsx");
         h.file(".local/state/notes/logo.png");
         h.file(".local/state/notes/login-keys.sqlite");
         h.write(".local/state/notes/notes.log", kDiagnostics);
         h.write(".local/state/talk/ann.log", kTalk[0].second);
         h.write(".local/state/talk/talk.log", kDiagnostics);
       },
       {".local/state/notes/notes.log", "log .local/state/notes/notes.log"},
       {".local/state/notes/logbook.xlsx", ".local/state/notes/logo.png", ".local/state/notes/login-keys.sqlite",
        ".local/state/talk/ann.log", ".local/state/talk/talk.log"}},
      {"named rows reached through a link",
       How::plain,
       [](const ProofHome& h) {
         h.file("Documents/repository/thesis.docx");
         h.link(h.at("Documents"), ".m2");
         h.file("Work/.cache/blob");
         h.folder("snap/editor");
         h.link(h.at("Work"), "snap/editor/common");
         h.write("Documents/logs/app.log", kDiagnostics);
         h.folder("snap/viewer/common");
         h.link("../../Documents", "snap/viewer/current");
         h.file(".gradle/caches/modules-2/blob");
       },
       {".gradle/caches", "dev .gradle/caches"},
       {"Documents/repository/thesis.docx", "Work/.cache/blob", "Documents/logs/app.log"}},
      {"named rows holding a download in progress or an autosave",
       How::plain,
       [](const ProofHome& h) {
         h.file(".gradle/wrapper/dists/gradle-8.5-bin/abc/gradle-8.5-bin.zip.part");
         h.file(".cache/pip/http/blob");
         h.file(".cache/pip/report.docx~");
       },
       {"cache .cache/pip/http"},  // what in it proves
       {".gradle/wrapper/dists/gradle-8.5-bin/abc/gradle-8.5-bin.zip.part", ".cache/pip/report.docx~"}},
      {"diagnostics found by their heads whatever their names",
       How::plain,
       [](const ProofHome& h) {
         for (const char* name : {"2024-11-12.txt", "emulog.txt", "net_log.txt", "info-log1.json"})
           h.write(std::string(".config/Emul/logs/") + name, kDiagnostics);
         for (const char* name : {"log.txt", "debug.txt", "log", "app.log.bak0", "emulog.txt"})
           h.write(std::string(".local/share/Painter/") + name, kDiagnostics);
         h.write(".local/share/Painter/log-1.gz", "\x1f\x8b\x08");
         h.write(".local/share/Painter/readme.txt", kDiagnostics);     // no log's name: not read
         h.write(".local/share/Painter/changelog.txt", kDiagnostics);  // a word that ends in "log"
         h.write(".syncd.log", kDiagnostics);                          // hidden in the home
         h.write(".talk.log", kTalk[0].second);
         h.write("visible.log", kDiagnostics);  // the home's own files are the user's
       },
       {".config/Emul/logs", ".local/share/Painter/app.log.bak0", ".local/share/Painter/debug.txt",
        ".local/share/Painter/emulog.txt", ".local/share/Painter/log", ".local/share/Painter/log-1.gz ?",
        ".local/share/Painter/log.txt", ".syncd.log"},
       {".local/share/Painter/readme.txt", ".local/share/Painter/changelog.txt", ".talk.log", "visible.log"}},
      {"journals and a training diary named like a program's log: a person's writing, dated line by line",
       How::plain,
       [](const ProofHome& h) {
         const std::string journal =
             "2024-11-12 08:00  Coffee with Ann; she is moving to Porto in the spring.\n"
             "2024-11-13 09:00  Long walk by the river, thought about the job offer again.\n";
         h.write(".local/share/daybook/latest.log", journal);
         h.write(".config/jotter/session.log", journal);
         h.write(".config/jotter/debug.log", kDiagnostics);  // beside writing, as beside a conversation
         h.write(".local/state/daybook/session.log", journal);
         h.write(".local/share/stridelog/workouts.log",
                 "2024-11-12 07:10 run 5.2 km 27:31 felt good, calves tight\n"
                 "2024-11-13 07:05 run 6.0 km 31:02 windy, slow going\n");
       },
       {},
       {".local/share/daybook/latest.log", ".config/jotter/session.log", ".local/state/daybook/session.log",
        ".local/share/stridelog/workouts.log"}},
      {"a person's notes timed to the minute under programs' log names: a training log, medication, a diary, hours",
       How::plain,
       [](const ProofHome& h) {
         h.write(".local/share/runner/runs.log",
                 "2024-11-12 06:30 run 6.0 km 51:10 avg HR 141 - legs heavy, felt ok\n"
                 "2024-11-14 06:40 run 8.1 km 45:12 avg HR 150\n");
         h.write(".local/share/pillbox/log", "12/11/2024 08:15 Took 1 tablet\n12/11/2024 20:05 Took 1 tablet\n");
         h.write(".config/Planner/logs/2024-11-12.log",
                 "2024-11-12 10:30 Meeting with Ana\n2024-11-12 15:00 Dentist\n");
         h.write(".config/Planner/logs/debug.log", kDiagnostics);  // beside notes, as beside a conversation
         h.write(".local/share/hours/timesheet.log",
                 "2024-11-12 09:40: arrived\n2024-11-12 12:00 lunch**\n2024-11-12 17:10: left\n");
       },
       {},
       {".local/share/runner/runs.log", ".local/share/pillbox/log", ".config/Planner/logs/2024-11-12.log",
        ".config/Planner/logs/debug.log", ".local/share/hours/timesheet.log"}},
      {"chat kept as XML messages with a sender, with the document's header first and without",
       How::plain,
       [](const ProofHome& h) {
         const std::string messages =
             "<message time='20241112T10:00:01' name='bob'>hi alice</message>\n"
             "<message time='20241112T10:00:09' name='alice'>hi bob, lunch?</message>\n";
         h.write(".local/share/chatbox/logs/2024-11.xml", "<?xml version='1.0' encoding='UTF-8'?>\n" + messages);
         h.write(".local/share/chatbox/logs/debug.log", kDiagnostics);
         h.write(".local/share/chatlet/logs/2024-11.xml", messages);
         h.write(".local/share/chatlet/logs/debug.log", kDiagnostics);
       },
       {},
       {".local/share/chatbox/logs/2024-11.xml", ".local/share/chatlet/logs/2024-11.xml",
        ".local/share/chatbox/logs/debug.log", ".local/share/chatlet/logs/debug.log"}},
      {"a toolkit's warnings on standard error beside the program's own log; single lines of program output",
       How::plain,
       [](const ProofHome& h) {
         std::string info;
         for (int i = 0; i < 40; ++i)
           info += "2024-11-12 10:00:" + std::to_string(10 + i) + " INFO [main] tile drawn\n";
         h.write(".local/state/mapper/mapper.log", info);
         h.write(".local/state/mapper/stderr.log",
                 "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-me'\n"
                 "QSocketNotifier: Can only be used with threads started with QThread\n");
         h.write(".config/Keysync/logs/sync.log", "gpg: keybox '/home/me/.gnupg/pubring.kbx' created\n");
         h.write(".config/Viewer/logs/x.log", "Xlib: extension \"RANDR\" missing on display \":0\".\n");
         h.write(".config/Linkwatch/logs/link.log", "wlan0: associated\n");
       },
       {".config/Keysync/logs ?", ".config/Linkwatch/logs", ".config/Viewer/logs ?", ".local/state/mapper/mapper.log",
        ".local/state/mapper/stderr.log", "log .local/state/mapper/mapper.log", "log .local/state/mapper/stderr.log"},
       {}},
      {"core dumps and a JVM's error file where their programs ran, by their heads; logs of the last run, with no "
       "ending, or of a short name",
       How::plain,
       [](const ProofHome& h) {
         const std::string core(
             "\x7f"
             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x04\0\x3e\0\x01\0\0\0",
             24);
         h.write("core", core);
         h.write("core.4242", "core notes: the apple tree needs pruning\n");  // no dump: the user's
         h.write("hs_err_pid4242.log",
                 "#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n#  SIGSEGV (0xb)\n");
         h.write(".local/share/Game/core.31337", core);
         h.write(".local/share/Game/vgcore.77", core);
         h.write(".local/share/Tool/core", "the core of the matter\n");
         h.write(".config/Tunnel/daemon.log.prev", kDiagnostics);
         h.write(".local/share/Ftp/transfer_log", kDiagnostics);
         h.write(".config/Hidden/.log", kDiagnostics);
       },
       {".config/Hidden/.log", ".config/Tunnel/daemon.log.prev", ".local/share/Ftp/transfer_log",
        ".local/share/Game/core.31337", ".local/share/Game/vgcore.77", "core", "hs_err_pid4242.log"},
       {"core.4242", ".local/share/Tool/core"}},
      {"a game's state in its cache: slots, a profile, progress in a database, settings; only the cache is listed",
       How::plain,
       [](const ProofHome& h) {
         const std::string sqlite("SQLite format 3\0", 16);
         h.file(".cache/game/slot1.dat");
         h.file(".cache/game/slot2.dat");
         h.write(".cache/game/profile.json", "{\"name\":\"me\",\"level\":12}\n");
         h.write(".cache/game/progress.sqlite", sqlite);
         h.file(".cache/game/ShaderCache/slot3.bin");
         h.file(".cache/game/pipeline_cache.bin");
         h.write(".cache/tool/settings.ini", "[display]\nwidth=1920\n");
         h.file(".cache/tool/http/blob");
         h.write(".cache/indexer/index.db", sqlite);
         h.file(".cache/indexer/thumbnails/a.png");
         h.file(".cache/shaders/foz.db");  // named like a database, but none
         h.file(".config/Arcade/cache/profile_1.json");
         h.file(".config/Arcade/cache/3f2a9c0b1d2e4f5a6b7c8d9e0f1a2b3c.bin");
       },
       {".config/Arcade/cache/3f2a9c0b1d2e4f5a6b7c8d9e0f1a2b3c.bin", "cache .cache/game/pipeline_cache.bin",
        "cache .cache/indexer/thumbnails", "cache .cache/shaders", "cache .cache/tool/http"},
       {".cache/game/slot1.dat", ".cache/game/slot2.dat", ".cache/game/profile.json", ".cache/game/progress.sqlite",
        ".cache/game/ShaderCache/slot3.bin", ".cache/tool/settings.ini", ".cache/indexer/index.db",
        ".config/Arcade/cache/profile_1.json"}},
      {"a game's cache with a subfolder its owner cannot read: no save listed one by one",
       How::ordinaryUser,
       [](const ProofHome& h) {
         h.file(".cache/game/slot1.dat");
         h.file(".cache/game/profile.json");
         h.file(".cache/game/pipeline_cache.bin");
         h.file(".cache/game/blob");
         h.file(".cache/game/locked/x");
         ::chmod(h.at(".cache/game/locked").c_str(), 0);
       },
       {"cache .cache/game/blob ?", "cache .cache/game/pipeline_cache.bin"},
       {".cache/game/slot1.dat", ".cache/game/profile.json", ".cache/game/locked/x"}},
      {"a cache that cannot be taken whole lists its largest parts, the rest summed into one unticked row",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/hoard/save1.sav");
         h.file(".config/Hoard/Cache/save1.sav");
         for (size_t i = 0; i < JunkKinds::kMostParts + 5; ++i) {
           const std::string part(4096 * (i + 1), 'x');  // each a size of its own
           h.write(".cache/hoard/part" + std::to_string(i), part);
           h.write(".config/Hoard/Cache/part" + std::to_string(i), part);
         }
       },
       [] {
         std::vector<std::string> want{".config/Hoard/Cache +5", "cache .cache/hoard +5"};
         for (size_t i = 5; i < JunkKinds::kMostParts + 5; ++i) {
           want.push_back(".config/Hoard/Cache/part" + std::to_string(i) + " ?");
           want.push_back("cache .cache/hoard/part" + std::to_string(i) + " ?");
         }
         std::sort(want.begin(), want.end());
         return want;
       }(),
       {".cache/hoard/save1.sav", ".config/Hoard/Cache/save1.sav"}},
      {"a folder of logs beside an unproved file or a person's note lists its largest logs, the rest in one row",
       How::plain,
       [](const ProofHome& h) {
         h.write(".config/Hoard/logs/blob.bin", std::string("\x7f\x01\x02\x03\x00\xff", 6));
         h.write(".local/state/hoard/notes.txt", "Call the plumber on Monday about the boiler.\n");
         for (size_t i = 0; i < JunkKinds::kMostParts + 5; ++i) {
           std::string log;
           while (log.size() < 4096 * (i + 1)) log += kDiagnostics;  // each a size of its own
           h.write(".config/Hoard/logs/run" + std::to_string(i) + ".log", log);
           h.write(".local/state/hoard/run" + std::to_string(i) + ".log", log);
         }
       },
       [] {
         // The kind rules list the state folder's logs too, when no other row claims them.
         std::vector<std::string> want{".config/Hoard/logs +5", ".local/state/hoard +5", "log .local/state/hoard +5"};
         for (size_t i = 5; i < JunkKinds::kMostParts + 5; ++i) {
           want.push_back(".config/Hoard/logs/run" + std::to_string(i) + ".log");
           want.push_back(".local/state/hoard/run" + std::to_string(i) + ".log");
           want.push_back("log .local/state/hoard/run" + std::to_string(i) + ".log");
         }
         std::sort(want.begin(), want.end());
         return want;
       }(),
       {".config/Hoard/logs/blob.bin", ".local/state/hoard/notes.txt"}},
      {"a cache too large to look through is listed as it is, unticked, never taken whole",
       How::plain,
       [](const ProofHome& h) {
         // Each name costs one unit: one more than the work a proof may do. (Files, as a folder of
         // 100,000 empty folders, which costs the same, takes a minute to delete.)
         h.folder(".cache/hoard");
         for (size_t i = 0; i <= HelperFiles::kMaxWalkWork; ++i) h.write(".cache/hoard/" + std::to_string(i), "");
       },
       {"cache .cache/hoard ?"},
       {}},
      {"chat lines as comma-separated values and notes dated by day alone, under a program's log name",
       How::plain,
       [](const ProofHome& h) {
         const std::string csv = "2024-11-12 10:00:01,ann,ok see you at 3\n2024-11-12 10:00:05,bob,fine\n";
         const std::string days = "2024-11-12 Ran 5k.\n2024-11-13 Rest.\n2024-11-14 Ran 8k, slow.\n";
         h.write(".config/Csvchat/logs/latest.log", csv);
         h.write(".local/share/stride/logs/2024.log", days);
         h.write(".config/Runner/session.log", days);
         h.write(".config/Javaish/logs/app.log", "2024-11-12 10:00:01,123 [main] INFO  app - started\n");
       },
       {".config/Javaish/logs"},
       {".config/Csvchat/logs/latest.log", ".local/share/stride/logs/2024.log", ".config/Runner/session.log"}},
      {"a log's copy of the last run beside the log; a log dated day first, lying in an XDG folder",
       How::plain,
       [](const ProofHome& h) {
         const std::string frames = "[Info   <MainWindow>] mainwindow.cpp:412 Starting\n";
         h.write(".local/share/Cutter/cutter-log.txt", frames);
         h.write(".local/share/Cutter/cutter-log.bak", frames);
         h.write(".local/share/Cutter/thesis.bak", "Chapter one. It was a dark night, and the rain fell.\n");
         h.write(".local/share/paintbox.log",
                 "12 Nov 2024 10:00:01 +0000: Importing image/png. Location: /home/me/cat.png. Size: 1234 bytes\n"
                 "12 Nov 2024 10:00:05 +0000: Closing. Location: /home/me/cat.kra.\n");
       },
       {".local/share/Cutter/cutter-log.bak", ".local/share/Cutter/cutter-log.txt", ".local/share/paintbox.log ?"},
       {".local/share/Cutter/thesis.bak"}},
      {"caches of an account's mail and chat, by the folder named after it; a package cache's names with @; saves",
       How::plain,
       [](const ProofHome& h) {
         const std::string account = "imaps:me@example.org@imap.example.org:993";
         h.file(".cache/posthorn/headers/" + account + "/INBOX.hcache");
         h.write(".cache/posthorn/bodies/" + account + "/INBOX/1700000000-1", kTalk[5].second);
         h.file(".cache/chatty/me@example.org/avatar");
         h.file(".cache/chatty/http/blob");
         h.file(".cache/gamer/saves/slot1.dat");  // a save of no known ending, named by its folder
         h.file(".cache/gamer/icon.svg");
         h.file(".cache/pkgs/npm-@babel-core-7.2.0-abc-integrity/package.tgz");
       },
       {"cache .cache/chatty/http", "cache .cache/pkgs"},
       {".cache/posthorn/headers/imaps:me@example.org@imap.example.org:993/INBOX.hcache",
        ".cache/posthorn/bodies/imaps:me@example.org@imap.example.org:993/INBOX/1700000000-1",
        ".cache/chatty/me@example.org/avatar", ".cache/gamer/saves/slot1.dat"}},
      {"talk of other shapes under a program's log name: accounts, tagged names, notices, HTML, JSON, another script",
       How::plain,
       [](const ProofHome& h) {
         const std::vector<std::pair<std::string, std::string>> shapes = {
             {"Matrixy", "2024-11-12T10:00:01Z <@ann:example.org> are you coming\n"},
             {"Roomy",
              "2024-11-12 10:00:01 @ann:example.org: are you coming\n2024-11-12 10:00:05 @bob:example.org: ok\n"},
             {"Xmppy", "[10:00:01] ann@example.org/laptop: hi there\n[10:00:05] me@example.org/desk: hello\n"},
             {"Guildy", "[2024-11-12 10:00] ann#1234: hey everyone\n[2024-11-12 10:01] bob#9876: hi ann\n"},
             {"Noticy", "10:00 -ann- hello in a notice\n10:01 -bob- ok\n"},
             {"Pagey", "<font size=\"2\">(10:00:01 AM)</font> <b>ann:</b> hello<br/>\n"},
             {"Jsony", "{\"time\":\"2024-11-12T10:00:01Z\",\"from\":\"ann\",\"text\":\"see you at 8\"}\n"},
             {"Diary",
              "2024-11-12 08:00 \u4eca\u5929\u548c\u5b89\u5a1c\u4e00\u8d77\u559d\u5496\u5561\uff0c"
              "\u5979\u6625\u5929\u8981\u642c\u5230\u6ce2\u5c14\u56fe\u3002\n"},
         };
         for (const auto& [app, text] : shapes) h.write(".config/" + app + "/session.log", text);
       },
       {},
       {".config/Matrixy/session.log", ".config/Roomy/session.log", ".config/Xmppy/session.log",
        ".config/Guildy/session.log", ".config/Noticy/session.log", ".config/Pagey/session.log",
        ".config/Jsony/session.log", ".config/Diary/session.log"}},
      {"diagnostics naming a component, a thread or a frame after the time; a log named as a backup; no times",
       How::plain,
       [](const ProofHome& h) {
         h.write(".config/notely/log.txt",
                 "2024-11-12 10:00:01: Synchronizer: Sync target: 9\n"
                 "2024-11-12 10:00:02: Synchronizer: Completed: 3\n");
         h.write(".voxel/debug.txt",
                 "2024-11-12 10:00:01: ACTION[Main]: loaded media file 5\n"
                 "2024-11-12 10:00:02: ACTION[Main]: loaded media file 6\n");
         const std::string frames =
             "[2024.11.12-10.00.01:123][  0]LogInit: Display: Engine tick\n"
             "[2024.11.12-10.00.02:456][  1]LogInit: Display: Engine tick\n";
         h.write(".config/Studio/Deep/Saved/Logs/Deep.log", frames);
         h.write(".config/Studio/Deep/Saved/Logs/Deep-backup-2024.11.12-10.00.00.log", frames);
         h.file(".config/Studio/Deep/Saved/SaveGames/slot1.sav");
         h.write(".config/Emu2/logs/emulog.txt", "(GSDeviceVK) Pipeline cache entry 5 created\n");
         h.write(".local/share/engine/app_userdata/Game/logs/engine2024-11-11T10.00.00.log",
                 "Engine v4.2.1.stable - https://example.org\nLoaded level chunk 5\n");
       },
       {".config/Emu2/logs", ".config/Studio/Deep/Saved/Logs", ".config/notely/log.txt",
        ".local/share/engine/app_userdata/Game/logs ?", ".voxel/debug.txt"},
       {".config/Studio/Deep/Saved/SaveGames/slot1.sav"}},
      {"rotated logs compressed with gzip, read by what they unpack to",
       How::plain,
       [](const ProofHome& h) {
         h.write(".blockgame/logs/latest.log", kDiagnostics);
         h.write(".blockgame/logs/2024-11-10-1.log.gz", storedgzip::gzip(kDiagnostics));
         h.write(".ircish/logs/debug.log", kDiagnostics);
         h.write(".ircish/logs/2024-11-10.log.gz", storedgzip::gzip(kTalk[0].second));
       },
       {".blockgame/logs"},
       {".ircish/logs/2024-11-10.log.gz", ".ircish/logs/debug.log"}},
      {"an unreadable subfolder of a named row",
       How::ordinaryUser,
       [](const ProofHome& h) {
         h.file(".gradle/caches/modules-2/blob");
         h.file(".gradle/caches/locked/blob");
         ::chmod(h.at(".gradle/caches/locked").c_str(), 0);
         h.file(".cache/yarn/v6/blob");
       },
       {".gradle/caches/modules-2 ?", "dev .cache/yarn"},  // the kind rules list what in it proves
       {".gradle/caches/locked/blob"}},
      {"a mount point inside a named row",
       How::mountInside,
       [](const ProofHome& h) {
         h.file(".cache/pip/http/blob");
         h.folder(".cache/pip/sub");
         h.file("Documents/notes");
       },
       {"cache .cache/pip/http"},
       {".cache/pip/sub/notes"},
       ".cache/pip/sub"},
      {"browsers' cache folders reached through a link, or holding a document or a download in progress",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/google-chrome/Default/Cache/Cache_Data/f_000001");
         h.file(".cache/chromium/Default/Cache/f_000001");
         h.file(".cache/chromium/report.docx");
         h.file(".cache/microsoft-edge/Default/Cache/f_000001");
         h.file(".cache/microsoft-edge/Default/Cache/video.mp4.crdownload");
         h.file("Documents/moz/firefox/p.default/cache2/entries/e1");
         h.link(h.at("Documents/moz"), ".cache/mozilla");
       },
       // Beside a download in progress, the rest of its folder is still cache.
       {"browser .cache/chromium/Default", "browser .cache/google-chrome",
        "browser .cache/microsoft-edge/Default/Cache/f_000001"},
       {".cache/chromium/report.docx", ".cache/microsoft-edge/Default/Cache/video.mp4.crdownload",
        "Documents/moz/firefox/p.default/cache2/entries/e1"}},
      {"an unreadable folder in a browser's cache",
       How::ordinaryUser,
       [](const ProofHome& h) {
         h.file(".cache/opera/Default/Cache/f_000001");
         h.file(".cache/opera/locked/f_000002");
         ::chmod(h.at(".cache/opera/locked").c_str(), 0);
       },
       {"browser .cache/opera/Default"},
       {".cache/opera/locked/f_000002"}},
      {"a mount point inside a browser's cache",
       How::mountInside,
       [](const ProofHome& h) {
         h.file(".cache/vivaldi/Default/Cache/f_000001");
         h.folder(".cache/vivaldi/sub");
         h.file("Documents/notes");
       },
       {"browser .cache/vivaldi/Default"},
       {".cache/vivaldi/sub/notes"},
       ".cache/vivaldi/sub"},
      {"an XDG cache folder set outside the home: opened as given, no link crossed below it",
       How::plain,
       [](const ProofHome& h) {
         testenv::writeFile(h.dir / "xdg-cache/pip/http/blob", "x");
         testenv::writeFile(h.dir / "xdg-cache/thing/blob", "x");
         h.file("Documents/poetry/cache/thesis-draft");
         fs::create_directory_symlink(h.at("Documents/poetry"), h.dir / "xdg-cache/pypoetry");
         h.file("Documents/chrome/Default/Cache/notes");
         fs::create_directory_symlink(h.at("Documents/chrome"), h.dir / "xdg-cache/google-chrome");
       },
       {"cache xdg-cache/thing", "dev xdg-cache/pip"},
       {"Documents/poetry/cache/thesis-draft", "Documents/chrome/Default/Cache/notes"},
       "",
       true},
      {"an app's temporary folder holding documents of the MIME database; one of scratch files",
       How::plain,
       [](const ProofHome& h) {
         for (const char* name : {"thesis.md", "notes.org", "report.lyx", "sheet.gnumeric", "data.csv"})
           h.file(std::string(".config/Writer/tmp/") + name);
         h.file(".config/Writer/tmp/a1b2.tmp");
         h.file(".config/Scratch/tmp/a1b2.tmp");
         h.file(".config/Scratch/tmp/blob.bin");
       },
       {".config/Scratch/tmp"},
       {".config/Writer/tmp/thesis.md", ".config/Writer/tmp/notes.org", ".config/Writer/tmp/report.lyx",
        ".config/Writer/tmp/sheet.gnumeric", ".config/Writer/tmp/data.csv"}},
      {"a cache of the caches folder with one icon: its proved parts are listed",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/iconic/icon.svg");
         h.file(".cache/iconic/http/blob");
         h.file(".cache/iconic/drafts/poster.kra");
         h.file(".cache/pictures/thumb.png");  // pictures are what a cache is made of
       },
       {"cache .cache/iconic/http", "cache .cache/pictures"},
       {".cache/iconic/icon.svg", ".cache/iconic/drafts/poster.kra"}},
      {"autosaves and documents in a cache",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/drawer/drawing-20240101-1234-1.svg");
         h.file(".cache/drawer/render/blob");
         h.file(".config/Sketcher/cache/recovery/blob");
         h.file(".config/Writer/Cache/report.docx~");
         h.file(".local/share/Editor/cache/#notes.txt#");
         h.file(".cache/plain/blob");
       },
       {"cache .cache/drawer/render ?", "cache .cache/plain"},
       {".cache/drawer/drawing-20240101-1234-1.svg", ".config/Sketcher/cache/recovery/blob",
        ".config/Writer/Cache/report.docx~", ".local/share/Editor/cache/#notes.txt#"}},
      {"downloads in progress",
       How::plain,
       [](const ProofHome& h) {
         h.file(".config/P2P/Temp/001.part");
         h.file(".config/P2P/Temp/001.part.met");
         h.file(".local/share/Getter/cache/video.mp4.crdownload");
         h.file(".local/share/Torrents/cache/disc.iso.!qB");
         h.file(".local/share/Torrents/tmp/incomplete/disc.iso");
         h.file(".cache/fetcher/disc.iso");
         h.file(".cache/fetcher/disc.iso.aria2");
         h.file(".cache/sharer/film.mkv.incomplete");
       },
       {},
       {".config/P2P/Temp/001.part", ".config/P2P/Temp/001.part.met", ".local/share/Getter/cache/video.mp4.crdownload",
        ".local/share/Torrents/cache/disc.iso.!qB", ".local/share/Torrents/tmp/incomplete/disc.iso",
        ".cache/fetcher/disc.iso", ".cache/sharer/film.mkv.incomplete"}},
      {"downloads in progress of each downloader Debian ships, beside what is cache",
       How::plain,
       [](const ProofHome& h) {
         h.file(".cache/mirrorer/kit_1.0_amd64.deb");  // lftp's pget, its state beside the file
         h.file(".cache/mirrorer/kit_1.0_amd64.deb.lftp-pget-status");
         h.file(".cache/mirrorer/http/blob");
         h.file(".cache/mirrorer/.in.tools_2.0_amd64.deb.");  // lftp's temporary name
         h.file(".cache/fastget/Editor.AppImage");            // axel's
         h.file(".cache/fastget/Editor.AppImage.st");
         h.file(".cache/fastget/http/blob");
         h.file(".cache/webview/report.pdf.wkdownload");  // WebKitGTK's
         h.file(".cache/webview/http/blob");
         h.file(".cache/seeder/disc.iso.!bt");
         h.file(".cache/seeder/film.mkv.az!");
         h.file(".cache/seeder/http/blob");
         h.file(".cache/clipper/talk.f137.mp4.part-Frag12");  // yt-dlp's fragments and state
         h.file(".cache/clipper/talk.mp4.ytdl");
         h.file(".cache/clipper/http/blob");
       },
       {"cache .cache/clipper/http", "cache .cache/fastget/http", "cache .cache/mirrorer/http",
        "cache .cache/seeder/http", "cache .cache/webview/http"},
       {".cache/mirrorer/kit_1.0_amd64.deb", ".cache/mirrorer/kit_1.0_amd64.deb.lftp-pget-status",
        ".cache/mirrorer/.in.tools_2.0_amd64.deb.", ".cache/fastget/Editor.AppImage",
        ".cache/fastget/Editor.AppImage.st", ".cache/webview/report.pdf.wkdownload", ".cache/seeder/disc.iso.!bt",
        ".cache/seeder/film.mkv.az!", ".cache/clipper/talk.f137.mp4.part-Frag12", ".cache/clipper/talk.mp4.ytdl"}},
  };
  const bool mayMount = testenv::mayBindMount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProofHome h;
    if (c.cacheOutside) h.roots.cacheHome = h.dir / "xdg-cache";
    c.build(h);
    int answer = 0;
    switch (c.how) {
      case How::plain: {
        answer = check(h, c.want, c.kept);
        // With the home held open, as a scan holds it: the same, call after call.
        const JunkKinds::HeldHome held(h.roots.home);
        for (int round = 0; round < 2; ++round) answer |= check(h, c.want, c.kept);
        break;
      }
      case How::ordinaryUser:
        answer = asOrdinaryUser(h, [&] { return check(h, c.want, c.kept); });
        if (answer == testenv::kNoMount) {
          std::cout << "skipped \"" << c.what << "\": this process cannot become an ordinary account\n";
          continue;
        }
        break;
      case How::mountInside:
        if (!mayMount) {
          std::cout << "skipped \"" << c.what << "\": no mount namespace of its own may be made here\n";
          continue;
        }
        answer = testenv::withBindMount(h.at(mountSource), h.at(c.mountAt), [&] { return check(h, c.want, c.kept); });
        break;
    }
    EXPECT_EQ(answer, 0);
  }
}

}  // namespace
