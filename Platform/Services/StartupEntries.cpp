#include "Platform/Services/StartupEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/System/Users.h"

namespace StartupEntries {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string_view trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The names in `folder`, in listing order; none when it cannot be read.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

// A regular file's text, read without blocking; std::nullopt for anything else or above kMaxBytes.
std::optional<std::string> readText(const std::string& path) {
  Files::ReadResult r = Files::readRegular(path, kMaxBytes + 1, Files::Links::follow);
  if (r.error != 0 || r.data.size() > kMaxBytes) return std::nullopt;
  return std::move(r.data);
}

// "No such file" and its kin: the error says nothing is there.
bool nothingThere(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// Whether a folder entry is a unit of its own: a regular file, or a link to
// one that no package ships. An entry that cannot be looked at for another
// reason than "no such file" counts: it stays in the list, unknown.
bool ownUnit(const std::string& path, const std::string& root) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return !nothingThere(errno);
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  if (::stat(path.c_str(), &st) != 0) return !nothingThere(errno);
  if (!S_ISREG(st.st_mode)) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return !nothingThere(ec.value());
  for (const char* shipped : {"lib/systemd", "usr/lib/systemd"}) {
    const fs::path folder = fs::weakly_canonical(fs::path(root) / shipped, ec);
    if (ec) continue;
    auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    if (f == folder.end()) return false;
  }
  return true;
}

// A file that is there but cannot be read.
bool unreadable(int error) { return error == EACCES || error == EPERM || error == EIO; }

// The links that enable units by their names: entries of the "*.wants",
// "*.requires" and "*.upholds" folders of each configuration folder; the
// first link of a name stays.
std::map<std::string, std::string> enabledLinks(const std::vector<std::string>& configFolders) {
  std::map<std::string, std::string> out;
  for (const std::string& folder : configFolders) {
    for (const std::string& sub : names(folder)) {
      if (!endsWith(sub, ".wants") && !endsWith(sub, ".requires") && !endsWith(sub, ".upholds")) continue;
      const std::string linkFolder = join(folder, sub);
      for (std::string& n : names(linkFolder)) {
        std::string link = join(linkFolder, n);
        out.emplace(std::move(n), std::move(link));
      }
    }
  }
  return out;
}

// systemd's unescaping of a unit name's part (unit_name_unescape): "-" is
// "/", "\xNN" the byte NN. With `dashes`, "-" stays itself.
std::string unescaped(std::string_view s, bool dashes = false) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-' && !dashes) {
      out.push_back('/');
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The parts of a unit name: prefix (before "@", else the name without its
// suffix), instance (between "@" and the suffix), and the name without its suffix.
struct NameParts {
  std::string_view prefix, instance, stem;
};
NameParts partsOf(std::string_view name) {
  NameParts p;
  const size_t dot = name.rfind('.');
  p.stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
  const size_t at = p.stem.find('@');
  p.prefix = p.stem.substr(0, at);
  if (at != std::string_view::npos) p.instance = p.stem.substr(at + 1);
  return p;
}

// The lines of a text, without their line feeds, each found as the loop
// comes to it: a unit of thousands of lines is read several times over.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  struct iterator {
    std::string_view text;
    size_t start, end;
    std::string_view operator*() const { return text.substr(start, end - start); }
    iterator& operator++() {
      start = end + 1;
      end = start < text.size() ? std::min(text.find('\n', start), text.size()) : start;
      return *this;
    }
    bool operator!=(const iterator& o) const { return start < o.start; }
  };
  iterator begin() const { return {text_, 0, text_.empty() ? 0 : std::min(text_.find('\n'), text_.size())}; }
  iterator end() const { return {text_, text_.size(), text_.size()}; }

 private:
  std::string_view text_;
};

// The words of a unit's command line (systemd.service(5), "Command lines"):
// parted by blanks; single and double quotes keep blanks; a backslash gives
// the C escapes ("\n", "\t", "\x41", ...) and otherwise the next character.
std::optional<std::vector<std::string>> unitWords(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      static const std::string_view from = "ntrabfv", to = "\n\t\r\a\b\f\v";
      if (const size_t at = from.find(e); at != std::string_view::npos) {
        word.push_back(to[at]);
      } else if (e == 'x' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
        word.push_back(static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        word.push_back(e);
      }
      inWord = true;
    } else if (quote) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (quote) return std::nullopt;
  if (inWord) out.push_back(std::move(word));
  return out;
}

// The key of a "Key=value" line of a key file; empty for any other line.
std::string_view keyOf(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || line.empty() || line[0] == '#' || line[0] == '[') return {};
  return trimmed(line.substr(0, eq));
}

// The text of the service `name` from the first folder of `folders` that
// holds it (links followed: a packaged service counts here); an instance
// "a@b.service" may be served by its template "a@.service".
std::optional<std::string> serviceText(const std::string& name, const std::vector<std::string>& folders) {
  std::vector<std::string> candidates = {name};
  if (std::string t = templateOf(name); !t.empty()) candidates.push_back(std::move(t));
  for (const std::string& n : candidates) {
    for (const std::string& folder : folders) {
      if (auto text = readText(join(folder, n))) return text;
    }
  }
  return std::nullopt;
}

// `s` for the unit `name`.
Specifiers named(Specifiers s, const std::string& name) {
  s.unit = name;
  return s;
}

// A unit's command as its manager reads it, and as a later user manager
// does where that differs.
void setCommands(Entry& e, std::string_view text, const Specifiers& s) {
  e.command = unitCommand(text, s);
  if (auto later = s.later()) {
    auto other = unitCommand(text, *later);
    if (other != e.command) e.laterCommand = std::move(other);
  }
}

// "name@.service", "name@.timer".
bool templateName(std::string_view name) {
  if (!endsWith(name, "@.service") && !endsWith(name, "@.timer")) return false;
  const NameParts p = partsOf(name);
  return !p.prefix.empty() && p.prefix.size() + 1 == p.stem.size() && name.find('/') == std::string_view::npos;
}

}  // namespace

// ---- systemd units

bool unitName(std::string_view name) {
  const bool kind = (endsWith(name, ".service") && name.size() > 8) || (endsWith(name, ".timer") && name.size() > 6);
  if (!kind || name.find('/') != std::string_view::npos) return false;
  const NameParts p = partsOf(name);
  if (p.prefix.size() == p.stem.size()) return true;
  // An instance: a prefix and an instance, one "@".
  return !p.prefix.empty() && !p.instance.empty() && p.instance.find('@') == std::string_view::npos;
}

std::string templateOf(std::string_view name) {
  if (!unitName(name)) return {};
  const NameParts p = partsOf(name);
  if (p.instance.empty()) return {};
  return std::string(p.prefix) + "@" + std::string(name.substr(p.stem.size()));
}

std::string instanceOf(std::string_view name) { return unitName(name) ? unescaped(partsOf(name).instance) : ""; }

std::string writtenInstanceOf(std::string_view name) {
  return unitName(name) ? std::string(partsOf(name).instance) : "";
}

std::string typedInstanceOf(std::string_view name) {
  return unitName(name) ? unescaped(partsOf(name).instance, true) : "";
}

bool systemUnit(const std::string& root, const std::string& name) {
  if (!unitName(name)) return false;
  const std::string folder = join(root, "etc/systemd/system");
  const std::string own = join(folder, name);
  struct stat st {};
  if (::lstat(own.c_str(), &st) == 0 || errno != ENOENT) return ownUnit(own, root);
  const std::string t = templateOf(name);
  return !t.empty() && ownUnit(join(folder, t), root);
}

std::vector<Entry> units(const std::string& folder, const UnitPlaces& places) {
  struct Unit {
    std::string name, path;
    UnitFile file;
    std::string text;
  };
  auto admitted = [&](const std::string& path) {
    return places.admits ? places.admits(path) : ownUnit(path, places.root);
  };
  std::vector<Unit> found;
  std::map<std::string, std::string> templates;  // name -> text
  for (const std::string& name : names(folder)) {
    const std::string path = join(folder, name);
    const bool isTemplate = templateName(name);
    if (!unitName(name) && !isTemplate) continue;
    if (!admitted(path)) continue;
    Files::ReadResult read = Files::readRegular(path, kMaxBytes + 1, Files::Links::follow);
    if (read.error == 0 && read.data.size() > kMaxBytes) continue;
    // A unit that cannot be read (its file is root's alone, on a disk that
    // fails) still starts: listed, its program unknown.
    if (read.error != 0 && (isTemplate || !unreadable(read.error))) continue;
    if (isTemplate) {
      templates.emplace(name, std::move(read.data));
      continue;
    }
    UnitFile file = unitFile(read.data);
    found.push_back(Unit{name, path, std::move(file), std::move(read.data)});
  }
  const std::map<std::string, std::string> links = enabledLinks(places.config);
  // The instances the install folders enable, read from their templates here.
  for (const auto& enabled : links) {
    // Named, not a structured binding: the lambda below captures it.
    const std::string& name = enabled.first;
    const std::string& link = enabled.second;
    const std::string t = templateOf(name);
    auto tmpl = t.empty() ? templates.end() : templates.find(t);
    if (tmpl == templates.end()) continue;
    if (std::any_of(found.begin(), found.end(), [&](const Unit& u) { return u.name == name; })) continue;
    found.push_back(Unit{name, link, unitFile(tmpl->second), tmpl->second});
  }
  if (found.empty()) return {};
  auto isOn = [&](const std::string& name) {
    if (!links.count(name)) return false;
    return std::none_of(places.above.begin(), places.above.end(),
                        [&](const std::string& f) { return masked(f, name); });
  };
  // The services that the timers here start.
  std::map<std::string, std::string> timerService;  // timer name -> service name
  for (const Unit& u : found) {
    if (!endsWith(u.name, ".timer")) continue;
    std::string service = u.name.substr(0, u.name.size() - 6) + ".service";
    if (u.file.timerUnit) {
      // "Unit=backup@%i.service": named with the timer's own specifiers.
      auto expanded = expandSpecifiers(*u.file.timerUnit, named(places.specifiers, u.name));
      service = expanded.value_or(*u.file.timerUnit);
    }
    timerService.emplace(u.name, std::move(service));
  }
  std::vector<std::string> lookIn = {folder};
  lookIn.insert(lookIn.end(), places.search.begin(), places.search.end());
  std::vector<Entry> out;
  for (Unit& u : found) {
    const Specifiers own = named(places.specifiers, u.name);
    Entry e;
    e.name = u.name;
    e.path = u.path;
    e.disabled = !isOn(u.name);
    if (u.file.description) e.title = expandSpecifiers(*u.file.description, own).value_or(*u.file.description);
    if (auto t = timerService.find(u.name); t != timerService.end()) {
      e.starts = t->second;
      if (auto text = serviceText(t->second, lookIn)) setCommands(e, *text, named(places.specifiers, t->second));
    } else {
      const bool startedByTimer =
          std::any_of(timerService.begin(), timerService.end(), [&](const auto& t) { return t.second == u.name; });
      if (startedByTimer && !links.count(u.name)) continue;
      setCommands(e, u.text, own);
    }
    out.push_back(std::move(e));
  }
  return out;
}

bool masked(const std::string& folder, const std::string& name) {
  const std::string path = join(folder, name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return st.st_size == 0;
  if (!S_ISLNK(st.st_mode)) return false;
  char target[64];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == "/dev/null") return true;
  // A link that leads to /dev/null another way.
  struct stat null {};
  return ::stat(path.c_str(), &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

Specifiers Specifiers::forUser(const Places::Roots& r, uid_t uid) {
  Specifiers s;
  s.home = r.home;
  s.user = r.userName;
  if (s.user.empty()) {
    if (auto account = Users::account(uid)) s.user = account->name;
  }
  s.uid = std::to_string(uid);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  s.runtime = runtime && *runtime == '/' ? runtime : "/run/user/" + s.uid;
  s.config = r.configHome;
  s.state = r.configHome;
  s.cache = r.cacheHome;
  s.logs = r.configHome + "/log";
  if (!r.stateHome.empty()) {
    s.laterState = r.stateHome;
    s.laterLogs = r.stateHome + "/log";
  }
  return s;
}

std::optional<Specifiers> Specifiers::later() const {
  if (laterState.empty() || (laterState == state && laterLogs == logs)) return std::nullopt;
  Specifiers s = *this;
  s.state = laterState;
  s.logs = laterLogs;
  return s;
}

Specifiers Specifiers::forSystem() {
  return {"/root", "root", "0", "/run", "/etc", "/var/lib", "/var/cache", "/var/log"};
}

std::optional<std::string> expandSpecifiers(std::string_view word, const Specifiers& s) {
  const NameParts unit = partsOf(s.unit);
  // %j: the prefix's last part after a "-".
  const std::string_view last = unit.prefix.substr(unit.prefix.rfind('-') + 1);
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out.push_back(word[i]);
      continue;
    }
    if (i + 1 == word.size()) return std::nullopt;
    const char c = word[++i];
    if (std::string_view("nNpPiIjJ").find(c) != std::string_view::npos) {
      if (s.unit.empty()) return std::nullopt;
      switch (c) {
        case 'n':
          out += s.unit;
          break;
        case 'N':
          out += unit.stem;
          break;
        case 'p':
          out += unit.prefix;
          break;
        case 'P':
          out += unescaped(unit.prefix);
          break;
        case 'i':
          out += unit.instance;
          break;
        case 'I':
          out += unescaped(unit.instance);
          break;
        case 'j':
          out += last;
          break;
        default:
          out += unescaped(last);
          break;
      }
      continue;
    }
    switch (c) {
      case 'h':
        out += s.home;
        break;
      case 'u':
        out += s.user;
        break;
      case 'U':
        out += s.uid;
        break;
      case 't':
        out += s.runtime;
        break;
      case 'E':
        out += s.config;
        break;
      case 'S':
        out += s.state;
        break;
      case 'C':
        out += s.cache;
        break;
      case 'L':
        out += s.logs;
        break;
      case '%':
        out.push_back('%');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

UnitFile unitFile(std::string_view text) {
  // Continued lines first: a backslash at the end joins the next line.
  std::string joined;
  joined.reserve(text.size() + 1);
  for (std::string_view line : Lines(text)) {
    std::string_view t = trimmed(line);
    if (!t.empty() && t.back() == '\\') {
      joined.append(t.substr(0, t.size() - 1));
      joined.push_back(' ');
    } else {
      joined.append(line);
      joined.push_back('\n');
    }
  }
  UnitFile out;
  std::string_view section;
  bool listed = false;
  for (std::string_view raw : Lines(joined)) {
    std::string_view line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const std::string_view key = keyOf(line);
    if (key.empty()) continue;
    std::string_view value = trimmed(line.substr(line.find('=') + 1));
    if (section == "[Unit]" && key == "Description") {
      out.description = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (section == "[Timer]" && key == "Unit") {
      out.timerUnit = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (section == "[Service]" && key == "ExecStart") {
      if (value.empty()) {
        out.commandLine.reset();
        listed = false;
        continue;
      }
      if (listed) continue;
      listed = true;
      const size_t prefixes = std::min(value.find_first_not_of("-@:+!|"), value.size());
      const bool argv0 = value.substr(0, prefixes).find('@') != std::string_view::npos;
      value.remove_prefix(prefixes);
      auto words = unitWords(value);
      if (!words) continue;
      // Commands parted by a lone ";": the first one starts.
      if (auto semi = std::find(words->begin(), words->end(), ";"); semi != words->end())
        words->erase(semi, words->end());
      if (argv0 && words->size() > 1) words->erase(words->begin() + 1);
      if (words->empty() || words->front().empty()) continue;
      out.commandLine = std::move(*words);
    }
  }
  return out;
}

std::optional<std::vector<std::string>> unitCommandLine(std::string_view text) { return unitFile(text).commandLine; }

std::optional<DesktopEntry::Command> unitCommand(std::string_view text, const Specifiers& s) {
  auto line = unitCommandLine(text);
  if (!line) return std::nullopt;
  std::vector<std::string> words;
  for (const std::string& w : *line) {
    auto expanded = expandSpecifiers(w, s);
    // An unknown specifier in the program's word hides the program; one in an argument changes nothing.
    words.push_back(expanded ? std::move(*expanded) : std::string());
  }
  auto command = DesktopEntry::command(words);
  if (command && command->program.empty()) return std::nullopt;
  return command;
}

std::vector<std::string> runningArguments(bool user) {
  std::vector<std::string> args;
  if (user) args.push_back("--user");
  for (const char* a : {"list-units", "--state=running", "--type=service", "--no-legend", "--plain", "--no-pager"})
    args.push_back(a);
  return args;
}

std::set<std::string> runningUnits(std::string_view output) {
  std::set<std::string> out;
  for (std::string_view line : Lines(output)) {
    line = trimmed(line);
    // A mark before the name ("●", "*") where a unit failed or changes.
    if (!line.empty() && (static_cast<unsigned char>(line[0]) >= 0x80 || line[0] == '*')) {
      size_t blank = line.find_first_of(" \t");
      line = blank == std::string_view::npos ? std::string_view() : trimmed(line.substr(blank));
    }
    std::string_view name = line.substr(0, line.find_first_of(" \t"));
    if (endsWith(name, ".service")) out.emplace(name);
  }
  return out;
}

// ---- autostart entries

std::vector<Entry> autostart(const std::string& folder) {
  std::vector<Entry> out;
  for (const std::string& name : names(folder)) {
    if (!endsWith(name, ".desktop")) continue;
    const std::string path = join(folder, name);
    auto entry = DesktopEntry::read(path);
    if (!entry || !entry->group(DesktopEntry::kMainGroup)) continue;
    Entry e;
    e.name = name;
    e.path = path;
    if (auto exec = entry->string("Exec")) e.command = DesktopEntry::execCommand(*exec);
    e.disabled = entry->boolean("Hidden") == true || entry->boolean("X-GNOME-Autostart-enabled") == false;
    e.title = entry->localized("Name", DesktopEntry::messagesLocale());
    if (e.title && e.title->empty()) e.title.reset();
    e.workingFolder = entry->string("Path").value_or("");
    out.push_back(std::move(e));
  }
  return out;
}

std::string autostartUnit(std::string_view name) {
  if (endsWith(name, ".desktop")) name.remove_suffix(8);
  // systemd's unit-name escaping: "/" becomes "-", a leading "." and
  // anything but letters, digits, ":", "_" and "." become "\xNN".
  static const char* hex = "0123456789abcdef";
  std::string escaped;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || (c == '.' && i > 0);
    if (c == '/')
      escaped.push_back('-');
    else if (plain)
      escaped.push_back(static_cast<char>(c));
    else
      escaped += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  }
  return "app-" + escaped + "@autostart.service";
}

bool writeAutostartCopy(const std::string& source, const std::string& folder, bool on) {
  auto text = readText(source);
  if (!text || !DesktopEntry::parse(*text).group(DesktopEntry::kMainGroup)) return false;
  std::string copy;
  bool inEntry = false;
  for (std::string_view raw : Lines(*text)) {
    std::string_view line = trimmed(raw);
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    std::string_view key = keyOf(line);
    if (inEntry && (key == "Hidden" || key == "X-GNOME-Autostart-enabled")) continue;
    copy.append(raw);
    copy.push_back('\n');
    if (inEntry && line == "[Desktop Entry]" && !on) copy.append("Hidden=true\n");
  }
  if (Files::makeFolders(folder) != 0) return false;
  const std::string name = source.substr(source.rfind('/') + 1);
  return AtomicFile::write(join(folder, name), copy);
}

}  // namespace StartupEntries
