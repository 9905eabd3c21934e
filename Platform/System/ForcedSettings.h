// What someone else forced onto this computer, as Linux keeps it: the
// browsers' managed policies, certificate authorities added to the system's
// trust, and enrolment in a domain.
//
// Stand-in for the profiles tool's listing and enrolment status. Where a
// macOS configuration profile can force settings, add certificates or route
// traffic, Linux has: the managed policy folders of the Chromium browsers
// (/etc/opt/chrome, /etc/chromium, /etc/opt/edge, /etc/brave: every
// non-hidden file of "policies/managed") and Firefox's "policies.json" (in
// /etc/firefox/policies and in an installation's "distribution" folder);
// certificates in /usr/local/share/ca-certificates (and one folder down) and
// anchors that /etc/ca-certificates.conf trusts; and a realm that realmd has
// joined ("realm list"), or sssd set up by hand (/etc/sssd/sssd.conf).
// Differences: nothing here says who placed a file (SystemPackages::owners
// tells which package did); policies that a browser reads from elsewhere
// (the user's own, a Snap's or a Flatpak's) are not read.
//
// Stateless; callable from any thread. read() runs "realm" (up to 20 s), so
// callers keep it off the main thread. Files are read only when regular, at
// most 1 MiB, opened without blocking; what is missing or malformed gives
// nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"

namespace ForcedSettings {

// One policy file of a browser and what it forces.
struct Policy {
  std::string browser;                    // "Chrome", "Chromium", "Edge", "Brave", "Firefox"
  std::string path;                       // the file, as the system sees it (without the roots' root)
  std::vector<std::string> extensions;    // installed by force: ids (Chromium) or add-on ids or addresses (Firefox)
  std::optional<std::string> homepage;    // a home or start page set
  std::optional<std::string> search;      // a default search engine set: its name, else its address
  std::optional<std::string> proxy;       // "server <host:port>", "script <url>", "system", "none", "auto-detect"
  std::vector<std::string> certificates;  // certificates a Firefox policy installs; "enterprise roots" for the system's
  int others = 0;                         // other policies it sets
  bool operator==(const Policy&) const = default;
};

// A certificate authority added to the system's trust.
struct Authority {
  std::string path;    // the certificate file, as the system sees it
  std::string anchor;  // the line of /etc/ca-certificates.conf that trusts it; empty for /usr/local's
  std::string pem;     // the file's bytes (PEM or DER), for its name
  bool operator==(const Authority&) const = default;
};

// A domain this computer is joined to.
struct Enrolment {
  std::string domain;  // "example.com"; empty for sssd set up without realmd
  std::string server;  // "active-directory", "ipa"; may be empty
  std::string client;  // "sssd", "winbind"; may be empty
  bool operator==(const Enrolment&) const = default;
};

struct Found {
  std::vector<Policy> policies;
  std::vector<Authority> authorities;
  std::vector<Enrolment> enrolments;
};

struct Sources {
  Places::Roots roots = Places::current();
  std::string realm = "/usr/sbin/realm";
};

// Everything of the kinds above, in the order listed there.
Found read(const Sources& s = Sources{});

// ---- readers (pure)

// A Chromium browser's policy file (a JSON object of policies; comments
// allowed); std::nullopt when it is no JSON object. `browser` and `path` are
// the caller's to fill.
std::optional<Policy> chromiumPolicy(std::string_view json);

// Firefox's "policies.json" ({"policies": {...}}); std::nullopt when it has no
// "policies" object.
std::optional<Policy> firefoxPolicy(std::string_view json);

// The certificates /etc/ca-certificates.conf trusts: its lines that are
// neither comments ("#") nor switched off ("!"), as written (relative to
// /usr/share/ca-certificates).
std::vector<std::string> trustedAnchors(std::string_view conf);

// The realms of "realm list" whose "configured:" is not "no".
std::vector<Enrolment> parseRealmList(std::string_view text);

}  // namespace ForcedSettings
