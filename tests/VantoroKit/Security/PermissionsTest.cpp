// Privacy permissions: real SQLite databases in a temporary folder, laid out
// as the system's (a table "access" with the four columns read), and a fake
// lookup of installed applications.
#include "VantoroKit/Security/Permissions.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "tests/TestEnv.h"

namespace {

// One row to insert. The fields are bound in this order to the first four columns, and the
// remaining two get fixed values that the reader has no use for.
struct Grant {
  const char* service;
  const char* client;  // nullptr: NULL
  int clientType;
  int auth;
};

// Writes a database at `path` holding `grants` in order, with the columns of
// the system's layout that the reader ignores beside them.
void database(const std::string& path, const std::vector<Grant>& grants,
              const char* table =
                  "CREATE TABLE access (service TEXT, client TEXT, client_type INTEGER, "
                  "auth_value INTEGER, auth_reason INTEGER, indirect_object_identifier TEXT)") {
  // SQLite creates a missing database file but not the folders above it, so these must exist
  // before the open.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  // ASSERT_ macros need a function that returns void. A failure here ends this helper but not the
  // calling test, which then goes on with an incomplete database.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, table, nullptr, nullptr, nullptr), SQLITE_OK);
  // Leaves before the INSERT is prepared. That is needed for a caller that passes a table of
  // another name, since preparing against a missing "access" would fail.
  if (grants.empty()) return (void)sqlite3_close(db);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO access VALUES (?, ?, ?, ?, 4, 'UNUSED')", -1, &st, nullptr), SQLITE_OK);
  for (const Grant& g : grants) {
    sqlite3_bind_text(st, 1, g.service, -1, SQLITE_TRANSIENT);
    // Bound values survive sqlite3_reset, so NULL has to be bound explicitly. Skipping the call
    // would give this row the client of the row before it.
    if (g.client)
      sqlite3_bind_text(st, 2, g.client, -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, 2);
    sqlite3_bind_int(st, 3, g.clientType);
    sqlite3_bind_int(st, 4, g.auth);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    // A statement that has been stepped must be reset before it can take new values for the next
    // grant.
    sqlite3_reset(st);
  }
  // The order counts: sqlite3_close refuses to close a connection that still has an unfinalized
  // statement.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

constexpr const char* kCamera = "kTCCServiceCamera";
constexpr const char* kMic = "kTCCServiceMicrophone";
constexpr const char* kDisk = "kTCCServiceSystemPolicyAllFiles";

struct PermissionsWorld {
  testenv::TempDir dir;
  // The lookup's answers by identifier: a place and a file name. The second name carries ".app"
  // twice, and the test below expects "Cam Helper", so the suffix is removed inside the name as
  // well as at its end.
  std::map<std::string, Permissions::App> apps{{"org.example.Editor", {"/Applications/Editor.app", "Editor.app"}},
                                               {"org.example.cam", {"/opt/cam/cam.desktop", "Cam.app Helper.app"}}};
  // The two paths are only named, so a database exists once a test writes it. The lookup captures
  // this, which means the returned sources must not outlive the world.
  Permissions::Sources sources() const {
    Permissions::Sources s;
    s.user = dir / "user/TCC.db";
    s.system = dir / "system/TCC.db";
    s.application = [this](const std::string& id) -> std::optional<Permissions::App> {
      auto it = apps.find(id);
      if (it == apps.end()) return std::nullopt;
      return it->second;
    };
    return s;
  }
};

// An id joins the title of the kind and the client, as in "Camera|/opt/cam", so a list of ids
// checks content, order and duplicates in one comparison.
std::vector<std::string> ids(const std::vector<Permission>& list) {
  std::vector<std::string> out;
  for (const Permission& p : list) out.push_back(p.id());
  return out;
}

TEST(Permissions, KindsRoundTripTheirTitles) {
  std::vector<std::string> titles;
  for (Permission::Kind k : Permission::kinds()) {
    titles.push_back(Permission::title(k));
    // The title serves as a key back to the kind, so no two kinds may share one. The match is
    // exact, and "camera" in lower case finds nothing.
    EXPECT_EQ(Permission::fromTitle(Permission::title(k)), k);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Camera", "Microphone", "Screen Recording", "Accessibility",
                                              "Full Disk Access", "Input Monitoring", "Location", "Background"}));
  // No database keeps the two that only Flatpak's store knows.
  EXPECT_STREQ(Permission::service(Permission::Kind::background), "");
  EXPECT_EQ(Permission::fromTitle("camera"), std::nullopt);
  EXPECT_STREQ(Permission::service(Permission::Kind::input), "kTCCServiceListenEvent");
  EXPECT_STREQ(Permission::anchor(Permission::Kind::screen), "Privacy_ScreenCapture");
}

TEST(Permissions, RowsKeepTheDatabaseOrderAndSkipNullClients) {
  PermissionsWorld w;
  // The four grants cover what rows() decides alone. The NULL client is dropped, client type 1
  // marks a path, and 3 allows while 1 does not. The Photos row is kept although it is no kind of
  // Permission, because that filter belongs to read().
  database(w.dir / "a b?x#y%/TCC.db", {{kCamera, "org.example.Editor", 0, 2},
                                       {kMic, nullptr, 0, 2},
                                       {kDisk, "/opt/tool", 1, 3},
                                       {"kTCCServicePhotos", "org.example.Editor", 0, 1}});
  // A path with a space, "?", "#" and "%" is still the file opened, never URI parameters.
  auto rows = Permissions::rows(w.dir / "a b?x#y%/TCC.db");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<Permissions::Row>{{kCamera, "org.example.Editor", false, true},
                                                  {kDisk, "/opt/tool", true, true},
                                                  {"kTCCServicePhotos", "org.example.Editor", false, false}}));

  // A table without rows gives an empty list, while a file that cannot be read as such a database
  // gives no list at all. read() builds on this difference.
  database(w.dir / "empty.db", {});
  EXPECT_EQ(Permissions::rows(w.dir / "empty.db"), std::vector<Permissions::Row>{});
  database(w.dir / "other.db", {}, "CREATE TABLE grants (service TEXT)");
  testenv::writeFile(w.dir / "junk.db", "not a database at all, just text that is long enough");
  for (const char* unreadable : {"missing.db", "other.db", "junk.db"})
    EXPECT_EQ(Permissions::rows(w.dir / unreadable), std::nullopt) << unreadable;
  // Opened read-only: nothing is created where the database was missing.
  EXPECT_FALSE(std::filesystem::exists(w.dir / "missing.db"));
}

TEST(Permissions, AuthValuesThatAllow) {
  PermissionsWorld w;
  // One client per value from 0 to 4, so the ids that come back show which values allow: 2 and 3.
  // The system database is missing here, which does not stop the read.
  database(w.sources().user, {{kCamera, "/opt/a0", 1, 0},
                              {kCamera, "/opt/a1", 1, 1},
                              {kCamera, "/opt/a2", 1, 2},
                              {kCamera, "/opt/a3", 1, 3},
                              {kCamera, "/opt/a4", 1, 4}});
  auto got = Permissions::read(w.sources());
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"Camera|/opt/a2", "Camera|/opt/a3"}));
}

TEST(Permissions, BothDatabasesJoinedFilteredAndSorted) {
  PermissionsWorld w;
  // Several grants here must vanish: identifiers starting with "com.apple." including the dot, so
  // com.applesauce.app stays; tools below /usr and /Library/Apple; and services that are no
  // Permission kind, such as the address book.
  database(w.sources().user, {
                                 {kCamera, "org.example.Editor", 0, 0},  // refused here, allowed below
                                 {kMic, "org.example.Editor", 0, 2},
                                 {kCamera, "com.apple.Terminal", 0, 2},
                                 {kCamera, "com.applesauce.app", 0, 2},
                                 {kDisk, "/usr/local/bin/tool", 1, 2},
                                 {kDisk, "/Library/Apple/usr/bin/x", 1, 2},
                                 {kDisk, "/opt/zeta", 1, 2},
                                 {"kTCCServiceAddressBook", "org.example.book", 0, 2},
                                 {kMic, "org.example.gone", 0, 2},
                             });
  // A refusal in one database does not cancel a grant in the other: Editor's camera is refused
  // above, allowed here, and so listed. A grant found in both appears once.
  database(w.sources().system, {
                                   {kCamera, "org.example.Editor", 0, 2},
                                   {kMic, "org.example.Editor", 0, 2},  // already listed from the user's
                                   {kDisk, "/opt/tools/Alpha", 1, 2},
                                   {kDisk, "/opt/beta", 1, 2},
                                   {kCamera, "org.example.cam", 0, 2},
                               });
  auto got = Permissions::read(w.sources());
  ASSERT_TRUE(got);
  // The order is by displayed name without regard to case, so "beta" comes before "Cam Helper".
  // Editor's two entries have equal names and stay as they were read, the microphone from the
  // user's database before the camera from the system's.
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"Full Disk Access|/opt/tools/Alpha", "Full Disk Access|/opt/beta",
                                                 "Camera|org.example.cam", "Camera|com.applesauce.app",
                                                 "Microphone|org.example.Editor", "Camera|org.example.Editor",
                                                 "Microphone|org.example.gone", "Full Disk Access|/opt/zeta"}));
  const Permission& alpha = (*got)[0];
  EXPECT_EQ(alpha.name, "Alpha");
  EXPECT_TRUE(alpha.isPath);
  EXPECT_EQ(alpha.appURL, "/opt/tools/Alpha");  // whether or not it exists
  const Permission& cam = (*got)[2];
  EXPECT_EQ(cam.name, "Cam Helper");
  EXPECT_EQ(cam.appURL, "/opt/cam/cam.desktop");
  const Permission& editor = (*got)[4];
  EXPECT_EQ(editor.name, "Editor");
  EXPECT_EQ(editor.appURL, "/Applications/Editor.app");
  // No lookup answers for this identifier, so it stands in for the name and there is no place to
  // open. The grant is still listed, since it remains in force in the database.
  const Permission& gone = (*got)[6];
  EXPECT_EQ(gone.name, "org.example.gone");
  EXPECT_EQ(gone.appURL, std::nullopt);
  EXPECT_FALSE(gone.isPath);
}

TEST(Permissions, AbsentOnlyWhenNeitherDatabaseReads) {
  PermissionsWorld w;
  EXPECT_EQ(Permissions::read(w.sources()), std::nullopt);

  database(w.sources().system, {{kCamera, "/opt/cam", 1, 2}});
  auto machineOnly = Permissions::read(w.sources());
  ASSERT_TRUE(machineOnly);
  EXPECT_EQ(ids(*machineOnly), std::vector<std::string>{"Camera|/opt/cam"});

  // A protected database counts as unreadable, the other alone stands. Mode
  // 000 refuses even its owner; root passes any mode, so as root an ordinary
  // account reads, in a child, what it may reach.
  database(w.sources().user, {{kMic, "/opt/mic", 1, 2}});
  ASSERT_EQ(chmod(w.sources().system.c_str(), 0), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // The ordinary account must be able to pass through these folders and read the user's
    // database. Then the system's database, at mode 000, is the single obstacle left.
    for (const std::string& folder : {w.dir.path(), w.dir / "user", w.dir / "system"}) chmod(folder.c_str(), 0755);
    chmod(w.sources().user.c_str(), 0644);
  }
  // The child's result comes back as text through a pipe, because a failed expectation inside a
  // forked child would not reach the test in the parent.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string seen = "could not become an ordinary account";
    // The order matters: setgroups and setgid need root's rights, which setuid gives up for good.
    // When the test does not run as root the three calls are skipped, as mode 000 already refuses
    // the owner.
    if (!root || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)) {
      auto userOnly = Permissions::read(w.sources());
      seen = !userOnly ? "nothing read" : ids(*userOnly).size() == 1 ? ids(*userOnly)[0] : "another list";
    }
    (void)!write(fds[1], seen.data(), seen.size());
    // Ends the child at once. Returning from the test instead would destroy its copies of the
    // temporary folders, deleting files the parent still uses, and run the remaining tests a
    // second time.
    _exit(0);
  }
  // The parent must close its own writing end first. While it is open the read below would never
  // see the end of the data and would wait forever.
  close(fds[1]);
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(seen, "Microphone|/opt/mic");

  // A database that reads but holds no grants is an answer, an empty list, unlike the missing
  // databases at the start of the test.
  PermissionsWorld none;
  database(none.sources().user, {});
  EXPECT_EQ(Permissions::read(none.sources()), std::vector<Permission>{});
}

// ---- Flatpak

const std::string kFlatpak = VANTORO_FIXTURES "/Flatpak/";

// A computer with four Flatpak apps installed, the store's recorded listing
// and two apps' recorded static permissions.
Permissions::FlatpakSources flatpakComputer(bool installed = true) {
  Permissions::FlatpakSources s;
  s.installed = installed;
  s.apps = [] {
    // The first app is itself named "Camera", like one of the kinds. In ids the kind comes first
    // and the identifier second, so "Camera|org.gnome.Snapshot" does not depend on that name.
    return std::optional<std::vector<Flatpak::App>>({{"org.gnome.Snapshot", "Camera", "", "flathub", "system", 0},
                                                     {"com.example.Chat", "Chat", "", "flathub", "user", 0},
                                                     {"org.gnome.Maps", "Maps", "", "flathub", "system", 0},
                                                     {"com.example.Capture", "Capture", "", "flathub", "user", 0}});
  };
  s.store = [] { return Flatpak::parsePermissionList(testenv::readFile(kFlatpak + "permission-list.txt")); };
  s.staticOf = [](const std::string& id) -> std::optional<Flatpak::StaticPermissions> {
    if (id == "com.example.Chat")
      return Flatpak::parseStaticPermissions(testenv::readFile(kFlatpak + "show-permissions-chat.txt"));
    if (id == "org.gnome.Maps")
      return Flatpak::parseStaticPermissions(testenv::readFile(kFlatpak + "show-permissions-maps.txt"));
    // An app without a recording has no static permissions, which is a valid answer with its three
    // flags false and not a failed lookup.
    return Flatpak::StaticPermissions{};
  };
  s.folder = [](const Flatpak::App& a) { return "/var/lib/flatpak/app/" + a.identifier; };
  return s;
}

TEST(Permissions, FlatpakAppsFromTheStoreAndTheirOwnPermissions) {
  // The camera of com.example.Chat stands last because only its static permissions give it. Its
  // microphone and the location of org.gnome.Maps are static too, but the store has already listed
  // them, so they are not added again.
  const auto got = Permissions::flatpakGrants(flatpakComputer());
  ASSERT_TRUE(got);
  // The store's grants that allow, then what the apps' own permissions give, each app once per kind.
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"Camera|org.gnome.Snapshot", "Microphone|com.example.Chat",
                                                 "Location|org.gnome.Maps", "Background|com.example.Chat",
                                                 "Background|com.example.Removed",
                                                 "Screen Recording|com.example.Capture", "Camera|com.example.Chat"}));
  const Permission& snapshot = (*got)[0];
  EXPECT_EQ(snapshot.name, "Camera");
  EXPECT_EQ(snapshot.appURL, "/var/lib/flatpak/app/org.gnome.Snapshot");
  EXPECT_FALSE(snapshot.isPath);
  // A grant that outlives its app: named by its identifier, without a place.
  const Permission& removed = (*got)[4];
  EXPECT_EQ(removed.name, "com.example.Removed");
  EXPECT_EQ(removed.appURL, std::nullopt);

  // Without Flatpak there is nothing to show; without a store, the apps' own permissions still count.
  EXPECT_EQ(Permissions::flatpakGrants(flatpakComputer(false)), std::nullopt);
  // Background and Screen Recording disappear from this list, since they came from the store
  // alone. What is left follows the order of the installed apps.
  auto noStore = flatpakComputer();
  noStore.store = [] { return std::optional<std::vector<Flatpak::StoreGrant>>(); };
  EXPECT_EQ(
      ids(*Permissions::flatpakGrants(noStore)),
      (std::vector<std::string>{"Camera|com.example.Chat", "Microphone|com.example.Chat", "Location|org.gnome.Maps"}));

  // Beside unreadable databases, Flatpak's list is the answer, sorted by name.
  PermissionsWorld w;
  // Neither database of this world was written, so without the Flatpak part read() would return
  // nothing at all.
  Permissions::Sources s = w.sources();
  s.flatpak = flatpakComputer();
  const auto all = Permissions::read(s);
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  // Here too case is ignored: "com.example.Removed" comes before "Maps", where plain byte order
  // would put the capital M first. Chat appears three times, once per kind.
  for (const Permission& p : *all) names.push_back(p.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Camera", "Capture", "Chat", "Chat", "Chat", "com.example.Removed", "Maps"}));
}

TEST(Permissions, FlatpakReaders) {
  // Fields are separated by tabs. The first line names no app and is dropped, the blank line is
  // skipped, and the permissions are split at commas with the spaces around them removed.
  EXPECT_EQ(Flatpak::parsePermissionList("devices\tcamera\t\t\t0x00\n\nbackground\tbackground\tx.y.Z\tyes, no \t\n"),
            (std::vector<Flatpak::StoreGrant>{{"background", "background", "x.y.Z", {"yes", "no"}}}));
  using S = Flatpak::StaticPermissions;
  // The three flags follow devices=all, sockets=pulseaudio and talking to GeoClue2 on the system
  // bus. An entry with "!" takes a grant back, so "pulseaudio;!pulseaudio" ends as false. The
  // group counts too: the same keys under the session bus set nothing, and a last item without a
  // semicolon is still read.
  const struct {
    const char* text;
    S s;
  } cases[] = {
      {"[Context]\ndevices=all;\nsockets=pulseaudio;\n", {true, true, false}},
      {"[Context]\ndevices=dri;!all;\nsockets=pulseaudio;!pulseaudio;\n", {false, false, false}},
      {"[Context]\ndevices=dri;all\n[System Bus Policy]\norg.freedesktop.GeoClue2=talk\n", {true, false, true}},
      {"[Session Bus Policy]\ndevices=all;\norg.freedesktop.GeoClue2=talk\n", {false, false, false}},  // other groups
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Flatpak::parseStaticPermissions(c.text), c.s) << c.text;
}

}  // namespace
