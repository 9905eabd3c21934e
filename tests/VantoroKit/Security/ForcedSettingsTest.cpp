// What someone else forced onto a Linux computer, as profile rows: a fixture
// root with each browser's managed policies (extensions installed by force,
// proxies, a home page, harmless policies a package placed), added
// certificate authorities, dpkg's file lists, and a stand-in "realm" printing
// a recorded listing; and the readers of each source on their own.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/System/ForcedSettings.h"
#include "VantoroKit/Security/ConfigProfiles.h"
#include "tests/VantoroKit/Security/SecurityTools.h"

namespace {

using securitytools::fixture;
using securitytools::tool;

// A directory tree that stands for `/` of the computer under test. Expected paths and removal
// commands are written as that computer would see them, without this prefix.
const std::string kRoot = securitytools::kFixtures + "/linux-root";

// Holds just the fields the loop below compares for each row; the path and the enrolment are
// checked apart from it.
struct Expected {
  std::string identifier, level, removal;
  bool finding;
};

TEST(ForcedSettings, GoldenRowsOfAForcedComputer) {
  testenv::TempDir tools;
  ForcedSettings::Sources s;
  s.roots.root = kRoot;
  s.realm = tool(tools, "realm", fixture("realm-list-ad.txt"));
  // Forced extensions are named from this list of installed ones. The first forced id is in it and
  // shows as "AdBlock Helper (gighmm…)", while the second is not and shows as the bare id.
  const std::vector<BrowserExtension> known = {
      {"Chrome", "Default", "gighmmpiobklfepjocnamgkkbiglidom", "AdBlock Helper", "3.1", "/x"}};
  const ConfigProfiles::Forced forced = ConfigProfiles::forced(known, s);
  EXPECT_EQ(securitytools::calls(tools), "realm list\n");

  // Order matters, as rows are compared by position: browser policies first, then certificate
  // authorities, then the domain. Rows that force something are findings and carry a removal
  // command. Harmless policies placed by a package and the domain are listed without being
  // findings. Two Firefox rows share one identifier, so only the other fields tell them apart.
  const std::vector<Expected> expected = {
      {"Chrome policy · search-helper.json",
       "Installs AdBlock Helper (gighmmpiobklfepjocnamgkkbiglidom), lmjegmlicamnimmfhcmpkclmigmmcbeh by force; sets "
       "the "
       "home page to http://start.example-search.test/; sets the search engine to Example Search; sends traffic "
       "through the proxy 10.0.0.9:8080; 1 other setting",
       "An administrator removes it: sudo rm /etc/opt/chrome/policies/managed/search-helper.json", true},
      {"Chromium policy · default.json", "2 settings", "Placed by the package chromium", false},
      {"Chromium policy · extra.json",
       "Installs aapbdbdomjkkjkaonfhkkikfgjllcleb, bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb by force; sends traffic where the "
       "proxy script http://wpad.example.test/proxy.pac says",
       "An administrator removes it: sudo rm /etc/chromium/policies/managed/extra.json", true},
      {"Edge policy · rewards.json",
       "Installs dddddddddddddddddddddddddddddddd by force; sends traffic through the proxy proxy.example.test:3128",
       "An administrator removes it: sudo rm /etc/opt/edge/policies/managed/rewards.json", true},
      {"Brave policy · brave.json",
       "Installs eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee by force; sends traffic through the proxy socks5://127.0.0.1:1080",
       "An administrator removes it: sudo rm /etc/brave/policies/managed/brave.json", true},
      {"Firefox policy · policies.json",
       "Installs helper@example-search.test by force; sets the home page to http://start.example-search.test/; sends "
       "traffic through the proxy 10.0.0.9:8080; trusts the certificate authorities added to the system",
       "An administrator removes it: sudo rm /etc/firefox/policies/policies.json", true},
      {"Firefox policy · policies.json", "1 setting", "Placed by the package firefox-esr", false},
      {"Certificate authority · Corp Inspection Root CA", "Added in /usr/local/share/ca-certificates",
       "An administrator removes it: sudo rm /usr/local/share/ca-certificates/corp/corp-root.crt && sudo "
       "update-ca-certificates",
       true},
      {"Certificate authority · Intercept Inc", "Trusted by /etc/ca-certificates.conf as extra/intercept.crt",
       "An administrator puts “!” before “extra/intercept.crt” in /etc/ca-certificates.conf, then runs sudo "
       "update-ca-certificates",
       true},
      {"Domain · example.com", "Joined to an Active Directory domain with sssd",
       "An administrator leaves it: sudo realm leave example.com", false},
  };
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same `i`.
  ASSERT_EQ(forced.profiles.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const ConfigProfile& p = forced.profiles[i];
    EXPECT_EQ(p.identifier, expected[i].identifier);
    EXPECT_EQ(p.level, expected[i].level);
    EXPECT_EQ(p.removal, expected[i].removal);
    EXPECT_EQ(p.finding, expected[i].finding);
  }
  // The path is given from the computer's own root, so it can be shown or used in a command as it
  // stands.
  EXPECT_EQ(forced.profiles.front().path, "/etc/opt/chrome/policies/managed/search-helper.json");
  // The joined domain makes the computer enrolled, although its row is not a finding.
  EXPECT_TRUE(forced.enrolled);
}

// Nothing forced: no rows, not enrolled; sssd set up without realmd still
// joins the computer to a directory.
TEST(ForcedSettings, AnUntouchedComputerAndSssdByHand) {
  testenv::TempDir root, tools;
  ForcedSettings::Sources s;
  s.roots.root = root.path();
  // Without a `realm` tool and with an empty root, there is no source left that could give a row.
  s.realm = tools / "missing";
  ConfigProfiles::Forced forced = ConfigProfiles::forced({}, s);
  EXPECT_TRUE(forced.profiles.empty());
  EXPECT_FALSE(forced.enrolled);

  // Written after the first call and with the same sources, so the second call has to read the
  // root afresh to see it.
  testenv::writeFile(root / "etc/sssd/sssd.conf", "[sssd]\ndomains = corp\n");
  s.realm = tool(tools, "realm", "");  // realmd knows of nothing
  forced = ConfigProfiles::forced({}, s);
  ASSERT_EQ(forced.profiles.size(), 1u);
  // The row has a fixed text: the domain `corp` from the configuration file does not appear in it.
  EXPECT_EQ(forced.profiles[0].identifier, "Domain · set up in sssd");
  EXPECT_FALSE(forced.profiles[0].finding);
  EXPECT_TRUE(forced.enrolled);
}

// update-ca-certificates takes every "*.crt" of /usr/local's folder; only a
// certificate, PEM or DER, adds an authority: a binary blob, text or a cut
// PEM file adds none.
TEST(ForcedSettings, AddedAuthoritiesArePemOrDerCertificates) {
  testenv::TempDir root, tools;
  const std::string local = root / "usr/local/share/ca-certificates";
  // The same authority in both encodings, so the two accepted files must give the same name.
  const std::string pem = testenv::readFile(kRoot + "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt");
  const std::string der = testenv::readFile(securitytools::kFixtures + "/der/ISRG_Root_X1.der");
  std::string blob;
  // Fills the blob with repeatable binary bytes: 0, 37, 74 and so on, with i = 7 giving 259 % 251
  // = 8. As 251 is prime, all values from 0 to 250 turn up before the run repeats. The first byte
  // is 0, not the 0x30 that opens a DER certificate.
  for (int i = 0; i < 4096; ++i) blob.push_back(static_cast<char>(i * 37 % 251));
  testenv::writeFile(local + "/pem.crt", pem);
  testenv::writeFile(local + "/der.crt", der);
  testenv::writeFile(local + "/blob.crt", blob);
  testenv::writeFile(local + "/text.crt", "not a certificate\n");
  // Half the text keeps the opening line but loses the closing one, so there is no complete PEM
  // block to decode.
  testenv::writeFile(local + "/cut.crt", pem.substr(0, pem.size() / 2));
  ForcedSettings::Sources s;
  s.roots.root = root.path();
  s.realm = tools / "missing";
  std::vector<std::string> rows;
  // The path joins the name in each row, since both accepted files carry the same name and could
  // not be told apart otherwise.
  for (const ConfigProfile& p : ConfigProfiles::forced({}, s).profiles) rows.push_back(p.identifier + " " + p.path);
  // Sorted so that the check does not depend on the order in which the folder's files are listed.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Certificate authority \u00B7 ISRG Root X1 /usr/local/share/ca-certificates/der.crt",
                      "Certificate authority \u00B7 ISRG Root X1 /usr/local/share/ca-certificates/pem.crt"}));
  EXPECT_EQ(ConfigProfiles::certificate(der), "ISRG Root X1");
  // Bytes that are no certificate give no value, which is different from an empty name.
  EXPECT_EQ(ConfigProfiles::certificate(blob), std::nullopt);
}

// Checks the two policy parsers on bare text, without a root or files, so the first two fields of
// each expected policy stay empty.
TEST(ForcedSettings, PolicyReaders) {
  using P = ForcedSettings::Policy;
  // After those two, the fields are forced extensions, home page, search engine, proxy,
  // certificates and the count of other settings. In the force list `["a;u", "a", 7, " b "]`, the
  // part after the semicolon is cut, the repeated `a` and the number are dropped and `b` is
  // trimmed, leaving a and b. A direct proxy reads as "none", and `ShowHomeButton` beside it is
  // the 1 other setting.
  const struct {
    const char* json;
    // Selects the parser: Firefox keeps its settings below a `policies` object, Chromium has them
    // at the top level.
    bool firefox;
    // No value means the text held no policy object, as with an array or empty text. A policy with
    // nothing set and a count of 0 was read but forces nothing, as with `normal_installed`, which
    // lets the user turn the add-on off.
    std::optional<P> policy;
  } cases[] = {
      {R"({"ProxyMode": "system"})", false, P{"", "", {}, {}, {}, "system", {}, 0}},
      {R"({"ProxyMode": "direct", "ShowHomeButton": true})", false, P{"", "", {}, {}, {}, "none", {}, 1}},
      {R"({"ProxyServer": "h:1"})", false, P{"", "", {}, {}, {}, "server h:1", {}, 0}},
      {R"({"ProxySettings": {"ProxyMode": "auto_detect"}})", false, P{"", "", {}, {}, {}, "auto-detect", {}, 0}},
      {R"({"DefaultSearchProviderSearchURL": "http://s/?q={searchTerms}"})", false,
       P{"", "", {}, {}, "http://s/?q={searchTerms}", {}, {}, 0}},
      {R"({"RestoreOnStartup": 4, "RestoreOnStartupURLs": ["", "http://a/"]})", false,
       P{"", "", {}, "http://a/", {}, {}, {}, 0}},
      {R"({"ExtensionInstallForcelist": ["a;u", "a", 7, " b "]})", false, P{"", "", {"a", "b"}, {}, {}, {}, {}, 0}},
      {"[1, 2]", false, std::nullopt},
      {"", false, std::nullopt},
      {R"({"policies": {"Extensions": {"Install": ["https://x/a.xpi"]}, "SearchEngines": {"Default": "Bing"},
          "Proxy": {"Mode": "autoConfig", "AutoConfigURL": "http://p/p.pac"},
          "Certificates": {"Install": ["corp.der"]}, "DisableTelemetry": true}})",
       true, P{"", "", {"https://x/a.xpi"}, {}, "Bing", "script http://p/p.pac", {"corp.der"}, 1}},
      {R"({"policies": {"ExtensionSettings": {"a@b": {"installation_mode": "normal_installed"}}}})", true,
       P{"", "", {}, {}, {}, {}, {}, 0}},
      {R"({"ExtensionSettings": {}})", true, std::nullopt},  // no "policies"
  };
  for (const auto& c : cases) {
    const auto got = c.firefox ? ForcedSettings::firefoxPolicy(c.json) : ForcedSettings::chromiumPolicy(c.json);
    EXPECT_EQ(got, c.policy) << c.json;
  }
}

TEST(ForcedSettings, AnchorsAndRealms) {
  // Comments, blank lines, entries switched off with `!`, absolute paths and paths that climb with
  // `..` are left out. Blanks around a name are trimmed, so `extra/C.crt` remains.
  EXPECT_EQ(
      ForcedSettings::trustedAnchors("# c\nmozilla/A.crt\n!mozilla/B.crt\n\n  extra/C.crt  \n/etc/x.crt\n../x.crt\n"),
      (std::vector<std::string>{"mozilla/A.crt", "extra/C.crt"}));
  const auto realms = ForcedSettings::parseRealmList(fixture("realm-list-ad.txt"));
  ASSERT_EQ(realms.size(), 1u);  // the other one was only discovered ("configured: no")
  EXPECT_EQ(realms[0], (ForcedSettings::Enrolment{"example.com", "active-directory", "sssd"}));
  EXPECT_TRUE(ForcedSettings::parseRealmList("").empty());
  // An indented line belongs to the realm named above it; with no such name there is nothing to
  // attach it to.
  EXPECT_TRUE(ForcedSettings::parseRealmList("  configured: kerberos-member\n").empty());

  EXPECT_EQ(
      ConfigProfiles::certificateName(testenv::readFile(kRoot + "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt")),
      "ISRG Root X1");
  // The PEM frame is complete, but `AAAA` decodes to three zero bytes, which are no certificate.
  // The result is an empty name, the same as for empty text.
  EXPECT_EQ(ConfigProfiles::certificateName("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), "");
  EXPECT_EQ(ConfigProfiles::certificateName(""), "");
}

}  // namespace
