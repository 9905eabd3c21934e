/*
 * Gathers what was imposed on this machine from outside: browser policies, added certificate
 * authorities and domain membership. read() does all the input, from files below the given roots
 * and from one run of the realm tool, and hands the text to pure parsers that can be used alone. A
 * parser knows nothing of where its text came from, so read() adds the browser and the path
 * afterwards. A source that is missing or cannot be parsed is passed over and does not stop the
 * others.
 */
#include "Platform/System/ForcedSettings.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/Services/Subprocess.h"

namespace ForcedSettings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kMaxFile = 1 << 20;

// The managed policy folders of the Chromium browsers, by browser.
constexpr std::pair<const char*, const char*> kChromium[] = {
    {"Chrome", "/etc/opt/chrome/policies/managed"},
    {"Chromium", "/etc/chromium/policies/managed"},
    {"Edge", "/etc/opt/edge/policies/managed"},
    {"Brave", "/etc/brave/policies/managed"},
};

// Where Firefox reads "policies.json": the system's folder, then the
// "distribution" folder of each place it is installed.
constexpr const char* kFirefox[] = {
    "/etc/firefox/policies/policies.json",
    "/usr/lib/firefox/distribution/policies.json",
    "/usr/lib/firefox-esr/distribution/policies.json",
    "/usr/lib64/firefox/distribution/policies.json",
    "/opt/firefox/distribution/policies.json",
};

// "  a b \r\n" gives "a b": first kept index 2, last 4, length 4 - 2 + 1 = 3. The second search
// cannot fail, as the first has found a character to keep.
std::string trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// A missing key, a value that is no string and a blank string all give nullopt, so callers treat
// an empty setting as one not made.
std::optional<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  std::string v = trimmed(it->get<std::string>());
  if (v.empty()) return std::nullopt;
  return v;
}

// The pointer leads into `o` and is valid only as long as that document lives and is not changed.
const json* object(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_object() ? &*it : nullptr;
}

const json* array(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? &*it : nullptr;
}

// Keeps the order in which values were first seen. Dropping empty ones here lets callers split
// "a,,b" without checking the pieces.
void addOnce(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// A proxy as Chromium's "ProxyMode" names it, with its server or script.
std::optional<std::string> chromiumProxy(const json& o) {
  // A mode that is named decides alone; only without one is it inferred, from the server first and
  // then the script. A mode without its detail still gives the bare word, and an unknown mode
  // gives nullopt.
  const auto mode = text(o, "ProxyMode");
  const auto server = text(o, "ProxyServer");
  const auto script = text(o, "ProxyPacUrl");
  if (mode == "fixed_servers" || (!mode && server)) return server ? "server " + *server : "server";
  if (mode == "pac_script" || (!mode && script)) return script ? "script " + *script : "script";
  if (mode == "system") return "system";
  if (mode == "direct") return "none";
  if (mode == "auto_detect") return "auto-detect";
  return std::nullopt;
}

std::optional<json> parsed(std::string_view text) {
  // The arguments mean no callback, no exceptions and comments ignored. Malformed text then comes
  // back as a discarded value and not as a throw, which read() does not catch.
  json doc = json::parse(text, nullptr, false, true);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// The non-hidden entries of the system's folder `folder` (below the roots),
// by name, as the system sees them ("/etc/chromium/policies/managed/x.json").
std::vector<std::string> entriesOf(const Places::Roots& r, const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code forms a missing or unreadable folder gives an empty list where the plain
  // ones would throw.
  for (fs::directory_iterator it(Places::systemPath(r, folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    out.push_back(folder + "/" + name);
  }
  // Directory order is unspecified; sorting makes the result the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<Policy> chromiumPolicy(std::string_view jsonText) {
  auto doc = parsed(jsonText);
  if (!doc) return std::nullopt;
  Policy p;
  // The library's objects iterate by sorted key, not in file order, and the "first one wins" tests
  // below rest on that: HomepageLocation comes before NewTabPageLocation, and that before
  // RestoreOnStartupURLs. A key whose value has the wrong type fails its `&&` test and is counted
  // among the others.
  for (const auto& [key, value] : doc->items()) {
    // For a bare id find() gives npos, and substr() then keeps the whole string.
    if (key == "ExtensionInstallForcelist" && value.is_array()) {
      // "id;update address" or the id alone.
      for (const json& entry : value)
        if (entry.is_string())
          addOnce(p.extensions, trimmed(entry.get<std::string>().substr(0, entry.get<std::string>().find(';'))));
    } else if (key == "ExtensionSettings" && value.is_object()) {
      for (const auto& [ids, settings] : value.items()) {
        if (!settings.is_object() || text(settings, "installation_mode") != "force_installed") continue;
        // One entry may name several extensions, separated by commas.
        for (size_t at = 0; at <= ids.size();) {
          // For "ab,cd" the comma is at 2 and gives "ab"; from 3 none is left, so the end, 5,
          // serves as one and gives "cd". `at` becomes 6, past the size, and the loop ends.
          const size_t comma = std::min(ids.find(',', at), ids.size());
          addOnce(p.extensions, trimmed(std::string_view(ids).substr(at, comma - at)));
          at = comma + 1;
        }
      }
    } else if (key == "HomepageLocation" || key == "NewTabPageLocation") {
      // Read through text() and not from `value`, so that a blank or non-string address does not
      // take the place of a later one.
      if (auto v = text(*doc, key.c_str()); v && !p.homepage) p.homepage = v;
    } else if (key == "RestoreOnStartupURLs" && value.is_array()) {
      // Several start pages may be listed; the first that is not blank stands for them.
      for (const json& u : value)
        if (u.is_string() && !p.homepage && !trimmed(u.get<std::string>()).empty())
          p.homepage = trimmed(u.get<std::string>());
    } else if (key == "DefaultSearchProviderName" || key == "DefaultSearchProviderSearchURL") {
      // The name when it has one, else the address.
      if (auto v = text(*doc, key.c_str()); v && (!p.search || key == "DefaultSearchProviderName")) p.search = v;
    } else if (key == "ProxySettings" && value.is_object()) {
      // Assigned without a test: this key sorts after ProxyMode, ProxyPacUrl and ProxyServer, so
      // the combined setting replaces what the separate ones gave.
      p.proxy = chromiumProxy(value);
    } else if (key == "ProxyMode" || key == "ProxyServer" || key == "ProxyPacUrl") {
      // The separate keys describe one proxy together, so the whole document is passed. The first
      // of them met gives the full answer and the rest find it set.
      if (!p.proxy) p.proxy = chromiumProxy(*doc);
    } else if (key == "RestoreOnStartup" || key == "HomepageIsNewTabPage" || key == "DefaultSearchProviderEnabled" ||
               key == "ProxyBypassList") {
      // Parts of the settings above, not settings of their own.
    } else {
      ++p.others;
    }
  }
  return p;
}

std::optional<Policy> firefoxPolicy(std::string_view jsonText) {
  auto doc = parsed(jsonText);
  if (!doc) return std::nullopt;
  const json* policies = object(*doc, "policies");
  if (!policies) return std::nullopt;
  Policy p;
  for (const auto& [key, value] : policies->items()) {
    if (key == "ExtensionSettings" && value.is_object()) {
      // Here a key is a single add-on id; unlike Chromium's, it is not split at commas.
      for (const auto& [id, settings] : value.items())
        if (settings.is_object() && text(settings, "installation_mode") == "force_installed") addOnce(p.extensions, id);
    } else if (key == "Extensions" && value.is_object()) {
      // These are addresses or paths, not ids. They share the list with the ids above, so an
      // add-on named both ways appears twice.
      if (const json* install = array(value, "Install"))
        for (const json& u : *install)
          if (u.is_string()) addOnce(p.extensions, trimmed(u.get<std::string>()));
    } else if (key == "Homepage" && value.is_object()) {
      p.homepage = text(value, "URL");
    } else if (key == "SearchEngines" && value.is_object()) {
      p.search = text(value, "Default");
    } else if (key == "Proxy" && value.is_object()) {
      // A mode not listed here leaves the proxy unset, and the policy is not counted among the
      // others either.
      const auto mode = text(value, "Mode");
      if (mode == "manual") {
        const auto server = text(value, "HTTPProxy");
        p.proxy = server ? "server " + *server : "server";
      } else if (mode == "autoConfig") {
        const auto script = text(value, "AutoConfigURL");
        p.proxy = script ? "script " + *script : "script";
      } else if (mode == "system") {
        p.proxy = "system";
      } else if (mode == "none") {
        p.proxy = "none";
      } else if (mode == "autoDetect") {
        p.proxy = "auto-detect";
      }
    } else if (key == "Certificates" && value.is_object()) {
      // The type is tested before get<bool>(), which throws for a value that is no boolean.
      auto roots = value.find("ImportEnterpriseRoots");
      if (roots != value.end() && roots->is_boolean() && roots->get<bool>())
        addOnce(p.certificates, "enterprise roots");
      if (const json* install = array(value, "Install"))
        for (const json& c : *install)
          if (c.is_string()) addOnce(p.certificates, trimmed(c.get<std::string>()));
    } else {
      ++p.others;
    }
  }
  return p;
}

// "a.crt\n!b.crt\n# c" gives just "a.crt". The names stay relative; read() puts the certificates'
// folder in front, which is why absolute names and ".." are dropped here.
std::vector<std::string> trustedAnchors(std::string_view conf) {
  std::vector<std::string> out;
  while (!conf.empty()) {
    const size_t nl = conf.find('\n');
    const std::string line = trimmed(conf.substr(0, nl));
    conf = nl == std::string_view::npos ? std::string_view() : conf.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    // A name that climbs out of the certificates' folder names nothing there.
    if (line[0] == '/' || line.find("..") != std::string::npos) continue;
    out.push_back(line);
  }
  return out;
}

// Works line by line with one open record. A line without indentation opens a record, indented
// "key: value" lines fill it, and finish() decides whether it is kept.
std::vector<Enrolment> parseRealmList(std::string_view text) {
  std::vector<Enrolment> out;
  std::optional<Enrolment> current;
  // A record without a "configured" line counts as joined.
  bool configured = true;
  // Closes the open record, if there is one, and resets the flag so that one realm's "no" does not
  // carry over to the next. It must run once more after the loop, since no heading follows the
  // last record.
  auto finish = [&] {
    if (current && configured && !current->domain.empty()) out.push_back(*current);
    current.reset();
    configured = true;
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (trimmed(line).empty()) continue;
    // Looks at the untrimmed line, because the indentation is what tells a detail from a heading.
    // Blank lines are already gone, so line[0] exists.
    if (line[0] != ' ' && line[0] != '\t') {
      // A realm's name begins a record; its details follow indented.
      finish();
      // The realm's name serves as the domain until a "domain-name" line that is not empty
      // replaces it.
      current = Enrolment{trimmed(line), "", ""};
      continue;
    }
    if (!current) continue;
    const std::string detail = trimmed(line);
    // Splits at the first colon only, so a value may contain more of them.
    const size_t colon = detail.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = detail.substr(0, colon), value = trimmed(std::string_view(detail).substr(colon + 1));
    if (key == "domain-name" && !value.empty()) current->domain = value;
    if (key == "server-software") current->server = value;
    if (key == "client-software") current->client = value;
    // Any other value, such as "kerberos-member", means joined.
    if (key == "configured") configured = value != "no";
  }
  finish();
  return out;
}

Found read(const Sources& s) {
  Found found;
  const Places::Roots& r = s.roots;
  for (const auto& [browser, folder] : kChromium) {
    for (const std::string& file : entriesOf(r, folder)) {
      auto text = Files::readSmallFile(Places::systemPath(r, file), kMaxFile);
      if (!text) continue;
      if (auto policy = chromiumPolicy(*text)) {
        policy->browser = browser;
        policy->path = file;
        found.policies.push_back(std::move(*policy));
      }
    }
  }
  // Each file that exists gives a policy of its own; the search does not stop at the first.
  for (const char* file : kFirefox) {
    auto text = Files::readSmallFile(Places::systemPath(r, file), kMaxFile);
    if (!text) continue;
    if (auto policy = firefoxPolicy(*text)) {
      policy->browser = "Firefox";
      policy->path = file;
      found.policies.push_back(std::move(*policy));
    }
  }

  // Certificates an administrator added: in /usr/local's folder (and one
  // folder down, as update-ca-certificates reads it), then the anchors the
  // configuration trusts.
  for (const std::string& entry : entriesOf(r, "/usr/local/share/ca-certificates")) {
    std::error_code ec;
    // An entry that cannot be examined counts as a file and then has to pass the suffix test like
    // the rest.
    const bool folder = fs::is_directory(Places::systemPath(r, entry), ec);
    for (const std::string& file : folder ? entriesOf(r, entry) : std::vector<std::string>{entry}) {
      if (!file.ends_with(".crt")) continue;
      if (auto pem = Files::readSmallFile(Places::systemPath(r, file), kMaxFile))
        found.authorities.push_back({file, "", std::move(*pem)});
    }
  }
  if (auto conf = Files::readSmallFile(Places::systemPath(r, "/etc/ca-certificates.conf"), kMaxFile)) {
    for (const std::string& anchor : trustedAnchors(*conf)) {
      const std::string file = "/usr/share/ca-certificates/" + anchor;
      // An anchor is recorded even when its file cannot be read, with empty bytes, because the
      // configuration line alone shows the trust. The files under /usr/local above are left out in
      // that case.
      found.authorities.push_back(
          {file, anchor, Files::readSmallFile(Places::systemPath(r, file), kMaxFile).value_or("")});
    }
  }

  // The C locale keeps the output untranslated; parseRealmList() compares its words literally.
  auto run =
      Subprocess::run(s.realm, {"list"}, std::chrono::seconds(20), std::chrono::milliseconds(2000), {{"LC_ALL", "C"}});
  if (run.started && !run.timedOut && run.exitCode == 0) found.enrolments = parseRealmList(run.output);
  std::error_code ec;
  // Looked at only when realm reported nothing, so a joined domain that uses sssd is not listed
  // twice.
  if (found.enrolments.empty() && fs::exists(Places::systemPath(r, "/etc/sssd/sssd.conf"), ec))
    found.enrolments.push_back({"", "", "sssd"});
  return found;
}

}  // namespace ForcedSettings
