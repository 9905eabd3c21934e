/*
 * Judges the code signature of the file at a path and puts that judgement into words.
 * Signature::of first settles the cases in which no certificate counts: no file, no signature, ad
 * hoc, failed check. It then tries one signing requirement after another, and the first that holds
 * decides the kind. The remaining functions work from that kind, to which summary() adds the
 * developer name and the notarised flag.
 */
#include "VantoroKit/Startup/Signature.h"

#include <sys/stat.h>

#include <array>

namespace {

// Only the signature and its requirements are tested, not the executable's
// pages nor the bundle's resources.
constexpr uint32_t kFlags = CodeSigning::kDoNotValidateExecutable | CodeSigning::kDoNotValidateResources;
constexpr uint32_t kAdHocFlag = 0x2;

// The name in a leaf certificate's subject summary: what follows the first
// ": " (a role), without a trailing " (TEAMID)".
std::optional<std::string> developerOf(const CodeSigning::SigningInfo& info) {
  if (info.certificates.empty() || info.certificates.front().empty()) return std::nullopt;
  std::string name = info.certificates.front();
  // Worked on "Role: Some Name (TEAM)": the cut after the first ": " leaves "Some Name (TEAM)",
  // and the last " (" then ends it at "Some Name". A name with brackets of its own, as in "Name
  // (UK) (TEAM)", loses just the last pair.
  if (size_t colon = name.find(": "); colon != std::string::npos) name = name.substr(colon + 2);
  if (!name.empty() && name.back() == ')') {
    if (size_t paren = name.rfind(" ("); paren != std::string::npos) name = name.substr(0, paren);
  }
  return name;
}

}  // namespace

std::optional<Signature> Signature::of(const std::string& path, const CodeSigning& signing) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!signing.makesStaticCode(path)) return std::nullopt;
  const CodeSigning::Status status = signing.check(path, kFlags);
  if (status == CodeSigning::Status::unsignedCode) return Signature{Kind::unsignedCode, std::nullopt, false};
  // Ad hoc wins over a failed check: such a signature is "Not signed" either way.
  const CodeSigning::SigningInfo info = signing.signingInformation(path).value_or(CodeSigning::SigningInfo{});
  if (info.flags && (*info.flags & kAdHocFlag)) return Signature{Kind::adhoc, std::nullopt, false};
  if (status != CodeSigning::Status::valid) return Signature{Kind::broken, std::nullopt, false};

  // Each call checks the file again with the same flags plus one requirement, so the tests below
  // cost a check apiece until one holds.
  auto holds = [&](const char* requirement) {
    return signing.check(path, kFlags, std::string(requirement)) == CodeSigning::Status::valid;
  };
  const std::optional<std::string> developer = developerOf(info);
  if (holds("anchor apple")) return Signature{Kind::apple, "Apple", true};
  if (holds("anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists"))
    return Signature{Kind::appStore, developer, true};
  // Notarisation is tested for this kind alone; the two kinds above are marked notarised without a
  // test.
  if (holds("anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
            "leaf[field.1.2.840.113635.100.6.1.13] exists"))
    return Signature{Kind::developerID, developer, holds("notarized")};
  return Signature{Kind::otherCert, developer, false};
}

std::string Signature::summary() const {
  switch (kind) {
    case Kind::apple:
      return "Apple";
    case Kind::appStore:
      return developer.value_or("App Store") + " \u00B7 App Store";
    case Kind::developerID:
      return developer.value_or("Identified developer") + (notarised ? " \u00B7 Notarised" : " \u00B7 Not notarised");
    case Kind::otherCert:
      return "Signed by \u201C" + developer.value_or("?") + "\u201D, not a developer Apple has identified";
    case Kind::adhoc:
    case Kind::unsignedCode:
      return "Not signed";
    case Kind::broken:
      return "Signature doesn't check out";
  }
  return {};
}

bool Signature::doubtful() const {
  return kind == Kind::otherCert || kind == Kind::adhoc || kind == Kind::unsignedCode || kind == Kind::broken;
}

// The table is indexed by the enum's value, so its entries must stay in the order of
// Signature::Kind: developerID is 2 and gives the third name.
std::string_view rawName(Signature::Kind kind) {
  static constexpr std::array<std::string_view, 7> names = {"apple", "appStore", "developerID", "otherCert",
                                                            "adhoc", "unsigned", "broken"};
  return names[static_cast<size_t>(kind)];
}
