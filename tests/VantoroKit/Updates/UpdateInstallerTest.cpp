// Installing feed updates against the HTTPS test server: every kind of
// download under every way of proving it, hostile archives, and the final
// move failing. hdiutil and pkgutil are stand-in scripts; code signatures
// come from the fake (Linux has none).
#include "VantoroKit/Updates/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/VantoroKit/Updates/AppsTree.h"
#include "tests/VantoroKit/Updates/EditorFixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using archivemaker::Entry;
using archivemaker::Format;
using Kind = UpdateInstaller::Failure::Kind;

const std::string kPkgutilFixtures = std::string(VANTORO_FIXTURES) + "/updates/pkgutil";
const std::string kEditorID = editorfixture::kID;
using editorfixture::writeScript;
const std::string kTeam = "TEAMSAME01";
const std::string kOtherTeam = "OTHER00001";

// Searching backwards from position 0 can only match at the start of the line, so this is a prefix
// test that doesn't scan the rest.
int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

// GoogleTest builds a new fixture for each test, so homes, histories and opened files don't carry
// over between tests. Within one test they do, and tests that loop over cases reset what they need
// themselves.
class UpdateInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so a machine that can't run the server reports a
    // reason instead of failures.
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    UrlSession::Options o;
    // The session has to trust the test server's own certificate authority, or every HTTPS
    // download here would fail.
    o.caFile = server.ca();
    session = std::make_unique<UrlSession>(o);
    fs::create_directories(tmp / "tmp");
    fs::create_directories(home / "Downloads");
    // hdiutil: "attach IMAGE ... -mountpoint DIR" unpacks the image's tar there; "detach DIR" empties it.
    writeScript(
        tmp / "bin/hdiutil",
        "#!/bin/sh\nlog='" + tmp / "hdiutil.log" +
            "'\n"
            "case \"$1\" in\n"
            "attach) image=$2; while [ $# -gt 0 ]; do [ \"$1\" = -mountpoint ] && mount=$2; shift; done\n"
            "  echo \"attach $mount\" >> \"$log\"; mkdir -p \"$mount\" && exec tar -xf \"$image\" -C \"$mount\";;\n"
            "detach) echo \"detach $2 $3\" >> \"$log\"; rm -rf \"$2\";;\n"
            "*) exit 1;;\nesac\n");
    // pkgutil: a package's body names who signed it ("xar!signed-by=TEAM"); the recorded output follows.
    writeScript(tmp / "bin/pkgutil", "#!/bin/sh\necho \"$*\" >> '" + tmp / "pkgutil.log" +
                                         "'\n"
                                         "[ \"$1\" = --check-signature ] || exit 1\n"
                                         "signer=$(sed -n 's/^xar!signed-by=//p' \"$2\")\n"
                                         "if [ -z \"$signer\" ]; then cat '" +
                                         kPkgutilFixtures +
                                         "/unsigned.txt'; exit 1; fi\n"
                                         "sed \"s/TEAMID/$signer/\" '" +
                                         kPkgutilFixtures + "/signed.txt'\n");
  }

  std::string editor() const { return home / "Applications/Editor.app"; }

  // Puts the old version in place. Leaving out the team or the key gives an app that has nothing
  // of that kind to compare a download with.
  AppBundle installEditor(const std::optional<std::string>& team, const std::optional<std::string>& edKey) {
    return editorfixture::install(editor(), team, edKey);
  }
  // A prefix such as "Editor 2.1/" packs the bundle inside that folder, so the installer has to
  // search for it.
  static std::vector<Entry> newEditor(const std::string& team, const std::string& prefix = "") {
    return editorfixture::newVersion(team, prefix);
  }

  // Serves `bytes` at `path` and returns its address.
  std::string serve(const std::string& path, const std::string& bytes) {
    testenv::writeFile(server.www() + "/" + path, bytes);
    return server.url(path);
  }

  // Builds the record for an update from 2.0 to 2.1. A signature of nullopt stands for a feed item
  // that carries none, which is not the same as an empty one.
  static AppUpdate update(const AppBundle& app, const std::string& url, std::optional<std::string> signature) {
    AppUpdate u;
    u.name = app.name;
    u.app = app;
    u.installed = "2.0";
    u.available = "2.1";
    AppcastItem item;
    item.version = item.shortVersion = "2.1";
    item.url = url;
    item.edSignature = std::move(signature);
    u.item = item;
    return u;
  }

  // The config holds plain pointers to the fixture's session, signing and history. A test that
  // replaces the history must call this again, or the config would point at a destroyed object.
  UpdateInstaller::Config config() {
    UpdateInstaller::Config c;
    c.session = session.get();
    c.temporary = tmp / "tmp";
    c.downloads = home / "Downloads";
    c.hdiutil = tmp / "bin/hdiutil";
    c.pkgutil = tmp / "bin/pkgutil";
    c.signing = &signing;
    c.history = history.get();
    // Records the path instead of opening it, so a package hand-off can be checked.
    c.open = [this](const std::string& path) { opened.push_back(path); };
    return c;
  }

  // Work folders and downloads left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // Matches by name prefix, so other files in the temporary folder are not counted.
    for (const auto& e : fs::directory_iterator(tmp / "tmp"))
      if (e.path().filename().string().rfind("vantoro-update-", 0) == 0) out.push_back(e.path().filename());
    return out;
  }

  std::string which(const std::string& bundle) const { return editorfixture::which(bundle); }

  // Every attach was followed by a detach of the same mount point.
  void expectDetached() const {
    // Works through the log in order and remembers the mount point that is still attached. A log
    // without any lines passes too, as it must for downloads that aren't disk images.
    std::istringstream in(testenv::readFile(tmp / "hdiutil.log"));
    std::string attached;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("attach ", 0) == 0) {
        EXPECT_EQ(attached, "") << "attached twice";
        attached = line.substr(7);
      } else if (line.rfind("detach ", 0) == 0) {
        // The whole line is compared, so a detach of another folder or one without -force fails as
        // well.
        EXPECT_EQ(line, "detach " + attached + " -force");
        attached.clear();
      }
    }
    EXPECT_EQ(attached, "") << "never detached";
  }

  // Members are destroyed in reverse order, so the session goes before the server, and both go
  // before the temporary folder and the home.
  testenv::TempHome home;
  testenv::TempDir tmp;
  testserver::TestServer server;
  std::unique_ptr<UrlSession> session;
  fakesigning::FakeCodeSigning signing;
  std::unique_ptr<History> history = std::make_unique<History>(std::nullopt);  // memory only
  std::vector<std::string> opened;
};

// The middle field varies from run to run, so the mark is matched by pattern. regex_match needs
// the whole attribute to fit, so nothing may follow the last semicolon.
const std::regex kQuarantine("0081;[0-9a-f]+;Vantoro;");

// Every kind of download under every way of proving it. Expected: nothing
// (installed), opened (a package handed off) or the failure.
TEST_F(UpdateInstallerTest, KindsByProof) {
  archivemaker::Signer signer;
  struct Download {
    const char* kind;
    std::string name;
    // A function rather than fixed bytes, because the signing team is part of the packed app and
    // changes with the proof being tried.
    std::function<std::string(const std::string& team)> bytes;
  };
  // The names differ on purpose: one has an upper-case extension, and some bundles sit in a folder
  // inside the archive. The unknown kind has neither a known extension nor known first bytes.
  const std::vector<Download> downloads = {
      {"zip", "Editor-2.1.ZIP", [](auto& t) { return archivemaker::make(Format::zip, newEditor(t)); }},
      {"tar.gz", "Editor.tar.gz", [](auto& t) { return archivemaker::make(Format::tgz, newEditor(t, "Editor 2.1/")); }},
      {"tar.bz2", "Editor.tar.bz2", [](auto& t) { return archivemaker::make(Format::tbz, newEditor(t)); }},
      {"tar.xz", "Editor.tar.xz", [](auto& t) { return archivemaker::make(Format::txz, newEditor(t)); }},
      {"dmg", "Editor.dmg", [](auto& t) { return archivemaker::diskImage(newEditor(t, "Editor/")); }},
      {"pkg", "Editor.pkg", [](auto& t) { return "xar!signed-by=" + t + "\n"; }},
      {"unknown", "Editor.bin", [](auto&) { return std::string("just some bytes"); }},
  };
  // The order matters. Everything up to emptyKey is a case where the app has a feed key, and the
  // loop below tells them apart by comparing enum values.
  enum class Proof { goodKey, badSignature, noSignature, trailingNewline, emptyKey, sameTeam, otherTeam, noTeam };
  const std::pair<Proof, const char*> proofs[] = {
      {Proof::goodKey, "good key"},         {Proof::badSignature, "bad signature"},
      {Proof::noSignature, "none in item"}, {Proof::trailingNewline, "trailing newline"},
      {Proof::emptyKey, "empty key"},       {Proof::sameTeam, "same team"},
      {Proof::otherTeam, "other team"},     {Proof::noTeam, "no team"},
  };
  for (const Download& d : downloads) {
    for (const auto& [proof, proofName] : proofs) {
      SCOPED_TRACE(std::string(d.kind) + ", " + proofName);
      const bool keyed = proof <= Proof::emptyKey;
      // With noTeam the download is still signed by kTeam. It is the installed app that has no
      // team to compare it with.
      const std::string newTeam = proof == Proof::otherTeam ? kOtherTeam : kTeam;
      const std::string bytes = d.bytes(newTeam);
      std::optional<std::string> key, signature;
      if (keyed) {
        // An empty key is still a key. It must end in notSigned and not be treated as an app
        // without one.
        key = proof == Proof::emptyKey ? "" : signer.publicKey();
        // The bad signature is well formed and made with the right key, but over the contents plus
        // one extra character, so only the check of the contents can reject it.
        signature = signer.sign(proof == Proof::badSignature ? bytes + "!" : bytes);
        if (proof == Proof::trailingNewline) *signature += "\n";
        if (proof == Proof::noSignature) signature.reset();
      }
      // Apps with a key have the matching team as well. If a failed key check fell back to
      // comparing teams, these downloads would be installed, and the expected notSigned would
      // catch it.
      const AppBundle app = installEditor(proof == Proof::noTeam ? std::nullopt : std::optional(kTeam), key);
      // The proof's number is in the path, so each combination has its own address.
      const std::string url = serve(std::string(d.kind) + "/" + std::to_string(int(proof)) + "/" + d.name, bytes);
      // The logs are judged by whether they exist and by their lines, so those of the previous
      // combination must go first.
      fs::remove(tmp / "pkgutil.log");
      fs::remove(tmp / "hdiutil.log");
      history = std::make_unique<History>(std::nullopt);
      opened.clear();

      // What should come of it.
      std::optional<Kind> expected;
      const std::string kind = d.kind;
      const bool archive = kind != "pkg" && kind != "unknown";
      // The order of these branches follows which failure wins. A failed key check comes before
      // the kind matters, so an unknown file with a bad signature is notSigned, while one with a
      // good key is noApp. A package from another team or for an app without a team is
      // unverifiable, where an archive from another team is otherSigner.
      if (keyed && proof != Proof::goodKey)
        expected = Kind::notSigned;
      else if (kind == "unknown")
        expected = Kind::noApp;
      else if (kind == "pkg")
        expected = proof == Proof::goodKey || proof == Proof::sameTeam ? Kind::opened : Kind::unverifiable;
      else if (proof == Proof::otherTeam)
        expected = Kind::otherSigner;
      else if (proof == Proof::noTeam)
        expected = Kind::unverifiable;

      auto result = UpdateInstaller::install(update(app, url, signature), false, config());
      // An empty result means the app was installed. Stopping here on a mismatch keeps the code
      // below from reading a result that isn't there.
      ASSERT_EQ(result.has_value(), expected.has_value()) << (result ? result->message() : "installed");
      if (result) {
        EXPECT_EQ(result->kind, *expected) << result->message();
      }
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
      expectDetached();
      // pkgutil runs only for a package without a feed key, and only when the app has a team to compare.
      EXPECT_EQ(fs::exists(tmp / "pkgutil.log"), kind == "pkg" && !keyed && proof != Proof::noTeam);

      if (!result) {
        ASSERT_TRUE(archive);
        EXPECT_EQ(which(editor()), "new");
        // The link inside the bundle must still be a link after unpacking, with its target
        // unchanged.
        EXPECT_EQ(fs::read_symlink(editor() + "/Contents/Resources/Current"), "which");
        EXPECT_EQ(fs::status(editor() + "/Contents/MacOS/Editor").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);
        auto mark = Files::attribute(editor(), "com.apple.quarantine");
        ASSERT_TRUE(mark);
        EXPECT_TRUE(std::regex_match(*mark, kQuarantine)) << *mark;
        auto entries = history->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].original, editor());
        ASSERT_TRUE(entries[0].trashed);
        // The replaced app isn't deleted. The history entry leads to its copy in the Trash, and
        // that copy must be the old version.
        EXPECT_EQ(which(*entries[0].trashed), "old");
        continue;
      }
      // Nothing else was touched.
      EXPECT_EQ(which(editor()), "old");
      EXPECT_FALSE(Files::attribute(editor(), "com.apple.quarantine"));
      EXPECT_EQ(history->entries().size(), 0u);
      // The name comes from the app and not from the download, which was called Editor.pkg.
      const std::string handedOff = home / "Downloads/Editor Update.pkg";
      if (result->kind == Kind::opened) {
        EXPECT_EQ(result->message(), "Opened the package installer to finish");
        EXPECT_EQ(opened, std::vector<std::string>{handedOff});
        EXPECT_EQ(testenv::readFile(handedOff), bytes);
        auto mark = Files::attribute(handedOff, "com.apple.quarantine");
        ASSERT_TRUE(mark);
        EXPECT_TRUE(std::regex_match(*mark, kQuarantine)) << *mark;
        // Removed so that the next combination, which may expect no hand-off, starts without this
        // file.
        fs::remove(handedOff);
      } else {
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(fs::exists(handedOff));
      }
    }
  }
}

TEST(UpdateInstallerSteps, MessagesOfEveryFailure) {
  // A hand-off to the package installer is a Failure value too, although nothing went wrong,
  // because the app itself has not been replaced at that point.
  const std::pair<UpdateInstaller::Failure, const char*> cases[] = {
      {{Kind::downloadFailed, ""}, "The download failed"},
      {{Kind::notSigned, ""}, "The download isn't signed by the app's developer, so it wasn't installed"},
      {{Kind::unverifiable, ""}, "The new version can't be checked, so it wasn't installed"},
      {{Kind::otherSigner, ""}, "The new version is signed by someone else, so it wasn't installed"},
      {{Kind::noApp, ""}, "The download didn't contain the app"},
      {{Kind::appRunning, ""}, "Quit the app first"},
      {{Kind::cantReplace, ""}, "Couldn't replace the app; update it from inside the app"},
      {{Kind::opened, "package"}, "Opened the package installer to finish"},
      {{Kind::tooLarge, ""}, "The download unpacks to more than an update may take, so it wasn't installed"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(failure.message(), text);
}

// Archives that try to write outside their folder, pass a link off as the
// app, or unpack to far more than they weigh: never installed, nothing
// written outside.
TEST_F(UpdateInstallerTest, HostileArchivesInstallNothing) {
  archivemaker::Signer signer;
  // Sits beside the installer's temporary folder, within reach of entries that climb out with
  // "../".
  const std::string outside = tmp / "outside";
  fs::create_directories(outside);
  // The extra entries go in front of a complete, good app. A noApp result therefore means the
  // archive was refused as a whole, not that the app was missing from it.
  auto escaping = [&](std::vector<Entry> extra) {
    std::vector<Entry> e = newEditor(kTeam);
    e.insert(e.begin(), extra.begin(), extra.end());
    return e;
  };
  std::vector<Entry> bomb = newEditor(kTeam);
  // 32 MiB of zeros pack down to very little but go far past the limit of 8 MiB set below.
  bomb.push_back({"Editor.app/Contents/Resources/zeros", Entry::Type::file, std::string(32 << 20, '\0')});
  std::vector<Entry> many = newEditor(kTeam);
  // Forty extra entries exceed the limit of 30 set below, though their contents are tiny. This is
  // reported as noApp, unlike the size limit, which gives tooLarge.
  for (int i = 0; i < 40; ++i) many.push_back({"filler/" + std::to_string(i), Entry::Type::file, "x"});
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    Format format = Format::zip;
    unsigned char xzDictionary = 0;  // with txz: claimed in the first block
    Kind expected = Kind::noApp;
  };
  // The xz value 36 encodes the dictionary size as 2 shifted left by 36 / 2 + 11 = 29 bits, which
  // is 1 GiB.
  const Case cases[] = {
      {"dot-dot", escaping({{"../../../outside/x", Entry::Type::file, "escaped"}})},
      {"absolute", escaping({{outside + "/x", Entry::Type::file, "escaped"}})},
      // Zip has no hard links: this one is a tar.
      {"hard link out", escaping({{"h", Entry::Type::hardlink, "../../../outside/victim"}}), Format::tar},
      {"absolute hard link", escaping({{"h", Entry::Type::hardlink, outside + "/victim"}}), Format::tar},
      {"through a link", escaping({{"door", Entry::Type::link, outside}, {"door/x", Entry::Type::file, "escaped"}})},
      {"linked app", {{"Editor.app", Entry::Type::link, editor()}}},
      {"linked folder", {{"Folder", Entry::Type::link, home / "Applications"}}},
      {"zip bomb", bomb, Format::zip, 0, Kind::tooLarge},
      {"too many entries", many},
      // The decoder would reserve its dictionary at once.
      {"xz asking for 1 GiB", newEditor(kTeam), Format::txz, 36},
  };
  // A hard link to this file would let a later write change it, so its contents are checked after
  // each case along with the folder's listing.
  testenv::writeFile(outside + "/victim", "mine");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const AppBundle app = installEditor(kTeam, signer.publicKey());
    std::string bytes = archivemaker::make(k.format, k.entries);
    // The claim is written in before the signature is made below, so the signature matches and
    // only the unpacking can object.
    if (k.xzDictionary) bytes = archivemaker::claimingDictionary(bytes, k.xzDictionary);
    ASSERT_FALSE(bytes.empty());
    std::string file = k.name;
    // The case name becomes part of an address, which can't hold spaces.
    std::replace(file.begin(), file.end(), ' ', '-');
    const char* extension = k.format == Format::zip ? ".zip" : k.format == Format::txz ? ".tar.xz" : ".tar";
    const std::string url = serve("hostile/" + file + extension, bytes);
    UpdateInstaller::Config c = config();
    c.unpackLimits.maxBytes = 8 << 20;
    c.unpackLimits.maxEntries = 30;
    // Every archive here is properly signed with the app's own key. A good signature must not
    // relax what unpacking allows.
    auto result = UpdateInstaller::install(update(app, url, signer.sign(bytes)), false, c);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, k.expected) << result->message();
    EXPECT_EQ(which(editor()), "old");
    EXPECT_EQ(history->entries().size(), 0u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
    EXPECT_EQ(testenv::readFile(outside + "/victim"), "mine");
  }
}

// Modes from the archive keep their owner's bits only: a folder or program
// packed as 0777 is installed writable by no one else, whatever the umask.
TEST_F(UpdateInstallerTest, UnpackedItemsAreWritableByNoOtherAccount) {
  archivemaker::Signer signer;
  std::vector<Entry> entries = newEditor(kTeam);
  // Only files get 0777 here. Links and folders keep the mode the fixture gave them.
  for (Entry& e : entries) e.mode = e.type == Entry::Type::file ? 0777 : e.mode;
  entries.push_back({"Editor.app/Contents/Shared", Entry::Type::folder, "", 0777});
  entries.push_back({"Editor.app/Contents/Shared/tool", Entry::Type::file, "#!/bin/sh\n", 0777});
  entries.push_back({"Editor.app/Contents/Shared/notes", Entry::Type::file, "n", 0666});
  for (Format format : {Format::zip, Format::tgz}) {
    SCOPED_TRACE(format == Format::zip ? "zip" : "tar.gz");
    const AppBundle app = installEditor(kTeam, signer.publicKey());
    const std::string bytes = archivemaker::make(format, entries);
    const std::string url = serve(std::string("modes/Editor") + (format == Format::zip ? ".zip" : ".tar.gz"), bytes);
    // With a umask of 0 the system strips no bits, so a group or world write bit that the
    // installer let through would show. The umask belongs to the whole process and is put back
    // before the first assertion, which could leave the test early.
    const mode_t before = ::umask(0);
    auto result = UpdateInstaller::install(update(app, url, signer.sign(bytes)), false, config());
    ::umask(before);
    ASSERT_FALSE(result) << result->message();
    ASSERT_EQ(which(editor()), "new");
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(editor())) {
      // status() follows links and would report the target's mode, so links are skipped.
      if (e.is_symlink()) continue;
      EXPECT_EQ(e.status().permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
          << e.path();
      ++seen;
    }
    // Guards against a loop that passes because it found next to nothing to check.
    EXPECT_GT(seen, 3);
    // Taking write access from others must not cost the owner the right to run the program.
    EXPECT_EQ(fs::status(editor() + "/Contents/Shared/tool").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
  }
}

// An archive no key vouches for may unpack to four times the app it
// replaces (the floor lowered here); with a key, the usual limits hold.
TEST_F(UpdateInstallerTest, UnverifiedArchiveMayUnpackFourTimesTheApp) {
  archivemaker::Signer signer;
  struct Case {
    const char* name;
    bool keyed;
    int timesTheApp;  // of filler beside the new version
    std::optional<Kind> expected;
  } cases[] = {
      {"unverified, within", false, 2, std::nullopt},
      {"unverified, past", false, 5, Kind::tooLarge},
      {"keyed, past", true, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AppBundle app = installEditor(kTeam, c.keyed ? std::optional(signer.publicKey()) : std::nullopt);
    // The limits are multiples of the installed app's size. If that is N, an unverified update may
    // unpack to 4N: filler of 2N leaves room for the new version, while filler of 5N is too much
    // by itself.
    const int64_t appSize = FS::size(editor());
    ASSERT_GT(appSize, 0);
    std::vector<Entry> entries = newEditor(kTeam);
    // One repeated letter compresses very well, so the download stays small and it is the unpacked
    // size that counts.
    entries.push_back({"Editor.app/Contents/Resources/filler", Entry::Type::file,
                       std::string(static_cast<size_t>(appSize) * c.timesTheApp, 'f')});
    const std::string bytes = archivemaker::make(Format::zip, entries);
    // The case's position in the array keeps the addresses apart. This works only while the loop
    // variable is a reference into that array.
    const std::string url = serve(std::string("cap/") + std::to_string(&c - cases) + "/Editor.zip", bytes);
    history = std::make_unique<History>(std::nullopt);
    UpdateInstaller::Config config = this->config();
    // The test app is tiny, so the usual floor would allow far more than four times its size and
    // the rule would never apply.
    config.unverifiedUnpackFloor = 0;
    auto result = UpdateInstaller::install(
        update(app, url, c.keyed ? signer.sign(bytes) : std::optional<std::string>()), false, config);
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << (result ? result->message() : "installed");
    if (result) {
      EXPECT_EQ(result->kind, *c.expected);
      EXPECT_EQ(which(editor()), "old");
    } else {
      EXPECT_EQ(which(editor()), "new");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The last move fails after the old app went to the Trash: it comes back.
TEST_F(UpdateInstallerTest, FailedFinalMovePutsTheOldAppBack) {
  archivemaker::Signer signer;
  const AppBundle app = installEditor(kTeam, signer.publicKey());
  const std::string bytes = archivemaker::make(Format::zip, newEditor(kTeam));
  UpdateInstaller::Config c = config();
  c.moveIntoPlace = [](const std::string&, const std::string&) { return EIO; };
  auto result = UpdateInstaller::install(update(app, serve("Editor.zip", bytes), signer.sign(bytes)), false, c);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::cantReplace);
  EXPECT_EQ(which(editor()), "old");
  auto entries = history->entries();
  // The history entry isn't removed when the app comes back. It stays and records where the app
  // was restored to.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].restoredTo, editor());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Addresses and answers that never lead to an install.
TEST_F(UpdateInstallerTest, DownloadsThatFail) {
  archivemaker::Signer signer;
  const AppBundle app = installEditor(kTeam, signer.publicKey());
  const std::string bytes = archivemaker::make(Format::zip, newEditor(kTeam));
  // The file really is there, so a refusal of the first two addresses can't be put down to a
  // missing download.
  serve("Editor.zip", bytes);
  const std::string httpUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/Editor.zip";
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"plain http", httpUrl},
      {"upper-case scheme", "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/Editor.zip"},
      {"redirect to http", server.url("redirect/http/Editor.zip")},
      {"404", server.url("status/404")},
      {"no address", std::nullopt},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    AppUpdate u = update(app, url.value_or(""), signer.sign(bytes));
    // Resets the address that the line above filled with an empty string, so the item has no
    // address at all.
    if (!url) u.item->url.reset();
    auto result = UpdateInstaller::install(u, false, config());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Kind::downloadFailed);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // Plain http never reached the network.
  EXPECT_EQ(server.requests().find(" /Editor.zip "), std::string::npos) << server.requests();
  // Larger than twice the announced length plus 1 MiB.
  const std::string big = serve("Big.zip", std::string(3 << 20, 'x'));
  AppUpdate u = update(app, big, signer.sign(bytes));
  // An announced 512 KiB allows 2 x 512 KiB + 1 MiB = 2 MiB, and the body has 3 MiB. The signature
  // doesn't fit this body either, so downloadFailed shows that the size is judged before the
  // signature.
  u.item->length = 512 << 10;
  auto result = UpdateInstaller::install(u, false, config());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::downloadFailed);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The name comes from the answer's Content-Disposition, the address after
// redirects, or the first bytes, in that order.
TEST_F(UpdateInstallerTest, NamesTheDownloadByHeaderAddressOrBytes) {
  archivemaker::Signer signer;
  const std::string bytes = archivemaker::make(Format::zip, newEditor(kTeam));
  // Stored without an extension, so the address alone doesn't tell what kind of file it is.
  serve("payload", bytes);
  // The last name decodes to ../../Editor.zip. Only its final part may be used, or the download
  // would be written outside its work folder.
  const std::string cases[] = {
      server.url("named/Editor.zip/payload"),
      server.url("redirect/1/payload"),  // no extension anywhere: sniffed
      server.url("named/..%2F..%2FEditor.zip/payload"),
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    const AppBundle app = installEditor(kTeam, signer.publicKey());
    // An empty result means that the type was recognised and the update was installed.
    EXPECT_EQ(UpdateInstaller::install(update(app, url, signer.sign(bytes)), false, config()), std::nullopt);
    EXPECT_EQ(which(editor()), "new");
    EXPECT_FALSE(fs::exists(tmp / "Editor.zip"));
  }
}

// A dry run goes through every check, then leaves the app alone; it does
// not ask whether the app runs before downloading.
TEST_F(UpdateInstallerTest, DryRunLeavesTheAppAlone) {
  archivemaker::Signer signer;
  const AppBundle app = installEditor(kTeam, signer.publicKey());
  // The app lies exactly three folders down, the deepest place that is still searched.
  const std::string bytes = archivemaker::diskImage(newEditor(kTeam, "A/B/C/"));
  UpdateInstaller::Config c = config();
  int asked = 0;
  // Claims that the app is running and counts the question. A real install would stop at that
  // answer, so the dry run can succeed only by never asking.
  c.running = [&](const std::string&) { return ++asked, true; };
  EXPECT_EQ(UpdateInstaller::install(update(app, serve("Editor.dmg", bytes), signer.sign(bytes)), true, c),
            std::nullopt);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(which(editor()), "old");
  EXPECT_EQ(history->entries().size(), 0u);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  expectDetached();
  EXPECT_EQ(countLines(testenv::readFile(tmp / "hdiutil.log"), "attach "), 1);
  // One level deeper than three is not looked into; the image is still detached.
  const std::string deep = archivemaker::diskImage(newEditor(kTeam, "A/B/C/D/"));
  auto result = UpdateInstaller::install(update(app, serve("Deep.dmg", deep), signer.sign(deep)), true, c);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::noApp);
  // The log still holds the first run, so this checks both attach and detach pairs, including the
  // one for the image without a usable app.
  expectDetached();
  // Without the stand-in there is no hdiutil on Linux.
  c.hdiutil = tmp / "bin/missing";
  result = UpdateInstaller::install(update(app, serve("Editor.dmg", bytes), signer.sign(bytes)), true, c);
  ASSERT_TRUE(result);
  // A disk image that can't be attached ends as a download without an app, not as a crash or a
  // success.
  EXPECT_EQ(result->kind, Kind::noApp);
}

// A process started from the installed bundle stops the install before anything is fetched.
TEST_F(UpdateInstallerTest, RunningAppIsNotReplaced) {
  archivemaker::Signer signer;
  const AppBundle app = installEditor(kTeam, signer.publicKey());
  // The bundle's program is replaced by sleep, so that a real process runs from inside the bundle
  // and stays alive during the install.
  fs::copy_file("/bin/sleep", editor() + "/Contents/MacOS/Editor", fs::copy_options::overwrite_existing);
  const std::string exe = editor() + "/Contents/MacOS/Editor";
  // A writable array, because argv takes pointers to non-const characters.
  char arg[] = "30";
  char* argv[] = {const_cast<char*>(exe.c_str()), arg, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  // The child is the app once it has executed the bundle's program.
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // Until the child has executed the new program, its link still names the test's own binary.
  // Polls up to 500 times with 10 ms between, about 5 seconds in all.
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::read_symlink(link, ec) == exe) break;
    usleep(10000);
  }
  const std::string bytes = archivemaker::make(Format::zip, newEditor(kTeam));
  UpdateInstaller::Config c = config();
  c.running = nullptr;  // the real running applications
  auto result = UpdateInstaller::install(update(app, serve("Running.zip", bytes), signer.sign(bytes)), false, c);
  // Stopped and reaped before the assertions, since one that fails would return early and leave
  // the process behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::appRunning);
  // The server's log has no request for the file, so the check for a running app came before the
  // download.
  EXPECT_EQ(server.requests().find("Running.zip"), std::string::npos);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST(UpdateInstallerSteps, SniffsByMagicNumbers) {
  testenv::TempDir dir;
  // The mark of a disk image stands at the start of its last 512 bytes, here at offset 600 - 512 =
  // 88. The second string has the mark at its start but only 400 bytes, too few to hold such a
  // trailer.
  std::string koly(600, 'x');
  koly.replace(600 - 512, 4, "koly");
  std::string shortKoly(400, 'x');
  shortKoly.replace(0, 4, "koly");
  // Strings with zero bytes that matter are given a length, because a plain literal ends at the
  // first zero: the xar case shrinks to its four letters and is still recognised. The xz literals
  // are split after \xfd, since the digit 7 would otherwise be read as part of the escape.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {std::string("PK\x03\x04rest", 8), "zip"},
      {"xar!\x00\x1c", "pkg"},
      {"\x1f\x8b\x08", "tgz"},
      {"BZh91AY", "tbz"},
      {std::string("\xfd"
                   "7zXZ\x00\x00",
                   7),
       "xz"},
      {std::string("\xfd"
                   "7zXZ",
                   5),
       std::nullopt},  // one byte short
      {koly, "dmg"},
      {shortKoly, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) {
    testenv::writeFile(dir / "f", bytes);
    EXPECT_EQ(UpdateInstaller::sniff(dir / "f"), kind) << bytes.size();
  }
  // A file that can't be read is simply of unknown kind.
  EXPECT_EQ(UpdateInstaller::sniff(dir / "missing"), std::nullopt);
}

TEST(UpdateInstallerSteps, VerifiesOnlyExactBase64) {
  testenv::TempDir dir;
  // The second signer makes keys and signatures that are well formed but don't belong to the
  // first.
  archivemaker::Signer signer, other;
  testenv::writeFile(dir / "f", "the download");
  testenv::writeFile(dir / "empty", "");
  const std::string key = signer.publicKey(), sig = signer.sign("the download");
  // The same signature in the URL-safe alphabet, with - and _ in place of + and /. It encodes the
  // same bytes but must be refused.
  std::string urlSafe = sig;
  std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
  std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
  struct Case {
    std::string key, signature;
    bool valid;
  };
  // Apart from the first row, each row spoils either the key or the signature. Many decoders skip
  // a newline or a leading space and accept missing padding, so these rows fail only if the text
  // is checked strictly.
  const Case cases[] = {
      {key, sig, true},
      {key, other.sign("the download"), false},
      {other.publicKey(), sig, false},
      {key + "\n", sig, false},
      {key, sig + "\n", false},
      {" " + key, sig, false},
      {key, sig.substr(0, sig.size() - 2), false},  // padding left off
      {key.substr(0, 40) + "=", sig, false},        // 30 bytes
      {"", sig, false},
      {key, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UpdateInstaller::verifySignature(dir / "f", c.key, c.signature), c.valid) << c.key << " " << c.signature;
  // A signature that happens to contain neither + nor / is unchanged by the replacement and would
  // rightly verify, so the check is left out then.
  if (urlSafe != sig) {
    EXPECT_FALSE(UpdateInstaller::verifySignature(dir / "f", key, urlSafe));
  }
  // An empty file can be signed like any other. Only a file that can't be read fails whatever the
  // signature.
  EXPECT_TRUE(UpdateInstaller::verifySignature(dir / "empty", key, signer.sign("")));
  EXPECT_FALSE(UpdateInstaller::verifySignature(dir / "missing", key, sig));
}

TEST(UpdateInstallerSteps, ReadsPkgutilOutput) {
  const std::pair<const char*, bool> cases[] = {
      {"signed.txt", true},
      {"unsigned.txt", false},
      {"not-distribution.txt", false},
      {"team-in-second.txt", false},  // only the first certificate may name the team
  };
  for (const auto& [file, same] : cases) {
    std::string text = testenv::readFile(kPkgutilFixtures + "/" + file);
    // An empty text would count as unsigned and let three of the rows pass without testing
    // anything.
    ASSERT_FALSE(text.empty()) << file;
    text = std::regex_replace(text, std::regex("TEAMID"), kTeam);
    EXPECT_EQ(UpdateInstaller::packageSignature(text, kTeam), same) << file;
    // Even the properly signed output must not match a team it doesn't name.
    EXPECT_FALSE(UpdateInstaller::packageSignature(text, kOtherTeam)) << file;
  }
}

// Bundles are found up to three folders down, never through a link.
TEST(UpdateInstallerSteps, FindsTheAppByIdentifier) {
  testenv::TempDir dir;
  auto bundle = [](const std::string& path, const std::string& id) {
    appstree::bundle(path, {{"CFBundleIdentifier", id}});
  };
  // Lies three folders down, in A, B and C. It is found with a depth of 3 and missed with a depth
  // of 2.
  bundle(dir / "a/A/B/C/Editor.app", kEditorID);
  // A bundle with another identifier lies nearer the top, so the search must compare identifiers
  // and go on.
  bundle(dir / "a/Other.app", "org.example.other");
  bundle(dir / "b/A/B/C/D/Editor.app", kEditorID);
  bundle(dir / "real/Editor.app", kEditorID);
  fs::create_directories(dir / "c");
  // One link leads to a folder that holds the app and the other to the app itself. Both targets
  // lie outside the searched folder, so nothing may be found there.
  fs::create_directory_symlink(dir / "real", dir / "c/Linked");
  fs::create_directory_symlink(dir / "real/Editor.app", dir / "c/Editor.app");
  EXPECT_EQ(UpdateInstaller::findApp(dir / "a", kEditorID, 3), dir / "a/A/B/C/Editor.app");
  EXPECT_EQ(UpdateInstaller::findApp(dir / "a", kEditorID, 2), std::nullopt);
  EXPECT_EQ(UpdateInstaller::findApp(dir / "b", kEditorID, 3), std::nullopt);
  EXPECT_EQ(UpdateInstaller::findApp(dir / "c", kEditorID, 3), std::nullopt);
  EXPECT_EQ(UpdateInstaller::findApp(dir / "missing", kEditorID, 3), std::nullopt);
}

}  // namespace
