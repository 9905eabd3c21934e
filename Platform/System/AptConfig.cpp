#include "Platform/System/AptConfig.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "Platform/Files/Files.h"

namespace AptConfig {
namespace {

constexpr size_t kMaxFile = 1 << 20;
// Scopes deeper than any configuration nests are read but set nothing.
constexpr size_t kMaxDepth = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Word {
  std::string text;
  bool quoted = false;
};

// One pass over the text: words and quoted strings make statements, which
// ";" ends; "{" opens a scope named by the statement before it, "}" closes it.
class Reader {
 public:
  explicit Reader(Settings& settings) : settings_(settings) {}

  void read(std::string_view t) {
    size_t i = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (isSpace(c)) {
        ++i;
      } else if (c == '"') {
        const size_t close = t.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? t.size() : close;
        words_.push_back({std::string(t.substr(i + 1, end - i - 1)), true});
        i = end + 1;
      } else if (t.substr(i, 2) == "//") {
        i = lineEnd(t, i);
      } else if (t.substr(i, 2) == "/*") {
        const size_t close = t.find("*/", i + 2);
        i = close == std::string_view::npos ? t.size() : close + 2;
      } else if (c == '#' && !t.substr(i).starts_with("#clear") && !t.substr(i).starts_with("#include")) {
        i = lineEnd(t, i);
      } else if (c == ';') {
        statement();
        ++i;
      } else if (c == '{') {
        open();
        ++i;
      } else if (c == '}') {
        // A last statement written without its ";".
        statement();
        if (!scopes_.empty()) scopes_.pop_back();
        ++i;
      } else {
        size_t end = i;
        // A word ends where a comment begins, as a "#" after its first character does.
        while (end < t.size() && !isSpace(t[end]) && t[end] != ';' && t[end] != '{' && t[end] != '}' && t[end] != '"' &&
               (end == i || t[end] != '#') && t.substr(end, 2) != "//" && t.substr(end, 2) != "/*")
          ++end;
        words_.push_back({std::string(t.substr(i, end - i)), false});
        i = end;
      }
    }
    statement();
  }

 private:
  static size_t lineEnd(std::string_view t, size_t from) {
    const size_t nl = t.find('\n', from);
    return nl == std::string_view::npos ? t.size() : nl;
  }

  // The full name of `tag` in the current scope; empty inside a list or too deep.
  std::string full(const std::string& tag) const {
    if (scopes_.size() > kMaxDepth) return {};
    std::string prefix;
    for (const std::string& s : scopes_) {
      if (s.empty()) return {};  // a list of values: nothing in it has a name
      prefix += s + "::";
    }
    return lower(prefix + tag);
  }

  void open() {
    // "Name {" names a scope; a bare "{" opens an entry of a list.
    scopes_.push_back(words_.empty() || words_.front().quoted ? std::string() : words_.front().text);
    words_.clear();
  }

  void statement() {
    std::vector<Word> words;
    words.swap(words_);
    if (words.empty()) return;
    const Word& first = words.front();
    if (!first.quoted && first.text == "#clear") {
      for (size_t k = 1; k < words.size(); ++k) clear(lower(words[k].text));
      return;
    }
    if (!first.quoted && first.text.starts_with("#")) return;  // "#include": not followed
    // A word alone, quoted or bare ("X;" after "X "1";"), is a value of a
    // list, as apt-config reads it: it sets no name.
    if (first.quoted || words.size() == 1) return;
    const std::string name = full(first.text);
    if (name.empty()) return;
    settings_[name] = words.size() > 1 ? words[1].text : std::string();
  }

  // Drops `name` and everything below it.
  void clear(const std::string& name) {
    if (name.empty()) return;
    settings_.erase(name);
    const std::string below = name + "::";
    auto it = settings_.lower_bound(below);
    while (it != settings_.end() && it->first.starts_with(below)) it = settings_.erase(it);
  }

  Settings& settings_;
  std::vector<std::string> scopes_;
  std::vector<Word> words_;
};

// APT reads files with no extension or ".conf", named only by letters,
// digits, "-", "_" and ".".
bool aptReads(const std::string& name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
      }))
    return false;
  return name.find('.') == std::string::npos || name.ends_with(".conf");
}

}  // namespace

void apply(std::string_view text, Settings& settings) { Reader(settings).read(text); }

Settings read(const Places::Roots& r) {
  namespace fs = std::filesystem;
  Settings settings;
  const std::string folder = Places::systemPath(r, "/etc/apt/apt.conf.d");
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (aptReads(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (auto text = Files::readSmallFile(folder + "/" + name, kMaxFile)) AptConfig::apply(*text, settings);
  if (auto text = Files::readSmallFile(Places::systemPath(r, "/etc/apt/apt.conf"), kMaxFile))
    AptConfig::apply(*text, settings);
  return settings;
}

std::optional<std::string> value(const Settings& settings, std::string_view name) {
  auto it = settings.find(lower(name));
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

bool periodicOn(std::string_view interval) {
  if (interval == "always") return true;
  if (!interval.empty() && std::string_view("smhd").find(interval.back()) != std::string_view::npos)
    interval.remove_suffix(1);
  if (interval.empty() || interval.size() > 9) return false;
  if (!std::all_of(interval.begin(), interval.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stol(std::string(interval)) > 0;
}

}  // namespace AptConfig
