// The uninstaller over the apps of Linux in a private home, with the stand-in
// flatpak on PATH: the golden list, the files of each kind of app, an
// AppImage put back byte-identical from the Cleaning History, a Flatpak
// removal that Flatpak refuses (nothing moves) and one it does, and the
// running-app rule for both kinds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QUrl>

#include <filesystem>
#include <set>

#include "VantoroKit/Core/History.h"
#include "VantoroKit/History/HistoryModel.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/LinuxApps.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Monitor/TestChild.h"
#include "tests/VantoroKit/Uninstaller/AppsModelSteps.h"

namespace {

namespace fs = std::filesystem;

bool isGone(const std::string& path) { return !fs::exists(fs::symlink_status(path)); }

// A home with the Linux apps and no bundles; no helper.
struct LinuxHome {
  testenv::TempHome home;
  linuxapps::World world{home.path(), VANTORO_FIXTURES};

  AppsServices services() const {
    AppsServices s = AppsServices::standard({home / "Applications"}, AppScanner::defaultFolders(), true);
    s.adminApproved = [] { return false; };
    return s;
  }
};

// The history session that moved `path`.
std::optional<History::Session> sessionHolding(const std::string& path) {
  for (const History::Session& s : History::shared().sessions())
    for (const HistoryEntry& e : s.items)
      if (e.original == path) return s;
  return std::nullopt;
}

using appsteps::loadAndPick;

// "name" for a ticked row, "(name)" for an unticked one, in model order.
std::vector<std::string> rows(const AppsModel& m) {
  std::vector<std::string> out;
  for (const FileItem& f : m.files()) {
    const std::string name = f.url.substr(f.url.rfind('/') + 1);
    out.push_back(f.selected ? name : "(" + name + ")");
  }
  return out;
}

TEST(LinuxUninstall, GoldenList) {
  LinuxHome h;
  std::vector<std::string> got;
  for (const AppEntry& e : h.services().scan()) {
    const char* kind = e.kind == AppEntry::Kind::flatpak ? "flatpak" : "appimage";
    got.push_back(std::string(kind) + " " + e.name + " " + e.bundleID + " " + e.installation + " " +
                  std::to_string(e.size > 0));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"appimage Drawing drawing  1", "flatpak Editor org.example.Editor user 1",
                                           "flatpak Locked org.example.Locked system 1",
                                           "flatpak Media Player org.example.Player system 1",
                                           "appimage Notes appimagekit-notes  1", "appimage Sketch Sketch  1"}));
  const auto apps = h.services().scan();
  EXPECT_EQ(apps[1].size, 74700000);  // the tool's figure
  EXPECT_EQ(apps[1].url, h.world.editorFolder);
  EXPECT_EQ(apps[4].url, h.world.notes);
  EXPECT_EQ(apps[4].desktopEntry, h.world.notesEntry);
  // The picture its entry names, in the user's own icon theme folder; none for an image no entry runs.
  EXPECT_EQ(apps[4].iconFile, h.world.notesIcon);
  EXPECT_EQ(apps[5].iconFile, "");
  AppsModel m(h.services(), nullptr);
  loadAndPick(m, "Notes");
  EXPECT_EQ(m.selectedMap().toMap().value("iconFile").toString(),
            QUrl::fromLocalFile(QString::fromStdString(h.world.notesIcon)).toString());
}

TEST(LinuxUninstall, FilesOfEachKind) {
  LinuxHome h;
  AppsModel m(h.services(), nullptr);
  // The AppImage: its entry and icon ticked, its settings folder by name only.
  loadAndPick(m, "Notes");
  EXPECT_EQ(rows(m), (std::vector<std::string>{"(Notes)", "appimagekit-notes.desktop", "appimagekit-notes.png"}));
  // The Flatpak app: its data under ~/.var/app by identifier.
  loadAndPick(m, "Editor");
  EXPECT_EQ(rows(m), std::vector<std::string>{"org.example.Editor"});
  // An AppImage with nothing beside it.
  loadAndPick(m, "Sketch");
  EXPECT_TRUE(rows(m).empty());
}

TEST(LinuxUninstall, AppImageGoesToTheTrashAndComesBackByteIdentical) {
  LinuxHome h;
  const std::string before = testenv::readFile(h.world.notes);
  const std::string entry = testenv::readFile(h.world.notesEntry);
  History& history = History::shared();
  AppsModel m(h.services(), nullptr);
  loadAndPick(m, "Notes");
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Notes moved to the Trash");
  for (const std::string& p : {h.world.notes, h.world.notesEntry, h.world.notesIcon}) EXPECT_TRUE(isGone(p)) << p;
  EXPECT_TRUE(fs::exists(h.world.notesConfig));  // unticked
  EXPECT_EQ(m.apps().size(), 5u);

  // The store is the process's: earlier tests of this program may have left sessions in it.
  history.flush();
  const auto session = sessionHolding(h.world.notes);
  ASSERT_TRUE(session);
  const std::set<std::string> moved{h.world.notes, h.world.notesEntry, h.world.notesIcon};
  std::vector<HistoryEntry> ours;
  for (const HistoryEntry& e : session->items)
    if (moved.count(e.original)) ours.push_back(e);
  EXPECT_EQ(ours.size(), 3u);
  HistoryServices noHelper{[] { return false; },
                           [](const std::vector<HistoryEntry>&) { return std::optional<std::set<Uuid>>(); }};
  HistoryModel page(history, noHelper);
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.empty(); }));
  // One at a time: the page runs one restore at once.
  for (const HistoryEntry& e : ours) {
    page.restoreEntry(QString::fromStdString(e.id.string()));
    ASSERT_TRUE(testenv::waitUntil([&] { return fs::exists(e.original) && !page.busy(); }, 60000)) << e.original;
  }
  EXPECT_EQ(testenv::readFile(h.world.notes), before);
  EXPECT_EQ(testenv::readFile(h.world.notesEntry), entry);
  EXPECT_TRUE(fs::status(h.world.notes).permissions() == fs::status(h.world.sketch).permissions());
}

// An entry of the user's can name any file (any program of the user can
// write one): only an image the user may remove is offered, never through
// the helper, and a link is offered as a link.
TEST(LinuxUninstall, OnlyTheUsersOwnAppImagesInTheHomeAreOffered) {
  LinuxHome h;
  testenv::TempDir elsewhere;  // outside the home
  const std::string home = h.home.path(), entries = home + "/.local/share/applications/";
  auto entry = [&](const std::string& id, const std::string& name, const std::string& image) {
    testenv::writeFile(entries + id + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + image + "\" %U\n");
  };
  testenv::writeFile(elsewhere / "SecTool.AppImage", "image");
  entry("sectool", "SecTool", elsewhere / "SecTool.AppImage");
  testenv::writeFile(home + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  fs::create_symlink(home + "/.ssh/id_ed25519", home + "/Applications/Key.AppImage");
  fs::create_symlink(elsewhere / "SecTool.AppImage", home + "/Applications/Outside.AppImage");
  testenv::writeFile(home + "/Downloads/Tool-2.0.AppImage", "image");
  fs::create_symlink(home + "/Downloads/Tool-2.0.AppImage", home + "/Applications/Tool.AppImage");
  // Inside a cloud folder the user's own move is refused.
  testenv::writeFile(home + "/Dropbox/Apps/Cloud.AppImage", "image");
  entry("cloud", "Cloud", home + "/Dropbox/Apps/Cloud.AppImage");
  // Another account's image in the home: only root can hand a file to another account.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    testenv::writeFile(home + "/Applications/Shared.AppImage", "image");
    ASSERT_EQ(::chown((home + "/Applications/Shared.AppImage").c_str(), 4242, 4242), 0);
  }

  std::vector<std::string> offered;
  for (const AppEntry& e : h.services().scan())
    if (e.kind == AppEntry::Kind::appImage) offered.push_back(e.name + (e.link ? " (link)" : ""));
  EXPECT_EQ(offered, (std::vector<std::string>{"Cloud", "Drawing", "Notes", "Sketch", "Tool (link)"}));
  if (!asRoot) GTEST_LOG_(INFO) << "not root: the image of another account was not made";

  std::vector<std::string> helperCalls;
  AppsServices s = h.services();
  s.adminApproved = [] { return true; };
  s.adminTrash = [&helperCalls](const std::vector<std::string>& paths) {
    helperCalls.insert(helperCalls.end(), paths.begin(), paths.end());
    return std::optional<std::set<std::string>>(std::set<std::string>(paths.begin(), paths.end()));
  };
  s.rootPath = [](const std::string& p) { return p; };
  AppsModel m(s, nullptr);
  // The link goes, not what it points to.
  loadAndPick(m, "Tool");
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Tool moved to the Trash");
  EXPECT_TRUE(isGone(home + "/Applications/Tool.AppImage"));
  EXPECT_EQ(testenv::readFile(home + "/Downloads/Tool-2.0.AppImage"), "image");
  // The user's move is refused and the helper is approved: still never the helper.
  loadAndPick(m, "Cloud");
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Couldn't remove Cloud");
  EXPECT_TRUE(fs::exists(home + "/Dropbox/Apps/Cloud.AppImage"));
  EXPECT_TRUE(helperCalls.empty());
}

TEST(LinuxUninstall, FlatpakRefusalMovesNothing) {
  LinuxHome h;
  // The system app's data, which must stay when Flatpak keeps the app.
  const std::string data = h.home / ".var/app/org.example.Locked";
  testenv::writeFile(data + "/cache/x", std::string(500, 'x'));
  h.world.refuse("uninstall", "org.example.Locked", "error: Not authorized to remove org.example.Locked\n");
  AppsModel m(h.services(), nullptr);
  loadAndPick(m, "Locked");
  ASSERT_EQ(rows(m), std::vector<std::string>{"org.example.Locked"});
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Locked wasn't removed: Not authorized to remove org.example.Locked");
  EXPECT_TRUE(fs::exists(data + "/cache/x"));
  EXPECT_EQ(m.apps().size(), 6u);
  ASSERT_TRUE(m.selected());
  EXPECT_EQ(m.selected()->name, "Locked");
  EXPECT_NE(h.world.calls().find("uninstall --system --noninteractive org.example.Locked"), std::string::npos);
  History::shared().flush();
  EXPECT_FALSE(sessionHolding(data));
}

TEST(LinuxUninstall, FlatpakRemovalThenItsFilesToTheTrash) {
  LinuxHome h;
  AppsModel m(h.services(), nullptr);
  loadAndPick(m, "Editor");
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Editor removed");
  EXPECT_TRUE(isGone(h.world.editorFolder));  // Flatpak's own removal
  EXPECT_TRUE(isGone(h.world.editorData));    // ours, to the Trash
  EXPECT_EQ(m.apps().size(), 5u);
  EXPECT_EQ(h.world.state("list.txt").find("org.example.Editor"), std::string::npos);
}

TEST(LinuxUninstall, RunningAppsAreNotRemoved) {
  LinuxHome h;
  AppsModel m(h.services(), nullptr);
  // "flatpak ps" lists the player.
  loadAndPick(m, "Media Player");
  m.uninstall();
  EXPECT_EQ(m.status(), "Quit Media Player first");
  EXPECT_EQ(h.world.calls().find("uninstall"), std::string::npos);

  // An AppImage runs as the image file itself.
  fs::remove(h.world.sketch);
  fs::copy_file(VANTORO_TEST_TOOL, h.world.sketch);
  testenv::Child child({"hang"}, h.world.sketch);
  AppEntry sketch;
  sketch.url = h.world.sketch;
  sketch.kind = AppEntry::Kind::appImage;
  ASSERT_TRUE(testenv::waitUntil([&] { return h.services().running(sketch); }, 60000));
  loadAndPick(m, "Sketch");
  m.uninstall();
  EXPECT_FALSE(m.uninstalling());
  EXPECT_EQ(m.status(), "Quit Sketch first");
  EXPECT_TRUE(fs::exists(h.world.sketch));
}

}  // namespace
