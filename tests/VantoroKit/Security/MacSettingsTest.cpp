// Protection settings: the tools' recorded outputs through stand-in tools, the
// Software Update preferences as real property-list files, the XProtect
// detail line, and the Linux states read under a fixture root.
#include "VantoroKit/Security/MacSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/System/BlockDevices.h"
#include "Platform/System/Protections.h"
#include "Platform/Text/DateText.h"
#include "tests/FakeSystemServices.h"
#include "tests/VantoroKit/Security/SecurityTools.h"

namespace {

using securitytools::fixture;
using securitytools::tool;

// Opens the XML and the outer dictionary that plist() closes again, so a test passes just the key
// and value pairs. An empty body still gives a well-formed file whose dictionary has no keys.
constexpr const char* kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";

std::string plist(const std::string& body) { return kPlistHead + body + "</dict>\n</plist>\n"; }

struct World {
  testenv::TempDir tools;
  testenv::TempDir root;  // an empty system: no ufw, no APT, no mount table
  MacSettings::Sources sources;
  World() {
    // The loop runs over the addresses of the members, so each assignment changes sources itself.
    // No test creates "missing" in tools, so these five tools cannot be run until answer() or a
    // test replaces the path.
    for (auto* t : {&sources.fdesetup, &sources.socketfilterfw, &sources.csrutil, &sources.spctl, &sources.xprotect})
      *t = tools / "missing";
    // Both property lists are named here but not written. For Software Update the difference
    // matters: an absent file leaves the decision to the Linux side, while a present one decides
    // even when it cannot be parsed.
    sources.softwareUpdate = root / "SoftwareUpdate.plist";
    sources.xprotectInfo = root / "XProtect.plist";
    sources.places.root = root.path();
    sources.places.mountinfo = root / "proc/self/mountinfo";
    // The firewall and boot rows also ask nft, mokutil and the system bus, so these get dead ends
    // too. The bus address names a socket nobody creates, which keeps a firewalld running on the
    // host out of the expected states.
    sources.firewall.nft = tools / "missing";
    sources.mokutil = tools / "missing";
    sources.firewall.systemBus = "unix:path=" + (tools / "no-bus");
  }
  void answer(const std::string& name, const std::string& fixtureName, std::string MacSettings::Sources::*field) {
    sources.*field = tool(tools, name, fixture(fixtureName));
  }
};

// Reduces the rows to their states, in row order, so one comparison covers them together. An empty
// optional is a third state, unknown, and must not be confused with off.
std::vector<std::optional<bool>> states(const std::vector<MacSetting>& rows) {
  std::vector<std::optional<bool>> out;
  for (const MacSetting& r : rows) out.push_back(r.on);
  return out;
}

TEST(MacSettings, RowsInTheirOrderWhateverFails) {
  World w;
  const auto rows = MacSettings::read(w.sources);
  // This has to stop the test on failure, because the checks below index the rows up to 5. The
  // order is also relied on elsewhere in these tests: 0 is disk encryption, 3 is sip, 4 is
  // updates.
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> ids;
  for (const MacSetting& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"filevault", "firewall", "gatekeeper", "sip", "updates", "xprotect"}));
  // No tool answered and nothing of Linux is there: no firewall is active; automatic updates
  // have nothing to be on by (no Software Update, no unattended-upgrades); XProtect on.
  EXPECT_EQ(states(rows),
            (std::vector<std::optional<bool>>{std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(rows[0].pane, "com.apple.preference.security?FileVault");
  EXPECT_EQ(rows[3].pane, std::nullopt);
  // Whether a row counts does not depend on its state: the updates row counts although it is
  // unknown here, and the XProtect row does not although it is on.
  EXPECT_TRUE(rows[4].counts);
  EXPECT_FALSE(rows[5].counts);
  EXPECT_EQ(rows[5].pane, std::nullopt);
  // The question mark is the last resort for the version: the xprotect tool is missing and no
  // XProtect property list was written either.
  EXPECT_EQ(rows[5].detail, "macOS's built-in malware check · version ?");
  EXPECT_EQ(rows[2].detail, "Checks apps are from identified developers before they open");
}

TEST(MacSettings, ToolOutputsGiveOnAndOff) {
  using S = MacSettings::Sources;
  for (const char* state : {"on", "off"}) {
    SCOPED_TRACE(state);
    // A new World for each pass gives an empty tools folder, so the log of calls compared below
    // holds the five calls of this pass and none from the one before.
    World w;
    w.answer("fdesetup", std::string("fdesetup-") + state + ".txt", &S::fdesetup);
    w.answer("socketfilterfw", std::string("socketfilterfw-") + state + ".txt", &S::socketfilterfw);
    w.answer("csrutil", std::string("csrutil-") + state + ".txt", &S::csrutil);
    w.answer("spctl", std::string("spctl-") + state + ".txt", &S::spctl);
    // This answer is the same in both passes, because the tool reports a version and no switch.
    // The last row therefore stays on even in the "off" pass.
    w.answer("xprotect", "xprotect-version.txt", &S::xprotect);
    const bool on = std::string(state) == "on";
    const auto rows = MacSettings::read(w.sources);
    // No Software Update preferences and no unattended-upgrades: automatic updates unknown.
    EXPECT_EQ(states(rows), (std::vector<std::optional<bool>>{on, on, on, on, std::nullopt, true}));
    // The tools run one after another, in this order, the XProtect check last.
    EXPECT_EQ(securitytools::calls(w.tools),
              "fdesetup status\nsocketfilterfw --getglobalstate\ncsrutil status\nspctl --status\nxprotect version\n");
  }
  // An empty output means the tool said nothing, so the state is unknown. A non-empty output
  // without the exact word means off, and the search respects case: "Enabled" does not contain
  // "enabled", hence false.
  EXPECT_EQ(MacSettings::tested("", "enabled"), std::nullopt);
  EXPECT_EQ(MacSettings::tested("Enabled", "enabled"), false);
}

TEST(MacSettings, SoftwareUpdatePreferences) {
  // The rule these cases pin down: a real boolean false under CriticalUpdateInstall or
  // ConfigDataInstall turns the row off. A missing key, a value of another type such as the string
  // NO or the integer 0, and a false under AutomaticDownload leave it on.
  const struct {
    const char* body;  // nullptr: no file (Linux: unattended-upgrades decides); "" and "junk": unreadable
    std::optional<bool> on;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", true},
      {"<key>CriticalUpdateInstall</key><false/><key>ConfigDataInstall</key><true/>", false},
      {"<key>CriticalUpdateInstall</key><true/><key>ConfigDataInstall</key><false/>", false},
      {"<key>CriticalUpdateInstall</key><true/><key>ConfigDataInstall</key><true/>", true},
      {"<key>CriticalUpdateInstall</key><string>NO</string><key>ConfigDataInstall</key><integer>0</integer>", true},
      {"<key>AutomaticDownload</key><false/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(none)");
    World w;
    // With a null body no file is written, which is a different case from an empty body, where a
    // property list without keys exists.
    if (c.body) testenv::writeFile(w.sources.softwareUpdate, plist(c.body));
    EXPECT_EQ(MacSettings::read(w.sources)[4].on, c.on);
  }
  // A file that is present but no property list still reads as on, the same as one without the two
  // keys. Only its absence hands the question to unattended-upgrades, which this World does not
  // have either.
  World junk;
  testenv::writeFile(junk.sources.softwareUpdate, "not a property list");
  EXPECT_EQ(MacSettings::read(junk.sources)[4].on, true);
}

TEST(MacSettings, XProtectDetail) {
  using namespace std::chrono;
  // The instant is parsed once and checked against its Unix time, then reused below to build the
  // expected detail through DateText::abbreviated. That way the case does not fix how the date is
  // written out.
  const auto installed = MacSettings::lenient("2024-03-05 10:20:30 +0000");
  ASSERT_TRUE(installed);
  EXPECT_EQ(duration_cast<seconds>(installed->time_since_epoch()).count(), 1709634030);
  const std::string lead = "macOS's built-in malware check · version ";
  // The version is what follows "Version: " up to the next blank. Without that exact lead, as in
  // "Version:5284", the fallback 2.0 is used and the date is dropped too. With the lead but
  // nothing after it the version is empty and no fallback steps in. A date that does not parse,
  // such as "yesterday", is left out while the version stays.
  const struct {
    std::string output;
    std::string detail;
  } cases[] = {
      {fixture("xprotect-version.txt"), lead + "5284, updated " + DateText::abbreviated(*installed)},
      {"Version: 5284\n", lead + "5284"},
      {"Version: 5284 Installed: yesterday", lead + "5284"},
      {"Version:5284\nInstalled: 2024-03-05 10:20:30 +0000", lead + "2.0"},
      {"", lead + "2.0"},
      {"Version: ", lead},
  };
  for (const auto& c : cases) EXPECT_EQ(MacSettings::xprotectDetail(c.output, "2.0"), c.detail) << c.output;

  World w;
  testenv::writeFile(w.sources.xprotectInfo, plist("<key>CFBundleShortVersionString</key><string>2188</string>"));
  EXPECT_EQ(MacSettings::xprotect(w.sources), lead + "2188");
  // The property list with 2188 is still in place, so 5300 shows that the tool's answer goes
  // before the file, which serves only while the tool gives nothing.
  w.sources.xprotect = tool(w.tools, "xprotect", "Version: 5300\n");
  EXPECT_EQ(MacSettings::xprotect(w.sources), lead + "5300");
}

TEST(MacSettings, LenientReadsOnlyItsPattern) {
  using namespace std::chrono;
  // Blanks and line breaks around the text are ignored, but anything else beyond the pattern
  // refuses it. The offset is subtracted to reach UTC: 12:20:30 +0200 and 05:50:30 -0430 are both
  // 10:20:30, or 1709634030. The calendar is checked as well, so 29 February passes in 2024 and
  // fails in 2023.
  const struct {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {" \n2024-03-05 10:20:30 +0000\t\n", 1709634030},
      {"2024-03-05 12:20:30 +0200", 1709634030},
      {"2024-03-05 05:50:30 -0430", 1709634030},
      {"2024-02-29 00:00:00 +0000", 1709164800},
      {"2023-02-29 00:00:00 +0000", std::nullopt},
      {"2024-13-05 10:20:30 +0000", std::nullopt},
      {"2024-03-05T10:20:30 +0000", std::nullopt},
      {"2024-03-05 10:20:30", std::nullopt},
      {"2024-03-05 10:20:30 +0000 extra", std::nullopt},
      {"9999-12-31 23:59:59 +0000", std::nullopt},  // beyond the clock's range
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = MacSettings::lenient(c.text);
    EXPECT_EQ(got ? std::optional<int64_t>(duration_cast<seconds>(got->time_since_epoch()).count()) : std::nullopt,
              c.seconds)
        << c.text;
  }
}

TEST(MacSettings, LinuxStatesWhereTheToolsAreAbsent) {
  World w;
  // "/" on a device-mapper volume (LVM) over a crypt mapping.
  testenv::writeFile(w.sources.places.mountinfo, "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/mapper/vg-root rw\n");
  // The path to "encrypted" takes several hops: mountinfo gives 254:1 for "/", the link under
  // sys/dev/block leads to dm-1, its uuid starts with LVM and not CRYPT, so its slaves are
  // followed to dm-0, whose uuid starts with CRYPT.
  testenv::writeFile(w.root / "sys/class/block/dm-1/dm/uuid", "LVM-abc\n");
  testenv::writeFile(w.root / "sys/class/block/dm-0/dm/uuid", "CRYPT-LUKS2-0123-root\n");
  // The folder dm-0 made here stays empty, so only its name is of use: the uuid has to be looked
  // up under sys/class/block/dm-0.
  std::filesystem::create_directories(w.root / "sys/class/block/dm-1/slaves/dm-0");
  std::filesystem::create_directories(w.root / "sys/dev/block");
  // The target is relative, so it resolves inside the fixture root, from sys/dev/block up to sys
  // and down to class/block/dm-1. An absolute target would lead to the devices of the host.
  std::filesystem::create_directory_symlink("../../class/block/dm-1", w.root / "sys/dev/block/254:1");
  testenv::writeFile(w.root / "etc/ufw/ufw.conf", "# comment\nENABLED=yes\nLOGLEVEL=low\n");
  testenv::writeFile(w.root / "etc/apt/apt.conf.d/20auto-upgrades",
                     "APT::Periodic::Update-Package-Lists \"1\";\nAPT::Periodic::Unattended-Upgrade \"1\";\n");
  // An empty file is enough, since being installed is judged by the presence of the program and
  // not by running it. Without it the updates row would be unknown whatever the APT files say.
  testenv::writeFile(w.root / "usr/bin/unattended-upgrade", "");
  auto rows = MacSettings::read(w.sources);
  EXPECT_EQ(states(rows), (std::vector<std::optional<bool>>{true, true, std::nullopt, std::nullopt, true, true}));

  // Switched off, each in its own way; a tool that answers still wins.
  testenv::writeFile(w.root / "sys/class/block/dm-0/dm/uuid", "LVM-plain\n");
  testenv::writeFile(w.root / "etc/ufw/ufw.conf", "ENABLED=no\n");
  // The earlier file with "1" is left as it is. 99local sorts after 20auto-upgrades, so its "0" is
  // read last and decides.
  testenv::writeFile(w.root / "etc/apt/apt.conf.d/99local", "APT::Periodic::Unattended-Upgrade \"0\";\n");
  // ufw.conf now says no and nothing else reports a firewall, so the true expected in the second
  // place can come only from this tool's answer.
  w.answer("socketfilterfw", "socketfilterfw-on.txt", &MacSettings::Sources::socketfilterfw);
  rows = MacSettings::read(w.sources);
  EXPECT_EQ(states(rows), (std::vector<std::optional<bool>>{false, true, std::nullopt, std::nullopt, false, true}));

  // The Software Update preferences, when present, are what counts.
  testenv::writeFile(w.sources.softwareUpdate, plist("<key>ConfigDataInstall</key><true/>"));
  // 99local still switches unattended-upgrades off, so true here proves that the property list
  // alone was consulted. One of its two keys is enough, because the absent one does not count as
  // off.
  EXPECT_EQ(MacSettings::read(w.sources)[4].on, true);
}

TEST(Protections, UnattendedUpgradesAsAptReadsThem) {
  const struct {
    // File name and content, written in the order listed. The order of reading goes by name
    // instead: 10first is written after 20auto-upgrades but read before it, so the "1" of the
    // latter wins.
    std::vector<std::pair<std::string, std::string>> files;
    // Without the program the result is unknown even when a file says "1". With it, having no
    // setting at all means off.
    bool installed;
    std::optional<bool> on;
  } cases[] = {
      {{}, true, false},
      {{{"20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";"}}, true, true},
      {{{"20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";"}}, false, std::nullopt},  // not installed
      {{{"20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";"},
        {"50local", "APT::Periodic::Unattended-Upgrade \"0\";"}},
       true,
       false},
      {{{"20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";"},
        {"10first", "APT::Periodic::Unattended-Upgrade \"0\";"}},
       true,
       true},
      // Files APT never reads: a saved copy, a backup, a packaging leftover.
      {{{"20auto-upgrades.bak", "APT::Periodic::Unattended-Upgrade \"1\";"},
        {"20auto-upgrades~", "APT::Periodic::Unattended-Upgrade \"1\";"},
        {"20auto-upgrades.dpkg-dist", "APT::Periodic::Unattended-Upgrade \"1\";"}},
       true,
       false},
      {{{"local.conf", "  APT::Periodic::Unattended-Upgrade \"7\";"}}, true, true},
      {{{"local.conf", "// APT::Periodic::Unattended-Upgrade \"1\";"}}, true, false},
      {{{"local.conf", "APT::Periodic::Unattended-Upgrade-Other \"1\";"}}, true, false},
      // The nested form, as installers write it.
      {{{"20auto-upgrades", "APT {\n  Periodic {\n    Unattended-Upgrade \"1\";\n  };\n};\n"}}, true, true},
      // apt's daily job switched off as a whole.
      {{{"20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";"}, {"99off", "APT::Periodic::Enable \"0\";"}},
       true,
       false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    testenv::TempDir root;
    // The folder exists even for a case without files, so that case tests an empty configuration.
    // A system with no APT folder at all is tested after the loop.
    std::filesystem::create_directories(root / "etc/apt/apt.conf.d");
    for (const auto& [name, text] : cases[i].files) testenv::writeFile(root / ("etc/apt/apt.conf.d/" + name), text);
    if (cases[i].installed) testenv::writeFile(root / "usr/bin/unattended-upgrade", "");
    Places::Roots r;
    r.root = root.path();
    EXPECT_EQ(Protections::automaticUpdates(r), cases[i].on);
  }
  // On a root with nothing in it both answers are empty rather than false, so a caller can tell
  // "not there" from "there and switched off".
  testenv::TempDir bare;
  Places::Roots r;
  r.root = bare.path();
  EXPECT_EQ(Protections::automaticUpdates(r), std::nullopt);
  EXPECT_EQ(Protections::ufw(r), std::nullopt);
}

// Secure Boot from the EFI variable, else mokutil, and the kernel's lockdown,
// all readable without root.
TEST(Protections, BootProtectionAsTheUserReadsIt) {
  using SB = Protections::SecureBoot;
  // efivarfs names a file after the variable and its vendor GUID. The content starts with four
  // bytes of attributes and the value follows, so a readable Secure Boot variable has five bytes
  // and the last one tells on from off.
  const std::string kVariable = "sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";
  const struct {
    const char* what;
    // The EFI folder is decided on before mokutil is asked: in the "no EFI" case the recorded tool
    // output says enabled, yet the result is notEfi.
    bool efi;
    // The strings are built with an explicit length because they contain NUL bytes. From the
    // literal alone, std::string would stop at the first NUL and keep one byte of the five.
    std::optional<std::string> variable;  // its bytes
    // Another variable beside it proves that the variables can be read, so a missing SecureBoot
    // means the firmware has none. When no variable shows at all, its absence proves nothing and
    // mokutil is asked instead.
    bool otherVariables;
    const char* mokutil;  // recorded answer; nullptr: not installed
    SB secureBoot;
  } cases[] = {
      {"variable on", true, std::string("\x06\0\0\0\x01", 5), true, nullptr, SB::on},
      {"variable off", true, std::string("\x06\0\0\0\0", 5), true, nullptr, SB::off},
      {"variable of another size", true, std::string("\x01", 1), true, nullptr, SB::unknown},
      {"firmware without it", true, std::nullopt, true, nullptr, SB::unsupported},
      {"no EFI", false, std::nullopt, false, "mokutil-enabled.txt", SB::notEfi},
      {"variables unreadable, mokutil says on", true, std::nullopt, false, "mokutil-enabled.txt", SB::on},
      {"mokutil says off", true, std::nullopt, false, "mokutil-disabled.txt", SB::off},
      {"mokutil finds none", true, std::nullopt, false, "mokutil-unsupported.txt", SB::unsupported},
      {"mokutil finds no variables", true, std::nullopt, false, "mokutil-no-efi.txt", SB::notEfi},
      {"nothing tells", true, std::nullopt, false, nullptr, SB::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir root, tools;
    Places::Roots r;
    r.root = root.path();
    if (c.efi) std::filesystem::create_directories(root / "sys/firmware/efi");
    if (c.variable) testenv::writeFile(root / kVariable, *c.variable);
    if (c.otherVariables)
      testenv::writeFile(root / "sys/firmware/efi/efivars/BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", "x");
    const std::string mokutil = c.mokutil ? tool(tools, "mokutil", fixture(c.mokutil)) : tools / "missing";
    EXPECT_EQ(Protections::bootProtection(r, mokutil).secureBoot, c.secureBoot);
  }

  // The kernel lists the modes and puts brackets around the active one. A line without brackets
  // and a bracketed word outside the three known modes both give no mode, so an unfamiliar word
  // never reaches the row.
  const struct {
    std::optional<std::string> file;
    std::optional<std::string> mode;
  } lockdowns[] = {
      {"[none] integrity confidentiality\n", "none"},
      {"none [integrity] confidentiality\n", "integrity"},
      {"none integrity [confidentiality]\n", "confidentiality"},
      {"none integrity confidentiality\n", std::nullopt},
      {"[everything]\n", std::nullopt},
      {std::nullopt, std::nullopt},  // a kernel without lockdown
  };
  for (const auto& l : lockdowns) {
    testenv::TempDir root;
    Places::Roots r;
    r.root = root.path();
    if (l.file) testenv::writeFile(root / "sys/kernel/security/lockdown", *l.file);
    EXPECT_EQ(Protections::bootProtection(r, root / "missing").lockdown, l.mode) << l.file.value_or("none");
  }
}

// The boot protection row: on where Secure Boot is on or the kernel locked
// down; off, and a finding, where EFI runs without Secure Boot and nothing
// locks the kernel; a firmware with no Secure Boot has nothing to switch on.
TEST(MacSettings, BootProtectionRow) {
  using SB = Protections::SecureBoot;
  using Row = MacSettings::BootRow;
  // Two results without a state differ in whether they count. Without EFI and with lockdown at
  // none there is nothing to switch on, so the row does not count; with Secure Boot unknown it
  // still does. The lockdown part is left out of the text when no mode was read.
  const struct {
    SB secureBoot;
    std::optional<std::string> lockdown;
    Row row;
  } cases[] = {
      {SB::on, "integrity", {true, "Secure Boot on · kernel lockdown: integrity", true}},
      {SB::on, std::nullopt, {true, "Secure Boot on", true}},
      {SB::off, "none", {false, "Secure Boot off · kernel lockdown: none", true}},
      {SB::off, "confidentiality", {true, "Secure Boot off · kernel lockdown: confidentiality", true}},
      {SB::notEfi,
       "none",
       {std::nullopt, "No Secure Boot: this computer starts without EFI firmware · kernel lockdown: none", false}},
      {SB::unsupported,
       "integrity",
       {true, "No Secure Boot in this computer's firmware · kernel lockdown: integrity", true}},
      {SB::unknown, std::nullopt, {std::nullopt, "Secure Boot unknown", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(MacSettings::bootRow({c.secureBoot, c.lockdown}), c.row) << c.row.detail;

  // Read under a root, where csrutil is missing.
  World w;
  testenv::writeFile(w.root / "sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c",
                     std::string("\x06\0\0\0\0", 5));
  testenv::writeFile(w.root / "sys/kernel/security/lockdown", "[none] integrity confidentiality\n");
  // Index 3 is the sip row. It keeps its id and title, while with csrutil missing its state and
  // detail come from Secure Boot and the lockdown file: off and none together give false.
  const MacSetting sip = MacSettings::read(w.sources)[3];
  EXPECT_EQ(sip, (MacSetting{"sip", "System Integrity Protection", "Secure Boot off · kernel lockdown: none", false,
                             std::nullopt, true}));
}

TEST(Protections, NftablesInputPolicy) {
  // The answer has three values: true for a ruleset that drops input by policy, false for a valid
  // one that does not, and empty when the text is no ruleset. A chain that drops only forwarded
  // traffic leaves input open and gives false.
  EXPECT_EQ(Protections::dropsInput(fixture("nft-input-drop.json")), true);
  EXPECT_EQ(Protections::dropsInput(fixture("nft-debian-default.json")), false);
  EXPECT_EQ(Protections::dropsInput(fixture("nft-forward-drop-only.json")), false);
  EXPECT_EQ(Protections::dropsInput("{\"nftables\": []}"), false);  // no ruleset loaded
  // The last two are valid JSON of the wrong shape, an array at the top and a number where the
  // list belongs. They must end as unknown and not as "no firewall".
  for (const char* bad : {"", "Error: Operation not permitted", "[]", "{\"nftables\": 1}"})
    EXPECT_EQ(Protections::dropsInput(bad), std::nullopt) << bad;
}

// Each kind of firewall makes the row on; none active makes it off; a
// ruleset that only root may read and that the nftables service loads at
// boot leaves it unknown.
TEST(Protections, EachFirewallKind) {
  // The fake firewalld and the code under test meet on a bus of the test's own, so a firewalld on
  // the host plays no part. Without dbus-daemon the whole test is skipped, including the cases
  // that need no bus.
  testenv::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not installed";
  testenv::TempDir tools;
  const std::string refused = tools / "nft-refused";
  testenv::writeFile(
      refused, "#!/bin/sh\necho 'netlink: Error: cache initialization failed: Operation not permitted' >&2\nexit 1\n");
  // The script was written as a plain file and needs the execute right. Otherwise it could not be
  // started, and the case would test a missing nft instead of one that refuses.
  std::filesystem::permissions(refused, std::filesystem::perms::owner_all);
  enum class Nft { missing, refused, drops, accepts };
  const struct Case {
    const char* name;
    const char* ufw;        // ufw.conf; nullptr: not installed
    const char* firewalld;  // its state; nullptr: not running
    Nft nft;
    // This matters when nft refuses to answer: with the service enabled a ruleset is probably
    // loaded but unseen, so the state is unknown; without it the same refusal counts as off.
    bool nftablesAtBoot;
    std::optional<bool> on;
  } cases[] = {
      {"nothing at all", nullptr, nullptr, Nft::missing, false, false},
      {"ufw on", "ENABLED=yes\n", nullptr, Nft::refused, false, true},
      {"ufw off", "ENABLED=no\n", nullptr, Nft::refused, false, false},
      {"ufw off, nothing else answers", "ENABLED=no\n", nullptr, Nft::missing, false, false},
      {"firewalld", nullptr, "RUNNING", Nft::refused, false, true},
      {"firewalld failed", nullptr, "FAILED", Nft::refused, false, false},
      {"nftables drops", nullptr, nullptr, Nft::drops, true, true},
      {"nftables accepts", "ENABLED=no\n", nullptr, Nft::accepts, true, false},
      {"nftables unreadable, loaded at boot", nullptr, nullptr, Nft::refused, true, std::nullopt},
      {"nftables unreadable, nothing loads it", nullptr, nullptr, Nft::refused, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir root;
    Places::Roots r;
    r.root = root.path();
    if (c.ufw) testenv::writeFile(root / "etc/ufw/ufw.conf", c.ufw);
    if (c.nftablesAtBoot) {
      testenv::writeFile(root / "lib/systemd/system/nftables.service", "[Service]\n");
      std::filesystem::create_directories(root / "etc/systemd/system/sysinit.target.wants");
      // This is how systemd records an enabled service, as a link in the wants folder of a target.
      // The link's target is absolute, so following it plainly would leave the fixture root and
      // reach the host's own folders.
      std::filesystem::create_directory_symlink("/lib/systemd/system/nftables.service",
                                                root / "etc/systemd/system/sysinit.target.wants/nftables.service");
    }
    Protections::FirewallSources s;
    s.systemBus = bus.address();
    switch (c.nft) {
      case Nft::missing:
        s.nft = tools / "missing";
        break;
      case Nft::refused:
        s.nft = refused;
        break;
      case Nft::drops:
        s.nft = tool(tools, "nft", fixture("nft-input-drop.json"));
        break;
      case Nft::accepts:
        s.nft = tool(tools, "nft", fixture("nft-debian-default.json"));
        break;
    }
    // Declared outside the if so that the fake is still on the bus while firewall() reads. It goes
    // at the end of the pass, which leaves the next case without a firewalld.
    std::optional<testenv::FakeFirewalld> firewalld;
    if (c.firewalld) {
      firewalld.emplace(bus.address(), c.firewalld);
      ASSERT_TRUE(firewalld->ready());
    }
    EXPECT_EQ(Protections::firewall(r, s), c.on);
  }
  EXPECT_THAT(securitytools::calls(tools), ::testing::HasSubstr("nft -j list ruleset"));
}

// Disk encryption counts a home on a dm-crypt volume of its own, below a plain "/".
TEST(MacSettings, AnEncryptedHome) {
  World w;
  // The third field is the device number that the links below turn into a name. The kernel writes
  // a space in a mount point as \040, so the last line mounts "/srv/data files" and has to be
  // decoded before paths are compared.
  testenv::writeFile(w.sources.places.mountinfo,
                     "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                     "30 22 254:0 / /home rw,relatime shared:2 - ext4 /dev/mapper/home rw\n"
                     "31 22 259:3 / /srv/data\\040files rw - ext4 /dev/nvme0n1p3 rw\n");
  testenv::writeFile(w.root / "sys/class/block/nvme0n1p2/partition", "2\n");
  testenv::writeFile(w.root / "sys/class/block/nvme0n1p3/partition", "3\n");
  testenv::writeFile(w.root / "sys/class/block/dm-0/dm/uuid", "CRYPT-LUKS2-4567-home\n");
  std::filesystem::create_directories(w.root / "sys/dev/block");
  for (const auto& [number, name] : {std::pair{"259:2", "nvme0n1p2"}, {"259:3", "nvme0n1p3"}, {"254:0", "dm-0"}})
    std::filesystem::create_directory_symlink(std::string("../../class/block/") + name,
                                              w.root / ("sys/dev/block/" + std::string(number)));
  w.sources.places.home = "/home/someone";
  // The home folder itself is never created; the mount point "/home" that contains it settles the
  // device, 254:0. The row is on although the next check finds "/" unencrypted.
  EXPECT_EQ(MacSettings::read(w.sources)[0].on, true);
  EXPECT_EQ(BlockDevices::rootEncrypted(w.root.path()), false);
  EXPECT_EQ(BlockDevices::encrypted("/srv/data files/x", w.root.path()), false);
  EXPECT_EQ(BlockDevices::encrypted("/homework", w.root.path()), false);  // "/" holds it, not "/home"
  // Moving the home to the plain partition turns the row off, although the encrypted volume is
  // still mounted at "/home". What counts is where the home lies, not whether some volume is
  // encrypted.
  w.sources.places.home = "/srv/data files/someone";
  EXPECT_EQ(MacSettings::read(w.sources)[0].on, false);
}

}  // namespace
