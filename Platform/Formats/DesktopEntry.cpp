/*
 * Parses key files into groups of raw values and works out which program a command line would
 * start. In the first half parse() fills a File, whose accessors look a key up and read its
 * escapes only when asked, so stored values stay as written. In the second half execArguments()
 * cuts a line into words, and commandOf() peels off wrappers from the front until a program or an
 * app id is left. A shell script met on the way is cut into tokens and its first real command goes
 * back into commandOf() one level deeper. When a program cannot be told, the answer is
 * std::nullopt rather than a guess.
 */
#include "Platform/Formats/DesktopEntry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "Platform/Files/Files.h"

namespace DesktopEntry {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Strips "\r" along with blanks, which is how CRLF line ends disappear. The result is a view into
// the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view basename(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ---- words of a command line

// The field codes of the freedesktop entry format, current and deprecated.
bool fieldCode(char c) { return std::string_view("fFuUdDnNickvm").find(c) != std::string_view::npos; }

// A word with its field codes taken out; std::nullopt when nothing but field codes was there.
std::optional<std::string> withoutFieldCodes(const std::string& word) {
  std::string out;
  // Tells a word emptied by its field codes from one that was empty to begin with: "%f" gives
  // std::nullopt, while a quoted empty argument stays as an empty string. "--name=%c" becomes
  // "--name=".
  bool dropped = false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      if (word[i + 1] == '%') {
        out.push_back('%');
        // Both percent signs are passed at once, so "%%f" comes out as "%f" and its "f" is not
        // read as a field code.
        ++i;
        continue;
      }
      if (fieldCode(word[i + 1])) {
        dropped = true;
        ++i;
        continue;
      }
    }
    // A "%" before a letter that is no field code, or at the end of the word, is kept as it
    // stands.
    out.push_back(word[i]);
  }
  if (out.empty() && dropped) return std::nullopt;
  return out;
}

// Words parted by blanks, with quotes and backslashes as execArguments() reads them.
std::optional<std::vector<std::string>> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  // Kept apart from word.empty() so that a pair of quotes with nothing between them still yields
  // an empty argument.
  bool inWord = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') break;
        // Only these four characters lose the backslash before them; ahead of anything else inside
        // double quotes the backslash stays in the word.
        if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"`$\\").find(s[i + 1]) != std::string_view::npos)
          ++i;
        word.push_back(s[i]);
      }
    } else if (c == '\'') {
      const size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(s.substr(i + 1, end - i - 1));
      inWord = true;
      i = end;
    } else if (c == '\\') {
      // A backslash that ends the text has nothing to escape and stands for itself.
      if (i + 1 < s.size()) ++i;
      word.push_back(s[i]);
      inWord = true;
    } else if (blank(c) || c == '\n') {
      if (inWord) out.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) out.push_back(std::move(word));
  return out;
}

// One token of a shell script: a word, or an operator that ends a command.
struct ShellToken {
  std::string text;
  bool op = false;
  bool expands = false;  // holds "$" or "`" outside single quotes
};

// Splits a script far enough to find its commands, without expanding anything: "A=1 exec foo; bar"
// gives the words A=1, exec and foo, the operator ";" and the word bar. A "#" starts a comment
// only where no word is open, and the newline after the comment is still read as an operator. An
// unclosed quote gives std::nullopt.
std::optional<std::vector<ShellToken>> shellTokens(std::string_view s) {
  std::vector<ShellToken> out;
  ShellToken t;
  bool inWord = false;
  auto flush = [&] {
    if (inWord) out.push_back(std::move(t));
    t = {};
    inWord = false;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      const size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      t.text.append(s.substr(i + 1, end - i - 1));
      inWord = true;
      i = end;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') break;
        // An escaped "$" or "`" takes this branch and so does not mark the word as expanding; only
        // the bare characters do.
        if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"\\$`\n").find(s[i + 1]) != std::string_view::npos) {
          ++i;
        } else if (s[i] == '$' || s[i] == '`') {
          t.expands = true;
        }
        t.text.push_back(s[i]);
      }
    } else if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] != '\n') t.text.push_back(s[i + 1]);
      ++i;
      inWord = true;
    } else if (blank(c)) {
      flush();
    } else if (c == '#' && !inWord) {
      while (i + 1 < s.size() && s[i + 1] != '\n') ++i;
    } else if (std::string_view("\n;&|()").find(c) != std::string_view::npos) {
      flush();
      // Operators are single characters, so "&&" becomes two tokens. scriptCommand() sees an empty
      // run of words between them and passes over it.
      out.push_back({std::string(1, c), true, false});
    } else {
      if (c == '$' || c == '`') t.expands = true;
      t.text.push_back(c);
      inWord = true;
    }
  }
  flush();
  return out;
}

// NAME=value, as a shell takes an assignment before a command.
bool assignment(std::string_view word) {
  const size_t eq = word.find('=');
  // Both cases must be refused before word[0] is read: the first has no name, the second no "=" at
  // all, which includes the empty word.
  if (eq == 0 || eq == std::string_view::npos) return false;
  if (std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq),
                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Declared ahead because scriptCommand() and commandOf() call each other; `depth` counts these
// rounds.
std::optional<Command> commandOf(std::vector<std::string> a, int depth);

// The first command of a shell script that runs a program.
std::optional<Command> scriptCommand(std::string_view script, int depth) {
  // Takes the script one run of words at a time, each run ending at an operator. For "cd /opt &&
  // FOO=1 exec ./app" the "cd" run is passed over, then the empty run between the two "&", and in
  // the last one FOO=1 and "exec" are skipped, leaving "./app" for commandOf().
  auto tokens = shellTokens(script);
  if (!tokens) return std::nullopt;
  size_t i = 0;
  while (i < tokens->size()) {
    size_t end = i;
    while (end < tokens->size() && !(*tokens)[end].op) ++end;
    size_t k = i;
    while (k < end && !(*tokens)[k].expands && assignment((*tokens)[k].text)) ++k;
    while (k < end && (*tokens)[k].text == "exec" && !(*tokens)[k].expands) ++k;
    // A run of nothing but assignments leaves k at `end`, and the search goes on with the next
    // run.
    if (k < end) {
      const ShellToken& first = (*tokens)[k];
      // This also stops at an assignment whose value expands, such as FOO=$X, because the loop
      // over assignments does not step past words that expand.
      if (first.expands) return std::nullopt;
      // Commands that only wait or set up before the program starts.
      static constexpr std::array kSetUp{"cd", "sleep", "export", "true", ":"};
      if (std::find(kSetUp.begin(), kSetUp.end(), first.text) == kSetUp.end()) {
        static constexpr std::array kSyntax{"if", "then", "while", "until", "for", "case", "{", "!", "[[", "function"};
        // After a shell keyword, which command runs depends on conditions not evaluated here, so
        // no program is named.
        if (std::find(kSyntax.begin(), kSyntax.end(), first.text) != kSyntax.end()) return std::nullopt;
        std::vector<std::string> args;
        for (size_t w = k; w < end; ++w) args.push_back((*tokens)[w].text);
        return commandOf(std::move(args), depth + 1);
      }
    }
    i = end + 1;
  }
  return std::nullopt;
}

// Both callers pass a word they have checked to be non-empty; an empty one would come out as a
// bare name.
Command plain(const std::string& program) {
  if (program[0] == '/') return {Command::Kind::path, program};
  if (program.find('/') != std::string::npos) return {Command::Kind::relative, program};
  return {Command::Kind::name, program};
}

// How many split strings ("env -S") one command may hold: each costs a pass
// over the words, so a line of them would cost the square of its length.
constexpr int kMaxSplits = 8;

// Where env's options and assignments end; `a` takes in the words of "-S",
// at most `splits` more of them in all (none left: no command).
std::optional<size_t> pastEnv(std::vector<std::string>& a, size_t i, int& splits) {
  // Puts the words of a split string where its option was, from `at` on up to `next`.
  auto splice = [&](size_t at, size_t next, const std::string& text) -> bool {
    // The count belongs to the caller and covers every "env" in one argument list, so chained
    // "env" words share the same eight splits.
    if (--splits < 0) return false;
    auto inner = words(text);
    if (!inner) return false;
    const auto from = a.begin() + static_cast<std::ptrdiff_t>(at);
    a.erase(from, a.begin() + static_cast<std::ptrdiff_t>(std::min(next, a.size())));
    a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(inner->begin()),
             std::make_move_iterator(inner->end()));
    return true;
  };
  while (i < a.size()) {
    // A copy, not a reference: splice() erases and inserts in `a`, which would leave a reference
    // dangling while the word is still in use.
    const std::string w = a[i];
    if (w == "--") return i + 1;
    if (w == "-") {
      ++i;
      continue;
    }
    if (w.starts_with("--")) {
      const size_t eq = w.find('=');
      const std::string name = w.substr(0, eq);
      const bool inline_ = eq != std::string::npos;
      static constexpr std::array kFlags{"--ignore-environment",   "--null",          "--debug",
                                         "--list-signal-handling", "--ignore-signal", "--default-signal",
                                         "--block-signal"};
      if (std::find(kFlags.begin(), kFlags.end(), name) != kFlags.end()) {
        ++i;
      } else if (name == "--unset" || name == "--chdir") {
        // "--unset=NAME" is one word, "--unset NAME" two. If the value is missing, i lands past
        // the end, and commandOf() then finds no program.
        i += inline_ ? 1 : 2;
      } else if (name == "--split-string") {
        if (!inline_ && i + 1 >= a.size()) return std::nullopt;
        if (!splice(i, i + (inline_ ? 1 : 2), inline_ ? w.substr(eq + 1) : a[i + 1])) return std::nullopt;
      } else {
        // Whether an unknown option takes the next word as its value cannot be told, so neither
        // can the place where the program starts.
        return std::nullopt;
      }
      continue;
    }
    if (w.size() > 1 && w[0] == '-') {
      size_t next = i + 1;
      // Reads a cluster letter by letter until one takes a value. In "-iu NAME" the "i" is passed
      // and "u" takes the next word; in "-uNAME" the value is the rest of the same word.
      for (size_t k = 1; k < w.size(); ++k) {
        const char c = w[k];
        if (c == 'i' || c == '0' || c == 'v') continue;
        if (c != 'u' && c != 'C' && c != 'S') return std::nullopt;
        // The option's value: the rest of this word, else the next word.
        std::string value;
        if (k + 1 < w.size()) {
          value = w.substr(k + 1);
        } else if (next < a.size()) {
          value = a[next++];
        } else {
          return std::nullopt;
        }
        if (c == 'S') {
          if (!splice(i, next, value)) return std::nullopt;
          // Reading resumes at the first word put in, since that may be another option or an
          // assignment. With env, -S, "A=1 foo" and bar, the list becomes env, A=1, foo, bar; A=1
          // is then passed and the index of foo returned.
          next = i;
        }
        break;
      }
      i = next;
      continue;
    }
    // Any word with "=" counts as an assignment here, without the check on the name that
    // assignment() makes for shell scripts.
    if (w.find('=') != std::string::npos) {
      ++i;
      continue;
    }
    return i;
  }
  return i;
}

bool isShell(std::string_view name) {
  static constexpr std::array kShells{"sh", "bash", "dash", "zsh", "ksh", "mksh"};
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

// `i` is the index just after the shell's own name. Options are passed first; the word they leave
// in front is the script text if a "c" was among them, else the script file.
std::optional<Command> shellCommand(const std::vector<std::string>& a, size_t i, int depth) {
  bool script = false;
  while (i < a.size()) {
    const std::string& w = a[i];
    if (w == "--" || w == "-") {
      ++i;
      break;
    }
    if (w.starts_with("--")) {
      i += w == "--rcfile" || w == "--init-file" ? 2 : 1;
      continue;
    }
    if (w.size() > 1 && (w[0] == '-' || w[0] == '+')) {
      bool value = false;
      for (char c : std::string_view(w).substr(1)) {
        if (c == 'c') script = true;
        if (c == 'o' || c == 'O') value = true;
      }
      // An "o" or "O" in the cluster takes the next word as its value: in "-eo pipefail -c app"
      // two words are skipped, and then "-c" marks app as the script text.
      i += value ? 2 : 1;
      continue;
    }
    break;
  }
  // A shell with no operand names no program to report, as when it is started interactively.
  if (i >= a.size() || a[i].empty()) return std::nullopt;
  if (script) return scriptCommand(a[i], depth);
  return plain(a[i]);
}

// Whether a word is a Flatpak application id: two or more dot-separated
// parts of letters, digits, "_" and "-".
bool flatpakId(std::string_view id) {
  size_t parts = 0;
  // Running up to i == id.size() lets a trailing dot show up as an empty last part, which is
  // refused, as is an empty id. "org.example.App" counts three parts, and "firefox" fails with
  // one.
  for (size_t i = 0; i <= id.size();) {
    size_t j = std::min(id.find('.', i), id.size());
    if (j == i) return false;
    for (size_t k = i; k < j; ++k) {
      const unsigned char c = id[k];
      if (!std::isalnum(c) && c != '_' && c != '-') return false;
    }
    ++parts;
    i = j + 1;
  }
  return parts >= 2;
}

// "flatpak run ...": the app. `ran` tells whether the verb was "run" at all.
std::optional<Command> flatpakRun(const std::vector<std::string>& a, size_t i, bool& ran) {
  while (i < a.size() && a[i].size() > 1 && a[i][0] == '-') ++i;
  ran = i < a.size() && a[i] == "run";
  if (!ran) return std::nullopt;
  // Options whose value is the next word when it is not joined with "=". Without this list, the
  // "stable" in "--branch stable org.example.App" would be taken for the app.
  static constexpr std::array kValued{
      "--arch",         "--branch",          "--command",          "--cwd",
      "--runtime",      "--runtime-version", "--commit",           "--runtime-commit",
      "--installation", "--filesystem",      "--nofilesystem",     "--socket",
      "--nosocket",     "--share",           "--unshare",          "--device",
      "--nodevice",     "--allow",           "--disallow",         "--env",
      "--unset-env",    "--env-fd",          "--own-name",         "--talk-name",
      "--no-talk-name", "--system-own-name", "--system-talk-name", "--system-no-talk-name",
      "--add-policy",   "--remove-policy",   "--persist",          "--app-path",
      "--usr-path",     "--instance-id-fd",  "--parent-pid"};
  for (++i; i < a.size(); ++i) {
    const std::string& w = a[i];
    if (w == "--") {
      ++i;
      break;
    }
    if (w.size() < 2 || w[0] != '-') break;
    if (w.find('=') == std::string::npos && std::find(kValued.begin(), kValued.end(), w) != kValued.end()) ++i;
  }
  if (i >= a.size()) return std::nullopt;
  // Cuts a full reference down to its id: "org.example.App/x86_64/stable" gives "org.example.App".
  const std::string id = a[i].substr(0, a[i].find('/'));
  if (!flatpakId(id)) return std::nullopt;
  return Command{Command::Kind::flatpak, id};
}

std::optional<Command> commandOf(std::vector<std::string> a, int depth) {
  // Each step of a nested command shortens the text; the bound only stops a pathological one.
  if (depth > 8) return std::nullopt;
  int splits = kMaxSplits;
  size_t i = 0;
  // Each round looks at the word in front and either steps past "env" or settles the answer. For
  // "/usr/bin/env A=1 sh -c 'exec foo'", pastEnv() leads to "sh", shellCommand() hands over the
  // script, and a second commandOf() at depth 1 returns the name foo. An empty word where a
  // program belongs ends the search with no command.
  while (i < a.size() && !a[i].empty()) {
    const std::string_view base = basename(a[i]);
    if (base == "env") {
      auto next = pastEnv(a, i + 1, splits);
      if (!next || *next == i) return std::nullopt;
      i = *next;
      continue;
    }
    if (isShell(base)) return shellCommand(a, i + 1, depth);
    if (base == "flatpak") {
      bool ran = false;
      auto app = flatpakRun(a, i + 1, ran);
      // Once the verb is "run", an app that cannot be told gives std::nullopt; with another verb
      // the flatpak program itself is the answer.
      if (ran) return app;
    }
    return plain(a[i]);
  }
  return std::nullopt;
}

}  // namespace

// ---- the key file

const Group* File::group(std::string_view name) const {
  // The pointer returned points into `groups` and is good only until that vector changes.
  for (const Group& g : groups)
    if (g.name == name) return &g;
  return nullptr;
}

std::optional<std::string> File::raw(std::string_view key, std::string_view groupName) const {
  const Group* g = group(groupName);
  if (!g) return std::nullopt;
  for (const auto& [k, v] : g->keys)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::string> File::string(std::string_view key, std::string_view groupName) const {
  auto v = raw(key, groupName);
  if (!v) return std::nullopt;
  return unescape(*v);
}

std::optional<std::string> File::localized(std::string_view key, std::string_view locale,
                                           std::string_view groupName) const {
  // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part.
  std::string_view lang = locale, country, modifier;
  // The modifier is cut off before the encoding, because cutting at the dot first would drop it
  // too. "de_DE.UTF-8@euro" gives modifier "euro", then "de_DE", then country "DE" and language
  // "de".
  if (size_t at = lang.find('@'); at != std::string_view::npos) {
    modifier = lang.substr(at + 1);
    lang = lang.substr(0, at);
  }
  if (size_t dot = lang.find('.'); dot != std::string_view::npos) lang = lang.substr(0, dot);
  if (size_t bar = lang.find('_'); bar != std::string_view::npos) {
    country = lang.substr(bar + 1);
    lang = lang.substr(0, bar);
  }
  std::vector<std::string> tries;
  const std::string k(key);
  if (!lang.empty()) {
    if (!country.empty() && !modifier.empty())
      tries.push_back(k + "[" + std::string(lang) + "_" + std::string(country) + "@" + std::string(modifier) + "]");
    if (!country.empty()) tries.push_back(k + "[" + std::string(lang) + "_" + std::string(country) + "]");
    if (!modifier.empty()) tries.push_back(k + "[" + std::string(lang) + "@" + std::string(modifier) + "]");
    tries.push_back(k + "[" + std::string(lang) + "]");
  }
  tries.push_back(k);
  // The first key present wins even if its value is empty, so an empty translation hides the plain
  // key.
  for (const std::string& t : tries)
    if (auto v = string(t, groupName)) return v;
  return std::nullopt;
}

std::optional<std::vector<std::string>> File::list(std::string_view key, std::string_view groupName) const {
  auto v = raw(key, groupName);
  if (!v) return std::nullopt;
  // The raw value is split, not the unescaped one. In a\\;b the doubled backslash is a pair of its
  // own and the ";" separates two elements; unescaped first, it would read a\;b and become a
  // single element.
  return splitList(*v);
}

std::optional<bool> File::boolean(std::string_view key, std::string_view groupName) const {
  auto v = raw(key, groupName);
  // Compares the optional itself, so a missing key matches neither word. The spelling must be
  // exact: "True" and "1" give no value.
  if (v == "true") return true;
  if (v == "false") return false;
  return std::nullopt;
}

File parse(std::string_view text) {
  File out;
  Group* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    // Moved on before the line is looked at, so that each `continue` below goes to the next line.
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // Keys after a header with no "]" are dropped rather than added to the group before it.
        current = nullptr;
        continue;
      }
      const std::string_view name = line.substr(1, close - 1);
      auto it = std::find_if(out.groups.begin(), out.groups.end(), [&](const Group& g) { return g.name == name; });
      if (it == out.groups.end()) {
        out.groups.push_back({std::string(name), {}});
        // Set again after each push_back(), since a growing vector moves its groups and an earlier
        // pointer would dangle.
        current = &out.groups.back();
      } else {
        current = &*it;
      }
      continue;
    }
    // The first "=" parts key from value, so "Exec=env A=1 app" keeps "env A=1 app" whole. Keys
    // ahead of the first header belong to no group and are dropped.
    const size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    if (key.empty()) continue;
    const bool seen =
        std::any_of(current->keys.begin(), current->keys.end(), [&](const auto& kv) { return kv.first == key; });
    // Trimming happens while the escapes are still unread, so a "\s" at either end of a value
    // survives it and later becomes a space.
    if (!seen) current->keys.emplace_back(std::string(key), std::string(trimmed(line.substr(eq + 1))));
  }
  return out;
}

std::optional<File> read(const std::string& path) {
  // Entries are often links (alternatives, a user's link to a packaged one): followed, but
  // never a FIFO or a device put in an entry's place.
  Files::ReadResult r = Files::readRegular(path, kMaxBytes + 1, Files::Links::follow);
  // The limit passed is one byte above kMaxBytes so that a file of exactly 1,048,576 bytes is
  // accepted, while a longer one shows itself by its size instead of being parsed cut short.
  if (r.error != 0 || r.data.size() > kMaxBytes) return std::nullopt;
  return parse(r.data);
}

std::string unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    switch (raw[i + 1]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        out.push_back('\\');
        out.push_back(raw[i + 1]);
        break;
    }
    // Steps over the escaped character so it is not read again: two backslashes and an "n" give
    // one backslash and an "n", not a newline.
    ++i;
  }
  return out;
}

std::vector<std::string> splitList(std::string_view raw) {
  std::vector<std::string> out;
  std::string element;
  // True once the current element has any text, which tells a trailing ";" from a last element
  // without one: "a;b;" and "a;b" both give two elements, "a;;b" gives three with an empty one in
  // the middle, and an empty value gives none.
  bool pending = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == ';') {
      element.push_back(';');
      ++i;
      pending = true;
    } else if (raw[i] == '\\' && i + 1 < raw.size()) {
      // Other escapes are carried over as pairs for unescape() to read once the element is
      // complete.
      element.append(raw.substr(i, 2));
      ++i;
      pending = true;
    } else if (raw[i] == ';') {
      out.push_back(unescape(element));
      element.clear();
      pending = false;
    } else {
      element.push_back(raw[i]);
      pending = true;
    }
  }
  if (pending) out.push_back(unescape(element));
  return out;
}

std::string messagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, and the next one is asked.
    if (!v || !*v) continue;
    const std::string_view value(v);
    // Ends the search rather than moving on: LC_ALL=C means no translation even if LANG names a
    // language.
    if (value == "C" || value == "POSIX" || value.starts_with("C.")) return {};
    return std::string(value);
  }
  return {};
}

// Expects text whose key file escapes have already been read, as File::string() returns it. Field
// codes are taken out after splitting, when the quotes are gone, so a quoted "%f" is dropped like
// a bare one. `app --name=%c "a b" %U` gives app, "--name=" and "a b".
std::optional<std::vector<std::string>> execArguments(std::string_view exec) {
  auto all = words(exec);
  if (!all) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& w : *all)
    if (auto kept = withoutFieldCodes(w)) out.push_back(std::move(*kept));
  return out;
}

std::optional<Command> command(const std::vector<std::string>& arguments) { return commandOf(arguments, 0); }

std::optional<Command> execCommand(std::string_view exec) {
  auto args = execArguments(exec);
  // Only an unclosed quote ends here; a value with no words left goes on as an empty list, for
  // which command() finds no program.
  if (!args) return std::nullopt;
  return command(*args);
}

}  // namespace DesktopEntry
