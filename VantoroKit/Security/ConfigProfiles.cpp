/*
 * Turns two kinds of source into ConfigProfile rows. On a Mac, parse() reads the text of the
 * profiles tool and managed() asks the same tool about enrolment. On Linux, the forced() that
 * takes Sources reads the settings, finds out which package owns each file, and hands both to the
 * other forced(), which runs no tool and builds one row for each policy, authority and domain
 * through the three row helpers. certificate() supplies the authorities' names and also decides
 * whether a local file is a certificate at all.
 */
#include "VantoroKit/Security/ConfigProfiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>

#include "Platform/Apps/SystemPackages.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "PlimsekKit/Shell.h"

namespace ConfigProfiles {
namespace {

// The result is a view into the argument, so it must not outlive that text.
std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Without a "/" rfind() gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A path as a shell takes it: in single quotes unless it is plain.
std::string shellWord(const std::string& path) {
  // The cast matters: std::isalnum is undefined for a negative char, which a byte of a non-ASCII
  // name can be.
  if (std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("/._-+:@").find(c) != std::string_view::npos;
      }))
    return path;
  // Nothing can be escaped inside single quotes, so a quote in the path closes them, adds an
  // escaped quote and opens them again: /etc/it's becomes '/etc/it'\''s'.
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Changes the first byte only. That is enough for policy texts, which begin with an English verb
// or with a digit that toupper leaves as it is.
std::string capitalised(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// "Reader (abcd…)" where the browser's data names the extension, else its id;
// three at most, then how many more.
std::string extensionList(const std::vector<std::string>& ids, const std::vector<BrowserExtension>& known) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < ids.size() && i < 3; ++i) {
    // Looks the id up among the extensions of all browsers, not just the one the policy is for;
    // the first match gives the name. Five ids end up as three entries followed by " and 2 more".
    auto it = std::find_if(known.begin(), known.end(), [&](const BrowserExtension& e) { return e.extID == ids[i]; });
    shown.push_back(it != known.end() && !it->name.empty() ? it->name + " (" + ids[i] + ")" : ids[i]);
  }
  std::string out = joined(shown, ", ");
  if (ids.size() > 3) out += " and " + std::to_string(ids.size() - 3) + " more";
  return out;
}

// "server " and "script " are both seven characters long, hence substr(7) for either. The bare
// words are the cases where no address came with the setting, and every value not named here gets
// the last text.
std::string proxyText(const std::string& proxy) {
  if (proxy.starts_with("server ")) return "sends traffic through the proxy " + proxy.substr(7);
  if (proxy == "server") return "sends traffic through a proxy";
  if (proxy.starts_with("script ")) return "sends traffic where the proxy script " + proxy.substr(7) + " says";
  if (proxy == "script") return "sends traffic where a proxy script says";
  if (proxy == "system") return "uses the system's proxy";
  if (proxy == "none") return "turns the proxy off";
  return "looks for a proxy on the network";
}

std::string placedBy(const std::string& package) { return "Placed by the package " + package; }

ConfigProfile policyRow(const ForcedSettings::Policy& p, const std::map<std::string, std::string>& owners,
                        const std::vector<BrowserExtension>& known) {
  std::vector<std::string> parts;
  if (!p.extensions.empty()) parts.push_back("installs " + extensionList(p.extensions, known) + " by force");
  if (p.homepage) parts.push_back("sets the home page to " + *p.homepage);
  if (p.search) parts.push_back("sets the search engine to " + *p.search);
  if (p.proxy) parts.push_back(proxyText(*p.proxy));
  for (const std::string& c : p.certificates)
    parts.push_back(c == "enterprise roots" ? "trusts the certificate authorities added to the system"
                                            : "adds the certificate authority " + c);
  // The count is written when there are other settings or when nothing else was said, so the row's
  // text is never empty. One further setting reads "1 other setting" after other parts and "1
  // setting" alone.
  if (p.others > 0 || parts.empty())
    parts.push_back(std::to_string(p.others) + (parts.empty() ? "" : " other") +
                    (p.others == 1 ? " setting" : " settings"));
  ConfigProfile row;
  row.identifier = p.browser + " policy \u00B7 " + baseName(p.path);
  row.level = capitalised(joined(parts, "; "));
  row.path = p.path;
  // owners is keyed by file path. A path without an entry was placed by no known package, which
  // makes the row a finding and gives it a command for its removal.
  auto owner = owners.find(p.path);
  row.finding = owner == owners.end();
  row.removal = row.finding ? "An administrator removes it: sudo rm " + shellWord(p.path) : placedBy(owner->second);
  return row;
}

ConfigProfile authorityRow(const ForcedSettings::Authority& a, const std::map<std::string, std::string>& owners) {
  ConfigProfile row;
  // A certificate that names neither a person nor an organisation in its subject is shown by its
  // file name.
  const std::string name = certificateName(a.pem);
  row.identifier = "Certificate authority \u00B7 " + (name.empty() ? baseName(a.path) : name);
  row.level = a.anchor.empty() ? "Added in /usr/local/share/ca-certificates"
                               : "Trusted by /etc/ca-certificates.conf as " + a.anchor;
  row.path = a.path;
  auto owner = owners.find(a.path);
  row.finding = owner == owners.end();
  // The way of removal depends on where the authority came from. A local file is deleted; an
  // anchor listed in the configuration is switched off there and its file stays. Both end with
  // update-ca-certificates, because the system's trust store is generated and keeps the authority
  // until it is built again.
  if (!row.finding)
    row.removal = placedBy(owner->second);
  else if (a.anchor.empty())
    row.removal = "An administrator removes it: sudo rm " + shellWord(a.path) + " && sudo update-ca-certificates";
  else
    row.removal = "An administrator puts \u201C!\u201D before \u201C" + a.anchor +
                  "\u201D in /etc/ca-certificates.conf, then runs sudo update-ca-certificates";
  return row;
}

// A domain is no file, so path stays empty and finding stays false in both forms of the row.
ConfigProfile enrolmentRow(const ForcedSettings::Enrolment& e) {
  ConfigProfile row;
  // Without a domain name there is nothing to hand to realm leave, so this row points at the sssd
  // configuration instead.
  if (e.domain.empty()) {
    row.identifier = "Domain \u00B7 set up in sssd";
    row.level = "sssd signs in accounts of a directory, as /etc/sssd/sssd.conf says";
    row.removal = "An administrator undoes it in /etc/sssd/sssd.conf";
    return row;
  }
  row.identifier = "Domain \u00B7 " + e.domain;
  const std::string kind = e.server == "active-directory" ? "an Active Directory domain"
                           : e.server == "ipa"            ? "a FreeIPA domain"
                                                          : "a domain";
  row.level = "Joined to " + kind + (e.client.empty() ? "" : " with " + e.client);
  row.removal = "An administrator leaves it: sudo realm leave " + shellWord(e.domain);
  return row;
}

}  // namespace

std::optional<std::string> certificate(std::string_view data) {
  // The limit of 1 MiB also keeps the size well within the int and long that OpenSSL takes below.
  if (data.empty() || data.size() > (1u << 20)) return std::nullopt;
  // The BIO reads the caller's bytes in place without a copy. It can be freed right after the
  // parse, because the certificate holds its own data.
  BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  if (!bio) return std::nullopt;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) {
    // update-ca-certificates takes a DER file as well.
    const unsigned char* der = reinterpret_cast<const unsigned char*>(data.data());
    // d2i_X509 moves the pointer it is given past what it read, so it gets a local one.
    cert = d2i_X509(nullptr, &der, static_cast<long>(data.size()));
  }
  // A failed PEM or DER attempt leaves entries in the thread's OpenSSL error queue, where later
  // calls on this thread could mistake them for their own.
  ERR_clear_error();
  if (!cert) return std::nullopt;
  std::string out;
  X509_NAME* subject = X509_get_subject_name(cert);
  // The common name is tried first; the organisation is read only when the common name is absent,
  // empty or cannot be converted.
  for (int nid : {NID_commonName, NID_organizationName}) {
    const int at = subject ? X509_NAME_get_index_by_NID(subject, nid, -1) : -1;
    if (at < 0) continue;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    // A failed conversion gives a negative length and leaves out empty. The cut at 200 counts
    // bytes and can split a character, which is one reason for the UTF-8 repair at the end.
    if (length > 0) out.assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(std::min(length, 200)));
    OPENSSL_free(utf8);
    if (!out.empty()) break;
  }
  // The subject and its entries belong to the certificate, so it is freed only after the name has
  // been copied out.
  X509_free(cert);
  // A name is shown on one line, and only as valid text.
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return Utf8::repaired(out);
}

std::string certificateName(std::string_view data) { return certificate(data).value_or(""); }

Forced forced(const ForcedSettings::Found& found, const std::map<std::string, std::string>& owners,
              const std::vector<BrowserExtension>& extensions) {
  Forced out;
  for (const ForcedSettings::Policy& p : found.policies) out.profiles.push_back(policyRow(p, owners, extensions));
  for (const ForcedSettings::Authority& a : found.authorities) {
    // An anchor that another package placed is kept, and its row names that package.
    auto owner = owners.find(a.path);
    // The system's own authorities, as its package ships them.
    if (!a.anchor.empty() && owner != owners.end() && owner->second == "ca-certificates") continue;
    // A file of /usr/local's folder that is no certificate (PEM or DER) adds no authority.
    if (a.anchor.empty() && !certificate(a.pem)) continue;
    out.profiles.push_back(authorityRow(a, owners));
  }
  for (const ForcedSettings::Enrolment& e : found.enrolments) out.profiles.push_back(enrolmentRow(e));
  out.enrolled = !found.enrolments.empty();
  return out;
}

Forced forced(const std::vector<BrowserExtension>& extensions, const ForcedSettings::Sources& s) {
  const ForcedSettings::Found found = ForcedSettings::read(s);
  // The anchors ca-certificates ships are most of them: its own list settles
  // those, and every package's lists are read only for what is left.
  std::vector<std::string> anchors;
  for (const auto& a : found.authorities)
    if (!a.anchor.empty()) anchors.push_back(a.path);
  std::map<std::string, std::string> owners = SystemPackages::owners(anchors, s.roots, {"ca-certificates"});
  // Left for the full search are all policies, the local authorities and the anchors that the
  // first lookup did not settle.
  std::vector<std::string> rest;
  for (const auto& p : found.policies) rest.push_back(p.path);
  for (const auto& a : found.authorities)
    if (!owners.count(a.path)) rest.push_back(a.path);
  // merge() adds only paths that owners does not hold yet, so answers of the first lookup are
  // never replaced.
  owners.merge(SystemPackages::owners(rest, s.roots));
  return forced(found, owners, extensions);
}

std::vector<ConfigProfile> parse(std::string_view listing) {
  static constexpr std::string_view kMarker = "profileIdentifier: ";
  std::vector<ConfigProfile> out;
  for (std::string_view line : Text::pieces(listing, '\n')) {
    const size_t at = line.find(kMarker);
    if (at == std::string_view::npos) continue;
    // The level is the first non-empty piece before a "[". In "_computerlevel[1] attribute:
    // profileIdentifier: com.example.wifi" that is "_computerlevel", shown as "This Mac", and the
    // identifier is "com.example.wifi". A line that begins with "[" has an empty first piece, and
    // the search goes on behind the bracket.
    std::string_view level;
    for (size_t start = 0; start <= line.size();) {
      size_t end = line.find('[', start);
      if (end == std::string_view::npos) end = line.size();
      // A piece of spaces alone still counts as a piece: only an empty one is skipped.
      if (end > start) {
        level = trimmed(line.substr(start, end - start));
        break;
      }
      start = end + 1;
    }
    ConfigProfile p;
    p.level = level == "_computerlevel" ? "This Mac" : std::string(level);
    p.identifier = std::string(trimmed(line.substr(at + kMarker.size())));
    out.push_back(std::move(p));
  }
  return out;
}

bool enrolled(std::string_view status) {
  for (std::string_view line : Text::pieces(status, '\n')) {
    // Both conditions must hold on the same line: "MDM enrollment: Yes (User Approved)" counts,
    // while a "Yes" on any other line does not.
    if (line.starts_with("MDM enrollment:") && line.find("Yes") != std::string_view::npos) return true;
  }
  return false;
}

bool managed(const std::string& tool) {
  return enrolled(Shell::run(tool, {"status", "-type", "enrollment"}, false, 60));
}

}  // namespace ConfigProfiles
