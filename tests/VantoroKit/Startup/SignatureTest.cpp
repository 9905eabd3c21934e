// The signature classifier over reports of the platform's checks (Linux has
// none of its own, which the last test shows), and the summary of each kind.
#include "VantoroKit/Startup/Signature.h"

#include <gtest/gtest.h>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/Startup/FakeSigning.h"

namespace {

using namespace fakesigning;
using Kind = Signature::Kind;
using Status = CodeSigning::Status;

TEST(Signature, KindsFromThePlatformsReports) {
  testenv::TempDir dir;
  const std::string file = dir / "program";
  testenv::writeFile(file, "#!/bin/sh\n");
  const std::string leaf = "Developer ID Application: Example Ltd (ABCDE12345)";
  struct Case {
    const char* name;
    Report report;
    std::optional<Signature> want;
  };
  const std::vector<Case> cases = {
      {"unsigned", {Status::unsignedCode, {}, {}}, Signature{Kind::unsignedCode, std::nullopt, false}},
      {"ad hoc that validates",
       {Status::valid, {std::nullopt, 0x2, {}}, {}},
       Signature{Kind::adhoc, std::nullopt, false}},
      {"ad hoc that fails",
       {Status::invalid, {std::nullopt, 0x20002, {leaf}}, {kApple}},
       Signature{Kind::adhoc, std::nullopt, false}},
      {"broken", {Status::invalid, {std::nullopt, 0, {leaf}}, {kApple}}, Signature{Kind::broken, std::nullopt, false}},
      {"apple drops the certificate's name",
       {Status::valid, {std::nullopt, 0, {"Software Signing"}}, {kApple, kAppStore}},
       Signature{Kind::apple, "Apple", true}},
      {"app store",
       {Status::valid, {std::nullopt, 0, {"Apple Mac OS Application Signing"}}, {kAppStore, kDeveloperID}},
       Signature{Kind::appStore, "Apple Mac OS Application Signing", true}},
      {"developer ID, notarised",
       {Status::valid, {std::nullopt, 0, {leaf}}, {kDeveloperID, kNotarized}},
       Signature{Kind::developerID, "Example Ltd", true}},
      {"developer ID, not notarised",
       {Status::valid, {std::nullopt, 0, {leaf}}, {kDeveloperID}},
       Signature{Kind::developerID, "Example Ltd", false}},
      {"other certificate, no role, team kept inside",
       {Status::valid, {std::nullopt, 0, {"Own (CA) Cert"}}, {}},
       Signature{Kind::otherCert, "Own (CA) Cert", false}},
      {"other certificate, no certificates", {Status::valid, {}, {}}, Signature{Kind::otherCert, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    StartupSigning signing;
    signing.reports[file] = c.report;
    EXPECT_EQ(Signature::of(file, signing), c.want) << c.name;
  }
}

TEST(Signature, NothingThereOrNoCodeObjectGivesNone) {
  testenv::TempDir dir;
  StartupSigning signing;
  signing.reports[dir / "missing"] = Report{};
  EXPECT_EQ(Signature::of(dir / "missing", signing), std::nullopt);
  testenv::writeFile(dir / "plain", "x");
  EXPECT_EQ(Signature::of(dir / "plain", signing), std::nullopt);  // no report: no code object
  // Linux's own checker makes none for anything, so no program gets a verdict.
  EXPECT_EQ(Signature::of("/bin/sh"), std::nullopt);
  EXPECT_EQ(Signature::of(dir / "plain"), std::nullopt);
}

TEST(Signature, SummariesAndDoubt) {
  struct Case {
    Kind kind;
    const char* developer;  // nullptr: none
    bool notarised;
    std::string summary;
    bool doubtful;
  };
  const Case cases[] = {
      {Kind::apple, "Apple", true, "Apple", false},
      {Kind::appStore, "Example Ltd", true, "Example Ltd \u00B7 App Store", false},
      {Kind::appStore, nullptr, true, "App Store \u00B7 App Store", false},
      {Kind::developerID, "Example Ltd", true, "Example Ltd \u00B7 Notarised", false},
      {Kind::developerID, nullptr, false, "Identified developer \u00B7 Not notarised", false},
      {Kind::otherCert, "Own", false, "Signed by \u201COwn\u201D, not a developer Apple has identified", true},
      {Kind::otherCert, nullptr, false, "Signed by \u201C?\u201D, not a developer Apple has identified", true},
      {Kind::adhoc, nullptr, false, "Not signed", true},
      {Kind::unsignedCode, nullptr, false, "Not signed", true},
      {Kind::broken, nullptr, false, "Signature doesn't check out", true},
  };
  for (const auto& c : cases) {
    Signature signature{c.kind, c.developer ? std::optional<std::string>(c.developer) : std::nullopt, c.notarised};
    EXPECT_EQ(signature.summary(), c.summary) << rawName(c.kind);
    EXPECT_EQ(signature.doubtful(), c.doubtful) << rawName(c.kind);
  }
}

}  // namespace
