// Desktop entries (".desktop" files), after the freedesktop Desktop Entry
// format: the key file with its groups, escapes, localized keys and
// lists; the "Exec" value's quoting rules and field codes; and which program
// a command line runs, seen through "env", "sh -c" and "flatpak run".
//
// Stands in for the bundle reader's information dictionary where Linux
// describes an application: every tool reads entries here (installed apps,
// autostart entries, AppImages' entries) and systemd units' command lines go
// through the same command reader.
//
// Pure text; stateless; callable from any thread. A text that is not a key
// file reads as one with fewer groups, never as an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopEntry {

inline constexpr std::string_view kMainGroup = "Desktop Entry";

struct Group {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // raw values, in file order
};

// A parsed key file. Lines may end in CRLF; blank lines and "#" comments are
// skipped; a line's leading blanks are dropped (so an indented group header
// is a header); blanks around "=" are dropped. The first of a repeated key
// counts; a group named twice continues the first.
struct File {
  std::vector<Group> groups;

  const Group* group(std::string_view name) const;
  // The raw value of `key` (an exact key, "Name[de]" included).
  std::optional<std::string> raw(std::string_view key, std::string_view group = kMainGroup) const;
  // The value with its escapes read (unescape()).
  std::optional<std::string> string(std::string_view key, std::string_view group = kMainGroup) const;
  // The value for `locale` ("de_DE.UTF-8@euro"): Key[lang_COUNTRY@MODIFIER],
  // Key[lang_COUNTRY], Key[lang@MODIFIER], Key[lang], then Key.
  std::optional<std::string> localized(std::string_view key, std::string_view locale,
                                       std::string_view group = kMainGroup) const;
  // The elements of a ";"-separated list ("\;" keeps a ";").
  std::optional<std::vector<std::string>> list(std::string_view key, std::string_view group = kMainGroup) const;
  // "true" or "false", as the freedesktop format spells them; anything else is no value.
  std::optional<bool> boolean(std::string_view key, std::string_view group = kMainGroup) const;
  bool operator==(const File&) const = default;
};

File parse(std::string_view text);

// The entry file at `path` (links followed), read without blocking and only
// when it is a regular file of at most kMaxBytes; std::nullopt otherwise.
inline constexpr size_t kMaxBytes = 1 << 20;
std::optional<File> read(const std::string& path);

// The escapes of a string value read: "\s" a space, "\n", "\t", "\r" and
// "\\". Any other backslash stays with the character after it, so the Exec
// quoting rules still see "\"" and "\$".
std::string unescape(std::string_view raw);

// The elements of a raw list value, each unescaped; a trailing ";" ends the list.
std::vector<std::string> splitList(std::string_view raw);

// The locale of messages: LC_ALL, else LC_MESSAGES, else LANG; empty for "C",
// "POSIX" or none.
std::string messagesLocale();

// ---- Exec

// The arguments of an unescaped "Exec" value: words parted by blanks; double
// quotes keep blanks, with "\"", "\`", "\$" and "\\" read inside them;
// single quotes keep everything up to the next one; a backslash outside
// quotes keeps the next character. Field codes ("%f", "%U", "%i", ...) are
// dropped, a word that is only field codes with them; "%%" is "%".
// std::nullopt when a quote is never closed.
std::optional<std::vector<std::string>> execArguments(std::string_view exec);

// The program a command runs.
struct Command {
  enum class Kind {
    path,      // an absolute path
    name,      // a bare name, looked up on the PATH
    relative,  // holds "/" but is not absolute: read against the working folder
    flatpak,   // a Flatpak app, by its id
  };
  Kind kind = Kind::name;
  std::string program;  // the path, the name or the app id
  bool operator==(const Command&) const = default;
};

// The program of an argument list, seen through:
// - "env" with its options ("-i", "-u NAME", "--unset=NAME", "-C DIR",
//   "-S STRING", ...) and NAME=value assignments;
// - "sh", "bash", "dash", "zsh", "ksh" and "mksh" with "-c" (or a cluster
//   such as "-lc"): the first command of the script, past assignments,
//   "exec", and "cd" or "sleep" commands; without "-c" the script file;
// - "flatpak run" with its options: the app id (any "/branch" dropped).
// std::nullopt when it cannot be told: no program, an unknown option, a
// script whose command comes from an expansion ("$X", "`x`").
std::optional<Command> command(const std::vector<std::string>& arguments);

// command() of execArguments().
std::optional<Command> execCommand(std::string_view exec);

}  // namespace DesktopEntry
