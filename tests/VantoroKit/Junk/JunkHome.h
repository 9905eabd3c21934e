// A fixture home folder with every place the junk scanner looks at.
//
// Files hold real bytes (a sparse or truncated file allocates nothing and
// would drop out of the scan), sized in whole 4 KiB blocks so allocated
// sizes are exact. Sizes are distinct within each category, so the order of
// every list is fixed whatever order the file system lists entries in.
#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "tests/TestEnv.h"

namespace junkhome {

namespace fs = std::filesystem;
constexpr int64_t kBlock = 4096;

// Writes `blocks` blocks of incompressible bytes.
inline void blocks(const std::string& path, int n) {
  std::mt19937_64 rng(std::hash<std::string>{}(path));
  std::string data(static_cast<size_t>(n) * kBlock, '\0');
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  testenv::writeFile(path, data);
}

// Writes `n` blocks of a program's diagnostics, or of people talking, as a log's head reads.
inline void textBlocks(const std::string& path, int n, bool talk = false) {
  std::string data;
  for (int i = 0; data.size() < static_cast<size_t>(n) * kBlock; ++i)
    data += talk ? "[10:" + std::to_string(10 + i % 50) + "] <ann> line " + std::to_string(i) + " of our talk\n"
                 : "2024-11-12 10:00:" + std::to_string(10 + i % 50) + " INFO [main] step " + std::to_string(i) + "\n";
  data.resize(static_cast<size_t>(n) * kBlock);
  testenv::writeFile(path, data);
}

inline void setTreeTime(const std::string& root, std::chrono::system_clock::time_point t) {
  auto ft = std::chrono::file_clock::from_sys(t);
  std::vector<fs::path> all;
  for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
  // Deepest first, so setting a folder's time is not undone by its children.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!fs::is_symlink(*it)) fs::last_write_time(*it, ft);
  }
  fs::last_write_time(root, ft);
}

// Every file below `root` (or `root` itself) with its bytes; link targets as text.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  if (fs::is_symlink(root)) return {{"", "-> " + fs::read_symlink(root).string()}};
  if (!fs::is_directory(root)) return {{"", testenv::readFile(root)}};
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[rel] = testenv::readFile(e.path());
    else
      out[rel + "/"] = "";
  }
  return out;
}

inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(12);
}

// 5 March 2024, 12:00 UTC, as seconds since 1 January 2001.
constexpr int32_t kBackupDate2001 = 731332800;

inline void xmlInfo(const std::string& path, const std::string& device) {
  testenv::writeFile(path,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n"
                     "\t<key>Device Name</key>\n\t<string>" +
                         device +
                         "</string>\n"
                         "\t<key>Last Backup Date</key>\n\t<date>2024-03-05T12:00:00Z</date>\n"
                         "\t<key>Product Type</key>\n\t<string>iPhone15,2</string>\n"
                         "</dict>\n</plist>\n");
}

inline void binaryInfo(const std::string& path, const std::string& device, bool withDate) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Device Name", plist_new_string(device.c_str()));
  if (withDate) plist_dict_set_item(dict, "Last Backup Date", plist_new_date(kBackupDate2001, 0));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(dict, &bin, &len);
  testenv::writeFile(path, std::string(bin, len));
  free(bin);
  plist_free(dict);
}

// Builds the whole fixture under `home`. `fullAccess` creates the folder
// whose listing stands for full-disk access.
inline void build(const std::string& home, bool fullAccess = true) {
  auto at = [&](const std::string& rel) { return home + "/" + rel; };
  if (fullAccess) fs::create_directories(at("Library/Safari"));

  // ~/Library/Caches, one child per kind, plus the odd cases.
  const std::string caches = "Library/Caches/";
  blocks(at(caches + "Google/Chrome/data_0"), 3);
  blocks(at(caches + "google/other"), 13);  // lower case: a browser cache without the label
  blocks(at(caches + "com.apple.Safari/Cache.db"), 2);
  blocks(at(caches + "Firefox/Profiles/x/cache2"), 5);
  blocks(at(caches + "com.example.app.ShipIt/update.zip"), 4);
  blocks(at(caches + "com.adobe.Photoshop/render"), 6);
  blocks(at(caches + "com.blender.cache/frames"), 10);
  blocks(at(caches + "com.spotify.client/Data/a"), 7);
  blocks(at(caches + "com.microsoft.teams2/x"), 3);
  blocks(at(caches + "com.apple.dt.Xcode/cache"), 8);
  blocks(at(caches + "Homebrew/downloads/pkg.tar.gz"), 9);
  blocks(at(caches + "electron/x"), 2);
  blocks(at(caches + "com.apple.Siri/x"), 3);
  blocks(at(caches + "GeoServices/tiles"), 1);
  blocks(at(caches + "SiriTTS/voice"), 2);
  blocks(at(caches + "npm-cache/x"), 11);
  blocks(at(caches + ".DS_Store"), 1);
  fs::create_directories(at(caches + "EmptyCache"));
  blocks(at("Elsewhere/big"), 40);
  fs::create_symlink(at("Elsewhere"), at(caches + "LinkedCache"));  // a link is measured as itself

  // Browser folders under Application Support.
  const std::string support = "Library/Application Support/";
  blocks(at(support + "Google/Chrome/GrShaderCache/a"), 1);
  blocks(at(support + "Google/Chrome/Default/Code Cache/js/a"), 12);
  blocks(at(support + "Google/Chrome/Default/Service Worker/CacheStorage/a"), 3);
  blocks(at(support + "Google/Chrome/Default/Service Worker/ScriptCache/a"), 1);
  blocks(at(support + "Google/Chrome/Profile 3/GPUCache/a"), 14);
  blocks(at(support + "Google/Chrome/System Profile/GPUCache/a"), 20);  // no profile
  blocks(at(support + "Google/Chrome/Default/History"), 20);            // kept
  blocks(at(support + "Microsoft Edge/Profile/GPUCache/a"), 20);        // "Profile" alone is none
  blocks(at(support + "BraveSoftware/Brave-Browser/Guest Profile/GPUCache/a"), 15);

  // Device software, Mail, logs.
  blocks(at("Library/iTunes/iPhone Software Updates/iPhone15,2_17.2_Restore.ipsw"), 16);
  blocks(at("Library/iTunes/iPad Software Updates/iPad13,1_17.1_Restore.ipsw"), 17);
  blocks(at("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/4F1C/invoice.pdf"), 2);
  blocks(at("Library/Logs/DiagnosticReports/app.crash"), 3);
  blocks(at("Library/Logs/install.log"), 1);
  testenv::writeFile(at("Library/Logs/empty.log"), "");  // allocates nothing: not listed

  // Device backups: XML Info.plist, binary without date, none at all, a stray file.
  const std::string backups = support + "MobileSync/Backup/";
  xmlInfo(at(backups + "00008110-AAAA/Info.plist"), "Ann's iPhone");
  blocks(at(backups + "00008110-AAAA/Manifest.db"), 30);
  binaryInfo(at(backups + "00008120-BBBB/Info.plist"), "Ann's iPad", true);
  blocks(at(backups + "00008120-BBBB/Manifest.db"), 25);
  binaryInfo(at(backups + "00008130-CCCC/Info.plist"), "Old iPod", false);
  blocks(at(backups + "00008130-CCCC/Manifest.db"), 18);
  blocks(at(backups + "00008140-DDDD/Manifest.db"), 20);
  blocks(at(backups + "stray.bin"), 4);

  // Cloud-storage clients.
  blocks(at(support + "Google/DriveFS/Logs/drive_fs.txt"), 2);
  blocks(at(support + "Google/DriveFS/113277/thumbnails_cache/a"), 5);
  blocks(at(support + "Google/DriveFS/cef_cache/Cache/a"), 1);
  blocks(at("Library/Containers/com.microsoft.OneDrive-mac/Data/Library/Caches/com.microsoft.OneDrive/a"), 6);
  blocks(at("Library/Containers/com.microsoft.OneDrive-mac/Data/Library/Logs/Sync/a"), 3);
  blocks(at("Dropbox/.dropbox.cache/a"), 7);
  blocks(at("Dropbox/Documents/synced.txt"), 50);  // synced: never listed
  blocks(at("Dropbox (Personal)/.dropbox.cache/a"), 8);
  blocks(at("Library/CloudStorage/Dropbox-Team/.dropbox.cache/a"), 9);
  blocks(at("MEGA/.debris/old"), 10);
  blocks(at(support + "Box/Box/logs/a"), 4);

  // Downloads: installers at the top level only.
  blocks(at("Downloads/Setup.DMG"), 6);
  blocks(at("Downloads/tool.XIP"), 2);
  blocks(at("Downloads/archive.zip/inside/a"), 3);  // a folder with an installer extension
  blocks(at("Downloads/source.tar.gz"), 5);
  blocks(at("Downloads/photos.7z"), 5);
  blocks(at("Downloads/nested/inner.dmg"), 5);

  // The Trash that items are moved into.
  blocks(at(".local/share/Trash/files/old-report.pdf"), 2);
  testenv::writeFile(at(".local/share/Trash/info/old-report.pdf.trashinfo"),
                     "[Trash Info]\nPath=" + at("Documents/old-report.pdf") + "\nDeletionDate=2024-01-02T03:04:05\n");

  // Developer places.
  blocks(at("Library/Developer/Xcode/DerivedData/App-abcdef/Build/a"), 21);
  blocks(at("Library/Developer/CoreSimulator/Caches/dyld/a"), 4);
  blocks(at("Library/Developer/Xcode/Archives/2024-01-01/App.xcarchive/a"), 6);
  blocks(at("Library/Developer/Xcode/iOS DeviceSupport/17.2 (21C62)/Symbols/a"), 12);
  blocks(at(".npm/_cacache/content-v2/a"), 3);
  blocks(at(".cache/pip/http/a"), 2);
  blocks(at("Library/pnpm/store/v3/a"), 5);
  blocks(at(".cache/huggingface/hub/a"), 6);

  // Projects: an old one with node_modules, a fresh one, and one hidden under ~/Library.
  blocks(at("Projects/oldapp/package.json"), 1);
  blocks(at("Projects/oldapp/src/index.js"), 1);
  blocks(at("Projects/oldapp/node_modules/left-pad/index.js"), 9);
  blocks(at("Projects/oldapp/node_modules/left-pad/node_modules/inner/index.js"), 1);
  blocks(at("Projects/oldapp/.git/HEAD"), 1);
  setTreeTime(at("Projects/oldapp"), utc(2023, 6, 15));
  // A change in the object store does not make the project recent.
  blocks(at("Projects/oldapp/.git/objects/ab/cdef"), 1);
  fs::last_write_time(at("Projects/oldapp/.git"), std::chrono::file_clock::from_sys(utc(2023, 6, 15)));
  fs::last_write_time(at("Projects/oldapp"), std::chrono::file_clock::from_sys(utc(2023, 6, 15)));
  blocks(at("Projects/newapp/package.json"), 1);
  blocks(at("Projects/newapp/node_modules/x/index.js"), 7);
  blocks(at("Library/Mobile/proj/node_modules/x/index.js"), 7);
  setTreeTime(at("Library/Mobile"), utc(2022, 1, 1));
}

// Paths of buildLinux() that hold what the user keeps: no scan item may be,
// lie in or hold one of them.
inline const std::vector<std::string>& linuxKept() {
  static const std::vector<std::string> kept{".config/google-chrome/Default/Cookies",
                                             ".config/google-chrome/Default/History",
                                             ".config/google-chrome/Default/Login Data",
                                             ".config/google-chrome/Default/Local Storage/leveldb/000003.log",
                                             ".mozilla/firefox/ab12.default-esr/cookies.sqlite",
                                             ".mozilla/firefox/ab12.default-esr/places.sqlite",
                                             ".cache/keyrings/login.keyring",
                                             ".config/app/settings.ini",
                                             ".xsession-errors",
                                             ".local/state/wireplumber/restore-stream",
                                             ".local/share/keyrings/login.keyring",
                                             "Downloads/notes.txt",
                                             "Downloads/tool_2.0_amd64.deb",        // a download in progress:
                                             "Downloads/tool_2.0_amd64.deb.aria2",  // its control file beside it
                                             "Downloads/kit_3.0_amd64.deb",         // lftp's pget and its state
                                             "Downloads/kit_3.0_amd64.deb.lftp-pget-status",
                                             "Downloads/Editor-x86_64.AppImage",  // axel's and its state
                                             "Downloads/Editor-x86_64.AppImage.st",
                                             "Downloads/Runner.AppImage",
                                             ".config/Code/User/settings.json",
                                             ".config/Code/Local Storage/leveldb/000003.log",
                                             ".config/Code/Cookies",
                                             ".var/app/org.gnome.Maps/data/maps/places.json",
                                             ".var/app/org.gnome.Maps/config/glib-2.0/settings",
                                             ".var/app/com.removed.App/cache/a",
                                             "snap/firefox/common/.mozilla/firefox/p/cookies.sqlite",
                                             "go/bin/gopls",
                                             ".rustup/toolchains/stable/lib/librustc.so",
                                             ".m2/settings.xml",
                                             ".cache/pypoetry/virtualenvs/proj/bin/python",
                                             ".local/share/pipx/venvs/black/bin/black",
                                             "Documents/report.deb/notes.txt"};
  return kept;
}

// A Linux home as a desktop user has it: caches in the XDG cache folder, the
// browsers' own folders, package managers' caches, logs, and installers in
// Downloads and in a translated XDG download folder; beside them what must be
// kept (linuxKept()).
inline void buildLinux(const std::string& home) {
  auto at = [&](const std::string& rel) { return home + "/" + rel; };
  // The XDG cache folder: one child per kind, the browsers' caches, package managers.
  blocks(at(".cache/thumbnails/large/a.png"), 11);
  blocks(at(".cache/fontconfig/cache-9"), 2);
  blocks(at(".cache/spotify/Data/a"), 7);
  blocks(at(".cache/JetBrains/IdeaIC2023.3/index/a"), 9);
  blocks(at(".cache/google-chrome/Default/Cache/Cache_Data/data_0"), 23);
  blocks(at(".cache/mozilla/firefox/ab12.default-esr/cache2/entries/E1"), 19);
  blocks(at(".cache/pip/http-v2/a"), 5);
  blocks(at(".cache/yarn/v6/npm-left-pad/a"), 6);
  blocks(at(".cache/go-build/00/a-d"), 4);
  blocks(at(".cache/huggingface/hub/a"), 8);
  blocks(at(".npm/_cacache/content-v2/a"), 3);
  blocks(at(".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.crate"), 10);
  blocks(at(".gradle/caches/modules-2/a"), 12);
  // Caches of the Linux survey: toolchains' downloads, apps' caches, Firefox's other folders.
  blocks(at(".cache/mozilla/firefox/ab12.default-esr/startupCache/s"), 3);
  blocks(at("go/pkg/mod/cache/download/a"), 20);
  blocks(at(".m2/repository/org/a.jar"), 16);
  blocks(at(".npm/_npx/1a2b/node_modules/a"), 2);
  blocks(at(".local/share/pnpm/store/v3/files/a"), 7);
  blocks(at(".yarn/berry/cache/a.zip"), 9);
  blocks(at(".local/share/pipx/.cache/a"), 14);
  blocks(at(".cache/pypoetry/cache/a"), 1);
  blocks(at(".cache/pypoetry/artifacts/a"), 8);
  blocks(at(".cargo/registry/src/index/serde/lib.rs"), 11);
  blocks(at(".cargo/git/checkouts/a/b"), 13);
  blocks(at(".cache/ccache/0/a"), 17);
  blocks(at(".config/Code/Cache/Cache_Data/a"), 5);
  blocks(at(".config/Code/Code Cache/js/a"), 6);
  blocks(at(".config/Code/GPUCache/a"), 7);
  blocks(at(".config/Code/CachedData/a"), 8);
  blocks(at(".var/app/org.gnome.Maps/cache/tiles/a"), 10);
  fs::create_directories(at(".local/share/flatpak/app/org.gnome.Maps"));
  blocks(at("snap/firefox/common/.cache/mozilla/a"), 15);
  blocks(at(".thumbnails/normal/a.png"), 9);
  testenv::writeFile(at(".cache/motd.legal-displayed"), "");
  fs::create_directories(at(".cache/empty"));
  // Browsers' data folders: cache folders listed, the rest kept.
  blocks(at(".config/google-chrome/GrShaderCache/a"), 1);
  blocks(at(".config/google-chrome/Default/GPUCache/a"), 13);
  blocks(at(".config/google-chrome/Default/Service Worker/CacheStorage/a"), 3);
  // Logs: the state folder's logs and the last session's; the live one kept.
  textBlocks(at(".local/state/nvim/log"), 2);
  blocks(at(".xsession-errors.old"), 1);
  textBlocks(at(".local/state/app/app.log"), 3);
  textBlocks(at(".local/share/xorg/Xorg.0.log.old"), 4);
  textBlocks(at(".npm/_logs/2024-01-01-debug-0.log"), 5);
  // Installers in Downloads and in the download folder of user-dirs.dirs.
  blocks(at("Downloads/app_1.0_amd64.deb"), 21);
  blocks(at("Downloads/Tool-x86_64.AppImage"), 17);
  blocks(at("Downloads/tool-1.0.x86_64.rpm"), 15);
  blocks(at("Downloads/org.example.App.flatpakref"), 1);
  blocks(at("Downloads/driver.run"), 14);
  blocks(at("Downloads/Setup.dmg"), 16);
  blocks(at("Downloads/debian-12.9.0-amd64-netinst.iso"), 25);
  blocks(at("Downloads/raspios.img"), 24);
  blocks(at("T\xc3\xa9l\xc3\xa9"
            "chargements/setup_2.0_amd64.deb"),
         18);
  testenv::writeFile(at(".config/user-dirs.dirs"),
                     "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
                     "chargements\"\n");
  // What must be kept.
  for (const std::string& rel : linuxKept()) blocks(at(rel), 2);
  // An AppImage in Downloads that a desktop entry runs is the installed app.
  testenv::writeFile(
      at(".local/share/applications/runner.desktop"),
      "[Desktop Entry]\nType=Application\nName=Runner\nExec=\"" + at("Downloads/Runner.AppImage") + "\" %U\n");
  fs::permissions(at("Downloads/Runner.AppImage"), fs::perms::owner_exec, fs::perm_options::add);
}

// Paths of buildKinds() that are the user's, an app's data, settings,
// secrets or conversations, whatever their names say: no scan item may be,
// lie in or hold one of them.
inline const std::vector<std::string>& kindsKept() {
  static const std::vector<std::string> kept{
      "code/proj/cache/build.o",                            // outside a dot folder
      "Pictures/Cache Valley/IMG_0001.jpg",                 // an album
      ".config/Quillpad/config",                            // settings beside a cache
      ".config/Quillpad/Local Storage/leveldb/000003.log",  // a database's own log
      ".local/share/Lumen/cache/library.db",                // a database inside a cache
      ".local/share/Lumen/cache/albums/a",                  // beside it, not cache by name
      ".toolbox/cache/envs/base/bin/python",                // an environment inside a cache
      ".toolbox/cache/gradle.properties",                   // settings inside a cache
      ".cloudy/cache/credentials.json",                     // credentials inside a cache
      ".local/share/emu/machines/win/cache/disk.qcow2",     // a virtual machine's disk
      ".android/avd/Pixel.avd/cache.img",                   // an emulator's disk
      ".config/Chatter/attachments.noindex/ab/photo.jpg",   // a messenger's attachments
      ".config/Chatter/cache.noindex/x",                    // marked as data
      ".purple/logs/jabber/ann/bob/2024-01-01.html",        // conversations
      ".oh-my-shell/.git/logs/HEAD",                        // a repository's history
      ".aws/cli/cache/role.json",                           // cached credentials
      ".vim/tmp/%home%ann%notes.txt.swp",                   // unsaved edits
      ".local/share/Gamer/htmlcache/Cookies",               // a web view's logins
      ".local/share/Gamer/htmlcache/Local Storage/leveldb/000005.ldb",
      ".local/share/Vantoro/cache/x",  // our own
      ".config/Vantoro/logs/x.log",
      ".julia/logs/repl_history.jl",  // a logs folder that holds history
      ".julia/logs/manifest_usage.toml",
      "elsewhere/big",                              // behind a link
      "Documents/cache/a",                          // behind a snap's chain of links
      ".config/Ledger/logs/2024/jan/budget.xlsx",   // three levels down a logs folder
      ".config/Notary/logs/backlog.xlsx",           // "log" in a document's name
      ".config/Notary/logs/Biology notes.docx",     //
      ".config/Talkie/logs/general.log",            // a chat program's conversations
      ".config/Talkie/logs/ann.log",                //
      ".config/Chatter2/logs/private/ann.log",      // logs shaped like conversations
      ".config/Chatter2/logs/rooms/general.log",    //
      ".cache/drawer/drawing-20240101-1234-1.svg",  // an autosave, the only copy after a crash
      ".config/Sketcher/cache/recovery/doc",        // a recovery folder in a cache
      ".config/P2P/Temp/001.part",                  // a download in progress
      ".config/P2P/Temp/001.part.met",
      ".config/Gossip/logs/2024-11-12.log",  // talk in a logs folder, with no desktop entry
      ".local/share/talkterm/chatlogs/me_at_example.org/ann_at_example.org/2024_11_12.log",
      ".ircer/logs/libera/ann.log",
      ".mailer/imapcache/imap.example.org/ann/INBOX/1",  // a mail client's message cache
      ".cache/gamey/save1.sav",                          // a game's save beside its shader cache
      ".config/Gamey/ShaderCache/slot1.sav",
      ".local/state/notes/logbook.xlsx",  // names that merely start with "log"
      ".local/state/notes/logo.png",
      ".local/state/notes/login-keys.sqlite",
      "Documents/repository/thesis.docx",                                  // behind ~/.m2, a link
      "Work/.cache/blob",                                                  // behind a snap's common, a link
      ".gradle/wrapper/dists/gradle-8.5-bin/abc/gradle-8.5-bin.zip.part",  // a download in progress
      ".cache/pip/report.docx~",                                           // an autosave
      ".config/Quire/tmp/thesis.md",                                       // documents in an app's temporary folder
      ".config/Quire/tmp/data.csv",
      ".cache/iconic/icon.svg",             // a drawing in a cache: the rest of it is listed
      ".local/share/Retro/changelog.txt",   // dated lines under a word that ends in "log"
      ".talk.log",                          // a hidden log of the home that holds talk
      ".local/share/daybook/latest.log",    // a journal under a program's log name
      ".local/share/stride/logs/2024.log",  // notes dated by day alone
      ".config/Csvchat/logs/latest.log",    // chat lines as comma-separated values
      ".cache/posthorn/headers/imaps:me@example.org@imap.example.org:993/INBOX.hcache"};  // an account's mail
  return kept;
}

// A home whose junk only the kind rules find: for each kind, apps that no
// places row names, in every kind of app folder (settings, data, a dot
// folder, a Flatpak's, a Snap's, Wine and Proton prefixes); beside them
// what must be kept (kindsKept()).
inline void buildKinds(const std::string& home) {
  auto at = [&](const std::string& rel) { return home + "/" + rel; };
  // Caches.
  blocks(at(".config/Quillpad/Cache/Cache_Data/data_1"), 5);
  blocks(at(".tessera/cache/tiles/a"), 6);
  blocks(at(".nv/GLCache/4f2e/a"), 7);
  blocks(at(".var/app/org.example.Notes/config/Notes/GPUCache/a"), 3);
  blocks(at("snap/drawit/41/.config/drawit/Cache/a"), 9);
  fs::create_directory_symlink("41", at("snap/drawit/current"));  // the revision in use
  blocks(at(".local/share/Lumen/cache/GPUCache/a"), 4);
  blocks(at(".config/Chatter/Cache/a"), 10);
  blocks(at(".oh-my-shell/cache/completions"), 11);
  blocks(at(".local/share/Gamer/htmlcache/Cache/a"), 12);
  // Logs.
  textBlocks(at(".config/Quillpad/logs/main.log"), 4);
  blocks(at(".local/share/Tessera/tessera.log"), 2);
  blocks(at(".local/share/Tessera/tessera.log.1"), 1);
  textBlocks(at(".local/share/inkpot.log"), 2);  // an app's log beside the apps' folders
  textBlocks(at(".local/state/quill/logs/2024-01-01/window1/renderer.log"), 3);
  // Crash reports.
  blocks(at(".config/Quillpad/Crashpad/completed/1f3e.dmp"), 3);
  testenv::writeFile(at(".config/Quillpad/Crashpad/settings.dat"), "x");
  blocks(at(".local/share/Gamer/dumps/crash_20240101.dmp"), 6);
  blocks(at(".blocky/crash-reports/crash-2024-05-01_10.00.00-client.txt"), 5);
  // Caches of a format with a version in their name, and an artwork cache.
  blocks(at(".config/talker/media_messaging/media_cache_v3/ab"), 7);
  blocks(at(".blocky/webcache2/a"), 8);
  blocks(at(".mediacentre/userdata/Thumbnails/0/a.jpg"), 9);
  // Temporary folders: an app's, and Windows ones in a Wine and a Proton prefix.
  blocks(at(".tessera/tmp/upload.part"), 8);
  testenv::writeFile(at(".wine/system.reg"), "WINE REGISTRY Version 2\n");
  blocks(at(".wine/drive_c/users/ann/AppData/Local/Temp/setup.tmp"), 5);
  blocks(at(".wine/drive_c/windows/temp/x"), 1);
  blocks(at(".wine/drive_c/Program Files/App/cache/assets"), 13);  // a program's own files
  const std::string pfx = ".local/share/Steam/steamapps/compatdata/440/pfx/";
  testenv::writeFile(at(pfx + "system.reg"), "WINE REGISTRY Version 2\n");
  blocks(at(pfx + "drive_c/users/steamuser/Temp/a"), 2);
  // What must be kept.
  for (const std::string& rel : kindsKept()) blocks(at(rel), 2);
  blocks(at(".toolbox/cache/dl/pkg.tar"), 3);  // in a cache with an environment: not its own cache folder
  fs::create_directories(at(".config/Linky"));
  fs::create_directory_symlink(at("elsewhere"), at(".config/Linky/Cache"));
  // Beside what must be kept, the junk the same folders hold.
  fs::create_directories(at("snap/foo"));
  fs::create_directory_symlink(at("Documents"), at("snap/foo/x1"));
  fs::create_directory_symlink("x1", at("snap/foo/current"));
  blocks(at(".config/Ledger/logs/ledger.log"), 3);  // a log's name alone, its head binary: listed unticked
  blocks(at(".config/Notary/logs/notary.log"), 2);
  testenv::writeFile(at(".local/share/applications/org.example.Talkie.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Talkie\nExec=talkie %U\n"
                     "Categories=Network;InstantMessaging;\n");
  blocks(at(".config/Talkie/logs/debug.log"), 2);
  blocks(at(".config/Talkie/Cache/a"), 3);
  blocks(at(".config/Chatter2/logs/transfers.log"), 1);
  blocks(at(".cache/drawer/render/blob"), 4);
  blocks(at(".cache/plainapp/blob"), 5);
  blocks(at(".config/P2P/Temp/upload.tmp"), 2);
  // Deeper than three levels, crash folders by their common names, Python's bytecode.
  textBlocks(at(".blocklauncher/instances/pack/profiles/p1/logs/latest.log"), 3);
  blocks(at(".config/Racer/CrashLog/report.txt"), 2);
  blocks(at(".local/share/Tool/lib/__pycache__/a.cpython-311.pyc"), 2);
  // Conversations, mail, saves and documents beside junk, read by what they hold.
  for (const char* rel : {".config/Gossip/logs/2024-11-12.log",
                          ".local/share/talkterm/chatlogs/me_at_example.org/ann_at_example.org/2024_11_12.log",
                          ".ircer/logs/libera/ann.log"})
    textBlocks(at(rel), 2, true);
  textBlocks(at(".config/Gossip/logs/debug.log"), 1);
  textBlocks(at(".local/share/talkterm/talkterm.log"), 3);
  testenv::writeFile(at(".mailer/imapcache/imap.example.org/ann/INBOX/1"),
                     "Return-Path: <ann@example.org>\nReceived: from mx\nFrom: Ann <ann@example.org>\n"
                     "Subject: Lunch\nMessage-ID: <1@example.org>\n\nSee you.\n");
  testenv::writeFile(at(".local/share/applications/org.example.Mailer.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Mailer\nExec=mailer\nCategories=Office;Email;\n");
  blocks(at(".cache/gamey/pipeline_cache.bin"), 4);
  blocks(at(".config/Gamey/ShaderCache/s1.bin"), 3);
  // Logs found by their heads: loose under any "*log.txt" name, hidden in the home.
  textBlocks(at(".local/share/Retro/emulog.txt"), 2);
  textBlocks(at(".local/share/Retro/changelog.txt"), 1);
  textBlocks(at(".syncd.log"), 1);
  textBlocks(at(".talk.log"), 1, true);
  textBlocks(at(".local/state/notes/notes.log"), 2);
  fs::create_directory_symlink(at("Documents"), at(".m2"));
  fs::create_directories(at("snap/editor"));
  fs::create_directory_symlink(at("Work"), at("snap/editor/common"));
  blocks(at(".gradle/wrapper/dists/gradle-8.5-bin/abc/gradle-8.5/lib.jar"), 5);
  blocks(at(".cache/pip/http/blob"), 6);
  blocks(at(".config/Quire/tmp/a1b2.tmp"), 1);
  blocks(at(".cache/iconic/http/blob"), 7);
  // Diagnostics whatever their names: a logs folder, loose files in an app's folder.
  textBlocks(at(".config/Emul/logs/2024-11-12.txt"), 2);
  textBlocks(at(".config/Emul/logs/emulog.txt"), 1);
  textBlocks(at(".local/share/Painter/log.txt"), 3);
  textBlocks(at(".local/share/Painter/app.log.bak0"), 1);
  // A journal dated line by line, and diagnostics naming a component after the time.
  std::string journal, components;
  for (int i = 0; journal.size() < 2 * kBlock; ++i) {
    journal += "2024-11-" + std::to_string(10 + i % 20) + " 08:00  Coffee with Ann, she is moving in the spring.\n";
    components += "2024-11-12 10:00:" + std::to_string(10 + i % 50) + ": Synchronizer: Sync target: 9\n";
  }
  testenv::writeFile(at(".local/share/daybook/latest.log"), journal);
  testenv::writeFile(at(".config/Notely/log.txt"), components);
  testenv::writeFile(at(".local/share/stride/logs/2024.log"), "2024-11-12 Ran 5k.\n2024-11-13 Rest.\n");
  testenv::writeFile(at(".config/Csvchat/logs/latest.log"), "2024-11-12 10:00:01,ann,see you at 3\n");
  blocks(at(".cache/posthorn/http/blob"), 3);  // the rest of a mail reader's cache is cache
}

}  // namespace junkhome
