#include "VantoroKit/Recognition/LogContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "Platform/Formats/Archive.h"

namespace LogContent {
namespace {

using Sv = std::string_view;

// How many lines of the head are judged.
constexpr size_t kLines = 64;

char low(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same(Sv a, Sv b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return low(x) == y; });
}

template <class List>
bool amongLower(const List& list, Sv s) {
  return std::any_of(list.begin(), list.end(), [&](Sv w) { return same(s, w); });
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Levels as programs write them, lower case.
// clang-format off
constexpr std::array kLevels{
    "info", "inf", "information", "warn", "warning", "wrn", "error", "err", "eror", "debug", "dbg", "trace", "trc",
    "fatal", "ftl", "critical", "crit", "notice", "verbose", "verb", "severe", "fine", "finer", "finest", "alert",
    "emerg", "emergency", "panic", "silly", "http", "timing", "msg", "message", "status", "note", "i", "w", "e", "d",
    "v", "f", "c", "ii", "ee", "ww", "==", "--", "**", "++", "!!", "??",
};
// Words that stand before a colon in a program's record, never a speaker.
constexpr std::array kRecordWords{
    "traceback", "exception", "caused by", "file", "line", "url", "path", "pid", "thread", "reason", "details",
    "hint", "stack", "at", "version", "build", "config", "loading", "loaded", "starting", "started", "stopping",
    "stopped", "using", "found", "failed", "success", "result", "command", "args", "arguments", "cwd", "os",
    "platform", "user agent", "host", "port", "time", "date", "duration", "elapsed", "total", "count", "code",
};
// Header names of a mail message, lower case.
constexpr std::array kMailHeaders{
    "from", "to", "cc", "bcc", "subject", "date", "message-id", "received", "return-path", "delivered-to",
    "reply-to", "in-reply-to", "references", "mime-version", "content-type", "content-transfer-encoding",
    "x-mailer", "user-agent", "dkim-signature", "authentication-results", "x-original-to", "list-id",
};
// The headers only mail carries.
constexpr std::array kMailOnly{"message-id", "received", "return-path", "delivered-to", "in-reply-to",
                               "dkim-signature", "x-original-to", "mime-version"};
// People coming and going, as chat programs log it.
constexpr std::array kComings{
    " has joined", " has left", " has quit", " joined the channel", " left the channel", " joined #", " left #",
    " is now known as ", " has changed nick", " changed their nick", " changed nick to ", "*** joins:",
    "*** parts:", "*** quits:", " joined the room", " left the room", " entered the room", " left the chat",
    " joined the chat", " has kicked ", " was kicked ", " sets mode: ", " changed the topic",
};
constexpr std::array kMonths{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array kDays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// Words programs name their own record by.
constexpr std::array kDiagnosticWords{
    "log", "logs", "logfile", "debug", "dbg", "error", "errors", "err", "crash", "crashes", "crashlog", "trace",
    "traces", "stacktrace", "stderr", "stdout", "console", "latest", "session", "install", "installer",
    "installation", "update", "updates", "updater", "upgrade", "setup", "startup", "launcher", "launch",
    "output", "out", "main", "app", "application", "daemon", "service", "server", "client", "backend",
    "frontend", "verbose", "warn", "warnings", "info", "diagnostic", "diagnostics", "runtime", "system",
    "renderer", "gpu", "browser", "network", "net", "sync", "agent", "helper", "worker", "boot", "shutdown",
    "x", "x11", "xorg", "xsession", "previous", "prev", "last", "old", "current", "full", "dump", "minidump", "exception",
    "exceptions", "fatal", "unity", "editor", "player", "engine", "game", "host", "audit", "access", "perf",
    "telemetry", "report", "events", "build", "compile", "test", "tests", "run", "task", "tasks", "job",
};
// clang-format on

bool isLevel(Sv token) { return !token.empty() && amongLower(kLevels, token); }

// Strips brackets and punctuation around a token: "[INFO]" -> "INFO", "(EE)" -> "EE", "WARN:" -> "WARN".
Sv bare(Sv t) {
  while (!t.empty() && (t.front() == '[' || t.front() == '(' || t.front() == '<' || t.front() == '{'))
    t.remove_prefix(1);
  // "[time][" : a bracketed time glued to the next bracket.
  while (!t.empty() && (t.back() == ']' || t.back() == ')' || t.back() == '>' || t.back() == '}' || t.back() == ':' ||
                        t.back() == ',' || t.back() == '|' || t.back() == ';' || t.back() == '['))
    t.remove_suffix(1);
  return t;
}

// A token of a date or a time: "2024-11-12", "10:00:01.123", "12/11/2024",
// "1731405601", "T10:00:01Z", "+0100"; brackets and commas aside.
bool isTimeToken(Sv t) {
  t = bare(t);
  size_t digits = 0, marks = 0;
  for (char c : t) {
    if (digit(c)) {
      ++digits;
    } else if (c == '-' || c == ':' || c == '/' || c == '.' || c == ',' || c == '+') {
      ++marks;
    } else if (c != 'T' && c != 'Z' && c != 'z') {
      return false;
    }
  }
  if (digits == 0) return false;
  if (marks == 0) return digits >= 9 && digits <= 19;  // seconds or milliseconds since the epoch
  return digits >= 3 && (t.find(':') != Sv::npos || digits >= 6);
}

bool isCalendarWord(Sv t) {
  t = bare(t);
  if (t.size() < 3) return false;
  const Sv head = t.substr(0, 3);
  if (!amongLower(kMonths, head) && !amongLower(kDays, head)) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return alpha(c); });
}

// Splits off the first whitespace-separated token of `s`.
Sv token(Sv& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  size_t j = i;
  while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
  const Sv t = s.substr(i, j - i);
  s = s.substr(j);
  return t;
}

Sv trimLeft(Sv s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool allDigits(Sv t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return digit(c); });
}

// Whether a time token holds a time of day or is seconds since the epoch,
// as a program's record always does; people date their notes by day alone.
bool isClock(Sv t) {
  t = bare(t);
  return t.find(':') != Sv::npos || (t.size() >= 9 && allDigits(t));
}

// "09:40", "8:15", "2024-11-12T09:40": a time of day in hours and minutes
// alone, as people note it; programs write the seconds too.
bool isMinuteClock(Sv t) {
  t = bare(t);
  if (const size_t at = t.rfind('T'); at != Sv::npos) t = t.substr(at + 1);
  const size_t colon = t.find(':');
  return colon != Sv::npos && colon >= 1 && colon <= 2 && t.size() == colon + 3 && allDigits(t.substr(0, colon)) &&
         allDigits(t.substr(colon + 1));
}

// What a line's leading date and time held.
struct When {
  bool any = false;      // a date or a time
  bool clock = false;    // a time of day, or seconds since the epoch
  bool minutes = false;  // the clock is hours and minutes alone
};

// Drops a leading date and time (with brackets, month and day names, "AM",
// a zone): what there was.
When dropTime(Sv& s) {
  When w;
  bool seconds = false;
  bool named = false;  // a month's or a day's name came first
  for (int i = 0; i < 6; ++i) {
    Sv rest = s;
    const Sv t = token(rest);
    if (t.empty()) break;
    const bool calendar = isCalendarWord(t);
    // A zone by name or as an offset ("+0000", "-0500").
    const Sv b = bare(t);
    const bool zone = w.any && (amongLower(std::array{"am", "pm", "utc", "gmt"}, b) ||
                                (b.size() == 5 && (b[0] == '+' || b[0] == '-') && allDigits(b.substr(1))));
    // "12 Nov 2024 10:00:01": the day before the month.
    Sv next = rest;
    const bool dayFirst = i == 0 && b.size() <= 2 && allDigits(b) && isCalendarWord(token(next));
    // "Nov 12 10:00:01": the day after the month's name, as syslog writes it.
    const bool number = ((w.any || named) && b.size() <= 4 && allDigits(b)) || dayFirst;
    if (!isTimeToken(t) && !calendar && !zone && !number) break;
    w.any = w.any || !calendar;
    named = named || calendar;
    if (!calendar && !zone && isClock(t)) {
      w.clock = true;
      (isMinuteClock(t) ? w.minutes : seconds) = true;
    }
    s = rest;
    // "]" or "|" or "-" standing alone after the time.
    Sv after = s;
    const Sv sep = token(after);
    if (sep == "]" || sep == "|" || sep == "-" || sep == ")" || sep == ":") s = after;
  }
  w.minutes = w.minutes && !seconds;
  s = trimLeft(s);
  return w;
}

bool nickChar(char c) {
  return alpha(c) || digit(c) || c == '_' || c == '-' || c == '[' || c == ']' || c == '\\' || c == '`' || c == '^' ||
         c == '{' || c == '}' || c == '|' || c == '.' || c == '\'' || c == '#';
}

// A speaker's name: letters first among them, no level.
bool isNick(Sv n) {
  while (!n.empty() && (n.front() == '@' || n.front() == '+' || n.front() == '%' || n.front() == '~' ||
                        n.front() == '&' || n.front() == '!' || n.front() == ' '))
    n.remove_prefix(1);
  if (n.empty() || n.size() > 32 || !std::all_of(n.begin(), n.end(), nickChar)) return false;
  if (!std::any_of(n.begin(), n.end(), [](char c) { return alpha(c); })) return false;
  // "0]LogInit": the tail of a bracketed counter, not a name.
  if (std::count(n.begin(), n.end(), '[') != std::count(n.begin(), n.end(), ']')) return false;
  return !isLevel(n) && !amongLower(kRecordWords, n);
}

// A chat account: "@ann:example.org", "ann@example.org".
bool isAccount(Sv n) {
  if (!n.empty() && n.front() == '@') n.remove_prefix(1);
  const size_t at = n.find_first_of(":@");
  return at != Sv::npos && at > 0 && at + 1 < n.size() && isNick(n.substr(0, at)) &&
         n.substr(at + 1).find('.') != Sv::npos && isNick(n.substr(at + 1));
}

// Who says a line: a name, or an account with its device after a "/"
// ("ann@example.org/laptop", "@ann:example.org").
bool isSpeaker(Sv n) {
  if (isNick(n)) return true;
  const size_t slash = n.find('/');
  return isAccount(slash == Sv::npos ? n : n.substr(0, slash));
}

// What one line is: talk, a proved record of a program, a line that only
// looks like one (a clock and words), a person's writing or notes, a
// "name: text" line with no clock (decided by the file's other lines), or
// none of these.
enum class Line { talk, weakTalk, record, unproved, writing, speaker, plain };

// What judgeLine() learnt of a line beside its kind.
struct Facts {
  bool timed = false;
  Sv speaker;                // a Line::speaker's name
  bool programName = false;  // shaped like a program's or library's name, not a person's
  bool namesThings = false;  // what the speaker says names paths, quotes or identifiers
};

bool endsWithWord(Sv t, Sv word);

// A level at place `pos` among a line's first tokens: bracketed ("[E]",
// "(EE)", "<info>"), upper case ("WARN"), before a colon ("error:"), first
// ("info ...", "0 verbose ..."), or logfmt's "level=info". A word of prose
// further on never counts.
bool isLevelToken(Sv t, int pos, bool afterCounter) {
  if (t.starts_with("level=") || t.starts_with("lvl=") || t.starts_with("severity=")) return true;
  const Sv b = bare(t);
  if (b.empty()) return false;
  const bool bracketed = t.front() == '[' || t.front() == '(' || t.front() == '<';
  const bool colon = t.back() == ':';
  if ((colon || pos == 0) && b.size() > 5 &&
      (endsWithWord(b, "error") || endsWithWord(b, "exception") || endsWithWord(b, "warning")))
    return true;  // "ValueError:", "java.io.IOException:"
  if (!isLevel(b)) return false;
  if (bracketed) return true;
  if (b.size() <= 2) return false;
  if (std::all_of(b.begin(), b.end(), [](char c) { return !(c >= 'a' && c <= 'z'); })) return true;
  return colon || pos == 0 || (pos == 1 && afterCounter);
}

bool endsWithWord(Sv t, Sv word) {
  if (t.size() < word.size()) return false;
  return same(t.substr(t.size() - word.size()), word);
}

bool containsLower(Sv s, Sv needle) {
  if (needle.size() > s.size()) return false;
  for (size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (same(s.substr(i, needle.size()), needle)) return true;
  return false;
}

bool isProgramName(Sv n);

// A source or thread tag: "[main]", "[Thread-1/INFO]", "(GSDeviceVK)", "net.c:123", "org.foo.Bar:", "E/Tag(12):".
bool isTag(Sv t) {
  if (t.size() >= 3 && t.front() == '[' && t.back() == ']') return true;
  if (t.size() >= 4 && t.front() == '(' && t.back() == ')' && isProgramName(t.substr(1, t.size() - 2))) return true;
  if (t.size() >= 3 && t[1] == '/' && std::string_view("VDIWEF").find(t[0]) != Sv::npos) return true;
  const Sv b = bare(t);
  const size_t colon = b.rfind(':');
  if (colon != Sv::npos && colon + 1 < b.size() &&
      std::all_of(b.begin() + static_cast<long>(colon) + 1, b.end(), [](char c) { return digit(c); }) &&
      b.find('.') != Sv::npos)
    return true;  // file.c:123
  return b.find('.') != Sv::npos && t.back() == ':' && b.size() > 3 &&
         std::all_of(b.begin(), b.end(), [](char c) { return alpha(c) || digit(c) || c == '.' || c == '_'; }) &&
         std::count(b.begin(), b.end(), '.') >= 1 && !digit(b.front());
}

// "net.c:123", "main.cc:42]": a source file and line; "app[123]:": a program and its process id.
bool isSourceLine(Sv t) {
  const Sv b = bare(t);
  const size_t colon = b.rfind(':');
  if (colon != Sv::npos && colon + 1 < b.size() && b.find('.') < colon &&
      std::all_of(b.begin() + static_cast<long>(colon) + 1, b.end(), [](char c) { return digit(c); }))
    return true;
  const size_t open = t.find('[');
  if (open == Sv::npos || open == 0 || !t.ends_with("]:") || open + 3 >= t.size()) return false;
  if (std::all_of(t.begin() + static_cast<long>(open) + 1, t.end() - 2, [](char c) { return digit(c); })) return true;
  // "ACTION[Main]:", "WARNING[Server]:": a record's kind in capitals and its thread.
  return open >= 3 &&
         std::all_of(t.begin(), t.begin() + static_cast<long>(open), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A word as people write it: letters (an apostrophe or hyphen inside), one
// capital at most and first, then at most a mark of punctuation.
bool isProseWord(Sv w, bool& marked) {
  if (!w.empty() && (w.back() == ',' || w.back() == '.' || w.back() == ';' || w.back() == '!' || w.back() == '?')) {
    marked = true;
    w.remove_suffix(1);
  }
  if (w.empty()) return false;
  // Letters beyond ASCII: a word of another script, or several of one written without blanks.
  const auto wide = static_cast<size_t>(std::count_if(w.begin(), w.end(), [](char c) { return c & 0x80; }));
  if (wide * 3 >= w.size() * 2) {
    for (Sv stop : {"\u3002", "\uff0c", "\u3001", "\uff01", "\uff1f"})
      if (w.find(stop) != Sv::npos) marked = true;
    return true;
  }
  if (!alpha(w.front()) || !alpha(w.back())) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (i > 0 && c >= 'A' && c <= 'Z') return false;  // "ResourceManager", "GPU"
    if (!alpha(c) && c != '\'' && c != '-') return false;
  }
  return true;
}

// Whether a line's text (its time dropped) is a person's writing: mostly plain
// words, at least four, with the commas and stops of sentences (or many
// words). A program's record names things: numbers, paths, identifiers.
bool isProse(Sv s) {
  size_t tokens = 0, words = 0;
  bool marked = false;
  for (Sv rest = s;;) {
    const Sv t = token(rest);
    if (t.empty()) break;
    ++tokens;
    bool m = false;
    if (isProseWord(t, m)) {
      // Scripts written without blanks: about a word for every two characters of three bytes.
      const auto wide = static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) { return c & 0x80; }));
      const size_t n = std::max<size_t>(1, wide / 6);
      words += n;
      tokens += n - 1;
      marked = marked || m;
    }
  }
  return words >= 4 && words * 10 >= tokens * 7 && (marked || words >= 6);
}

// "2024-11-12 10:00:01,ann,hello": a time, a speaker and their words as
// comma-separated values; a record's milliseconds after a comma
// ("10:00:01,123 INFO") or a level in the second field are no speaker.
bool isCsvTalk(Sv s) {
  const size_t first = s.find(',');
  if (first == Sv::npos) return false;
  Sv when = s.substr(0, first);
  const When w = dropTime(when);
  if (!w.any || !when.empty() || !w.clock) return false;
  const Sv rest = s.substr(first + 1);
  const size_t second = rest.find(',');
  if (second == Sv::npos || second == 0) return false;
  const Sv who = rest.substr(0, second);
  const Sv said = rest.substr(second + 1);
  return (isNick(who) || isAccount(who)) && std::any_of(said.begin(), said.end(), alpha);
}

// A name shaped like a program's, a library's or a device's rather than a
// person's: capitals inside ("QStandardPaths", "QSocketNotifier"), capitals
// joined by "-" or "_" ("MESA-LOADER"), or a short word and a number
// ("wlan0", "eth1"). "DeShawn" or "ann-marie" are people's.
bool isProgramName(Sv n) {
  if (n.size() < 2) return false;
  size_t innerCapitals = 0, lower = 0, digits = 0, joins = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    const char c = n[i];
    if (c >= 'A' && c <= 'Z' && i > 0) ++innerCapitals;
    if (c >= 'a' && c <= 'z') ++lower;
    if (digit(c)) ++digits;
    if ((c == '-' || c == '_') && i > 0 && i + 1 < n.size()) ++joins;
  }
  if (innerCapitals >= 2 && lower > 0) return true;
  if (lower == 0 && joins > 0 && innerCapitals > 0) return true;
  // An interface or a device: letters, then a number at the end.
  size_t end = n.size();
  while (end > 0 && digit(n[end - 1])) --end;
  return end < n.size() && end >= 2 && end <= 4 && n.size() - end <= 2 && digits == n.size() - end && lower == end;
}

// Whether what someone "says" names things as a program's message does: a
// path, a quoted name, an identifier ("XDG_RUNTIME_DIR", "RANDR", "0x1f",
// "key=value", "ns::name").
bool namesThings(Sv said) {
  for (size_t i = 0; i < said.size(); ++i) {
    const char c = said[i];
    const bool opens = i == 0 || said[i - 1] == ' ';
    if (c == '"') return true;
    if (c == '\'' && opens && i + 1 < said.size() && said[i + 1] != ' ') return true;
    if (c == '/' && opens && i + 1 < said.size() && (alpha(said[i + 1]) || said[i + 1] == '.')) return true;
    if (c == '=' || (c == ':' && i + 1 < said.size() && said[i + 1] == ':')) return true;
  }
  for (Sv rest = said;;) {
    Sv t = bare(token(rest));
    if (t.empty()) break;
    while (!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '?')) t.remove_suffix(1);
    if (t.starts_with("0x") && t.size() > 2) return true;
    size_t capitals = 0, marks = 0;
    bool other = false;
    for (char c : t) {
      if (c >= 'A' && c <= 'Z') {
        ++capitals;
      } else if (c == '_' || digit(c)) {
        ++marks;
      } else {
        other = true;
      }
    }
    if (!other && capitals >= 2 && (marks > 0 || capitals >= 5)) return true;
  }
  return false;
}

// "<msg from='ann@example.org'>hi</msg>", "<message time='..' name='bob'>hi
// alice</message>", "<msg><name>ann</name><text>hi</text></msg>": a message
// with its sender, as chat programs keep their history in XML.
bool isXmlMessage(Sv s) {
  if (s.size() < 4 || s.front() != '<' || !alpha(s[1])) return false;
  const size_t close = s.find('>');
  if (close == Sv::npos) return false;
  const Sv tag = s.substr(1, close - 1);
  if (tag.find("level=") != Sv::npos) return false;  // a program's record in XML
  constexpr std::array kSenders{"from", "sender", "name", "nick", "author", "who", "jid", "user"};
  bool sender = false;
  for (Sv a : kSenders) {
    for (size_t at = tag.find(a); at != Sv::npos; at = tag.find(a, at + 1)) {
      const size_t eq = at + a.size();
      if (at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t') && eq + 2 < tag.size() && tag[eq] == '=' &&
          (tag[eq + 1] == '"' || tag[eq + 1] == '\'') && tag[eq + 2] != tag[eq + 1])
        sender = true;
    }
  }
  const Sv after = s.substr(close + 1);
  if (sender) {
    const Sv text = after.substr(0, after.find('<'));
    return std::any_of(text.begin(), text.end(), alpha) || after.starts_with("<body>") || after.starts_with("<text>");
  }
  // A sender and a text as elements of their own.
  const bool named = std::any_of(kSenders.begin(), kSenders.end(),
                                 [&](Sv a) { return after.find("<" + std::string(a) + ">") != Sv::npos; });
  return named && (after.find("<text>") != Sv::npos || after.find("<body>") != Sv::npos);
}

// "[  0]LogInit:" after a time: a bracketed frame counter glued to a category's name.
bool isCounterTag(Sv t) {
  size_t i = 0;
  while (i < t.size() && digit(t[i])) ++i;
  if (i == 0 || i + 2 >= t.size() || t[i] != ']' || t.back() != ':') return false;
  const Sv name = t.substr(i + 1, t.size() - i - 2);
  return alpha(name.front()) && std::all_of(name.begin(), name.end(), [](char c) { return alpha(c) || digit(c); });
}

Line judgeLine(Sv line, Facts& f) {
  Sv s = trimLeft(line);
  if (isCsvTalk(s)) {
    f.timed = true;
    return Line::weakTalk;
  }
  const When when = dropTime(s);
  f.timed = when.any;
  if (s.empty()) return f.timed ? Line::unproved : Line::plain;
  if (isXmlMessage(s)) return Line::talk;
  // A JSON record: {"level":..., "time":..., "msg":...}; a message has a sender and a text, and no level.
  if (s.front() == '{') {
    auto has = [&](std::initializer_list<Sv> keys) {
      return std::any_of(keys.begin(), keys.end(), [&](Sv k) { return s.find(k) != Sv::npos; });
    };
    if (has({"\"level\"", "\"lvl\"", "\"severity\""})) return Line::record;
    if (has({"\"from\"", "\"sender\"", "\"author\"", "\"nick\""}) &&
        has({"\"text\"", "\"body\"", "\"content\"", "\"message\""}))
      return Line::talk;
    if (has({"\"time\"", "\"ts\"", "\"timestamp\"", "\"@timestamp\""})) return Line::unproved;
  }
  for (Sv c : kComings)
    if (containsLower(s, c)) return Line::talk;
  // Tab-separated prefixes: "-->\tann joined", "ann\thello".
  if (const size_t tab = s.find('\t'); tab != Sv::npos && f.timed) {
    const Sv prefix = s.substr(0, tab);
    if (prefix == "-->" || prefix == "<--" || prefix == "*" || prefix == " *" || (isNick(prefix) && tab + 1 < s.size()))
      return Line::talk;
  }
  // "<ann> text", "< @ann> text", "<@ann:example.org> text", "<ann>\ttext".
  if (s.front() == '<') {
    const size_t close = s.find('>');
    if (close != Sv::npos && close > 1 && close + 1 < s.size() && (s[close + 1] == ' ' || s[close + 1] == '\t') &&
        (isNick(s.substr(1, close - 1)) || isAccount(s.substr(1, close - 1))))
      return Line::talk;
  }
  // "-ann- text": a notice, after a time.
  if (f.timed && s.size() > 3 && s.front() == '-') {
    const size_t close = s.find("- ", 1);
    if (close != Sv::npos && close > 1 && isNick(s.substr(1, close - 1))) return Line::talk;
  }
  // "* ann waves", after a time.
  if (f.timed && s.size() > 3 && s[0] == '*' && s[1] == ' ') {
    Sv rest = s.substr(2);
    const Sv who = token(rest);
    if (isNick(who) && !trimLeft(rest).empty()) return Line::talk;
  }
  // A bracketed tag of several words: "[Server thread/INFO]:".
  if (s.front() == '[') {
    const size_t close = s.find(']');
    if (close != Sv::npos && close < 64 && s.substr(1, close).find_first_of("[<") == Sv::npos &&
        isTag(s.substr(0, close + 1)))
      return Line::record;
  }
  // A level or a tag among the first tokens, also as a field of values
  // joined by commas or bars ("10:00:01,INFO,started", "10:00:01.123|INFO").
  Sv rest = s;
  bool counter = false;
  for (int i = 0; i < 4; ++i) {
    const Sv t = token(rest);
    if (t.empty()) break;
    if (i == 0 && t.find_first_of(",|") != Sv::npos) {
      for (Sv fields = t; !fields.empty();) {
        const size_t cut = fields.find_first_of(",|");
        const Sv field = fields.substr(0, cut);
        if (field.size() > 2 && isLevel(field) &&
            std::none_of(field.begin(), field.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          return Line::record;
        fields = cut == Sv::npos ? Sv() : fields.substr(cut + 1);
      }
    }
    if (isLevelToken(t, i, counter) || (i <= 1 && (isTag(t) || (f.timed && isCounterTag(t)))) || isSourceLine(t))
      return Line::record;
    const Sv b = bare(t);
    counter = i == 0 && allDigits(b);
  }
  // "ann: text", but not "Synchronizer: Sync target: 9": a speaker's words
  // are no "key: value" (though they may address someone, "ann: bob: hi").
  if (const size_t colon = s.find(": "); colon != Sv::npos && colon > 0 && colon + 2 < s.size()) {
    const Sv who = s.substr(0, colon);
    const Sv said = s.substr(colon + 2);
    const size_t inner = said.find(": ");
    const bool addressed = inner != Sv::npos && isNick(said.substr(0, inner)) &&
                           std::any_of(said.begin() + static_cast<long>(inner), said.end(), alpha);
    if (isSpeaker(who)) {
      // A component named before a key, after a time: a program's record.
      if (f.timed && inner != Sv::npos && !addressed) return Line::record;
      // Who speaks is told by the shape of the name and the file's other lines.
      f.speaker = who;
      f.programName = isProgramName(who);
      f.namesThings = namesThings(said) || (inner != Sv::npos && !addressed) ||
                      std::none_of(who.begin(), who.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      return Line::speaker;
    }
  }
  if (isProse(s)) return Line::writing;
  // "2024-11-12 Ran 5k.": a day's note, however short.
  if (f.timed && !when.clock) {
    Sv words = s;
    bool marked = false;
    if (isProseWord(token(words), marked)) return Line::writing;
  }
  // "2024-11-12 09:40: arrived", "12/11/2024 08:15 Took 1 tablet": a time
  // noted as people note it, to the minute.
  if (when.minutes) return Line::writing;
  return f.timed ? Line::unproved : Line::plain;
}

// Whether the head is a mail message: its first lines are headers, some only mail has.
bool isMail(const std::vector<Sv>& lines) {
  if (!lines.empty() && lines[0].starts_with("From ") && lines[0].find('@') != Sv::npos) return true;
  int known = 0, only = 0;
  for (Sv l : lines) {
    if (l.empty()) break;
    if (l.front() == ' ' || l.front() == '\t') continue;  // a folded header
    const size_t colon = l.find(':');
    if (colon == Sv::npos) return false;
    const Sv name = l.substr(0, colon);
    if (amongLower(kMailHeaders, name)) ++known;
    if (amongLower(kMailOnly, name)) ++only;
  }
  return only >= 1 && known >= 3;
}

bool looksBinary(Sv head) {
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b)
    return true;
  size_t odd = 0;
  for (char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return true;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != 0x1b && c != '\f') ++odd;
  }
  return odd * 50 > head.size();
}

// Drops "." parts of a file name's end that say nothing of its stem:
// compression, rotation numbers, ".log", ".txt", ".old", ".bak0".
Sv stem(Sv n) {
  for (int guard = 0; guard < 8; ++guard) {
    const size_t dot = n.rfind('.');
    if (dot == Sv::npos || dot == 0) break;
    const Sv ext = n.substr(dot + 1);
    const bool number = allDigits(ext);
    const bool bak = ext.starts_with("bak") && std::all_of(ext.begin() + 3, ext.end(), [](char c) { return digit(c); });
    if (!number && !bak &&
        !amongLower(std::array{"gz", "xz", "bz2", "zst", "z", "log", "txt", "old", "out", "err", "json", "jsonl",
                               "prev", "last"},
                    ext))
      break;
    n = n.substr(0, dot);
  }
  return n;
}

// A line of an HTML log without its markup ("<font size=2>(10:00:01)</font>
// <b>ann:</b> hi<br/>" -> "(10:00:01) ann: hi"): empty when it has none.
std::string withoutMarkup(Sv l) {
  constexpr std::array kTags{"html", "head",   "body", "title", "meta",  "font", "b",  "i",  "u",
                             "em",   "strong", "span", "br",    "p",     "div",  "a",  "h1", "h2",
                             "h3",   "hr",     "tt",   "pre",   "small", "big",  "img"};
  std::string out;
  bool any = false;
  for (size_t i = 0; i < l.size();) {
    if (l[i] == '<') {
      const size_t close = l.find('>', i);
      if (close != Sv::npos) {
        Sv name = l.substr(i + 1, close - i - 1);
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        name = name.substr(0, std::min(name.find_first_of(" /"), name.size()));
        if (amongLower(kTags, name)) {
          any = true;
          i = close + 1;
          continue;
        }
      }
    }
    out += l[i++];
  }
  return any ? out : std::string();
}

// "emulog", "netlog": a word naming a program's log, never a word that only ends in "log".
bool isLogWord(Sv w) { return w.size() > 3 && w.ends_with("log") && !endsInNoLogWord(w); }

}  // namespace

bool isProgramRecord(std::string_view h) {
  // An ELF file of the core type (ET_CORE, 4), in the byte order its header names.
  if (h.size() >= 18 && h.starts_with("\x7f"
                                      "ELF")) {
    const auto b16 = static_cast<unsigned char>(h[16]), b17 = static_cast<unsigned char>(h[17]);
    const unsigned type = h[5] == 2 ? (unsigned(b16) << 8 | b17) : (unsigned(b17) << 8 | b16);
    return type == 4;
  }
  // A minidump of Breakpad, Crashpad or Windows programs.
  if (h.starts_with("MDMP")) return true;
  // A crash report as the system's crash handler writes it.
  if (h.starts_with("ProblemType: Crash")) return true;
  // A JVM's fatal error file (hs_err_pid<pid>.log), a comment block first.
  const Sv start = h.substr(0, 512);
  return start.starts_with("#") &&
         start.find("# A fatal error has been detected by the Java Runtime Environment") != Sv::npos;
}

Reads judge(std::string_view head) {
  if (isProgramRecord(head)) return Reads::diagnostics;
  if (head.empty() || looksBinary(head)) return Reads::other;
  std::vector<Sv> lines;
  Sv rest = head;
  while (!rest.empty() && lines.size() < kLines) {
    const size_t nl = rest.find('\n');
    if (nl == Sv::npos) {
      // The last line is whole only when the head is not cut short.
      if (head.size() < kHeadBytes || lines.empty()) lines.push_back(rest);
      break;
    }
    Sv l = rest.substr(0, nl);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    rest = rest.substr(nl + 1);
  }
  if (isMail(lines)) return Reads::conversation;
  size_t counted = 0, proved = 0, unproved = 0, weak = 0, writing = 0;
  struct Speaker {
    Sv name;
    bool timed;
    bool programName;
    bool namesThings;
    bool person() const { return !programName && !namesThings; }
  };
  std::vector<Speaker> speakers;
  for (Sv l : lines) {
    if (l.empty()) continue;
    // Indented lines carry on the line before (a stack trace, a wrapped
    // message), but for elements of a document laid out in XML.
    if (l.front() == ' ' || l.front() == '\t') {
      const Sv inner = trimLeft(l);
      if (inner.starts_with("<")) {
        l = inner;
      } else {
        if (!inner.starts_with("at ") && !inner.starts_with("File \"")) continue;
        ++counted;
        ++proved;
        continue;
      }
    }
    Facts f;
    const std::string text = withoutMarkup(l);
    switch (judgeLine(text.empty() ? l : Sv(text), f)) {
      case Line::talk:
        return Reads::conversation;
      case Line::weakTalk:
        ++weak;
        break;
      case Line::record:
        ++proved;
        break;
      case Line::unproved:
        ++unproved;
        break;
      case Line::writing:
        ++writing;
        break;
      case Line::speaker:
        speakers.push_back({f.speaker, f.timed, f.programName, f.namesThings});
        break;
      case Line::plain:
        break;
    }
    ++counted;
  }
  if (counted == 0) return Reads::other;
  // "name: text": people when they take turns or a clock stands before
  // their names; a program when its name is shaped as a program's
  // ("QStandardPaths: ..."), what it says names things as a program's message
  // does, or one name alone stands before every line with no clock ("gpg: ...").
  std::vector<Sv> names;
  size_t turns = 0, people = 0;
  Sv last;
  for (const Speaker& sp : speakers) {
    if (!sp.person()) continue;
    ++people;
    if (!last.empty() && sp.name != last) ++turns;
    last = sp.name;
    if (std::find(names.begin(), names.end(), sp.name) == names.end()) names.push_back(sp.name);
  }
  const bool takingTurns = turns >= 2 || names.size() >= 3;
  for (const Speaker& sp : speakers) {
    if (!sp.person()) {
      ++(sp.programName ? proved : unproved);
    } else if (takingTurns || sp.timed || names.size() > 1 || people < 2) {
      ++weak;
    } else {
      ++unproved;
    }
  }
  // Talk with no level: a conversation when it is much of the file.
  if (weak >= 2 && weak * 4 >= counted) return Reads::conversation;
  if (weak >= 1 && counted <= 3) return Reads::conversation;
  // A journal, dated line by line or not, is its writer's.
  if (writing * 2 >= counted) return Reads::writing;
  auto most = [&](size_t n) { return n * 2 >= counted + 1 || n == counted; };
  if (most(proved)) return Reads::diagnostics;
  return most(proved + unproved) ? Reads::unproved : Reads::other;
}

std::optional<std::string> head(int dirFd, const std::string& name) {
  const int fd =
      ::openat(dirFd < 0 ? AT_FDCWD : dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string buf(kHeadBytes, '\0');
    size_t got = 0;
    while (got < buf.size()) {
      const ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    buf.resize(got);
    out = std::move(buf);
  }
  ::close(fd);
  return out;
}

std::optional<Reads> read(int dirFd, const std::string& name) {
  auto h = head(dirFd, name);
  if (!h) return std::nullopt;
  // A rotated log compressed with gzip is read by what its head unpacks to.
  if (auto text = Archive::gzipHead(*h, kHeadBytes)) return judge(*text);
  return judge(*h);
}

bool endsInNoLogWord(std::string_view stem) {
  // Words that end in "log" and name no log: what people write and keep.
  constexpr std::array kNotLogWords{"changelog", "backlog", "catalog", "blog",   "vlog",    "dialog",
                                    "travelog",  "analog",  "prolog",  "epilog", "monolog", "weblog"};
  return std::any_of(kNotLogWords.begin(), kNotLogWords.end(),
                     [&](Sv w) { return stem.size() >= w.size() && same(stem.substr(stem.size() - w.size()), w); });
}

bool isDiagnosticName(std::string_view name, std::string_view program) {
  std::string n(stem(name));
  for (char& c : n) c = low(c);
  std::string prog;
  for (char c : program)
    if (alpha(c) || digit(c)) prog += low(c);
  if (!prog.empty()) {
    // "MyApp.log", "my-app.log" where the program writes its name in one piece.
    std::string joined;
    for (char c : n)
      if (alpha(c) || digit(c)) joined += c;
    if (joined == prog) return true;
  }
  bool any = false;
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find_first_of("-_. ", start);
    if (end == std::string::npos) end = n.size();
    const Sv word = Sv(n).substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // Dates, times, counters and process ids say nothing.
    const size_t digits = static_cast<size_t>(std::count_if(word.begin(), word.end(), [](char c) { return digit(c); }));
    if (digits == word.size() || (digits >= 4 && digits + 2 >= word.size()) ||
        (word.starts_with("pid") && digits + 3 == word.size()))
      continue;
    // "godot2024": a name with a date glued to it.
    Sv named = word;
    if (digits >= 4 && digits < word.size()) {
      while (!named.empty() && digit(named.back())) named.remove_suffix(1);
      if (named.size() + digits != word.size()) named = word;
    }
    if (amongLower(kDiagnosticWords, named) || (!prog.empty() && named == prog) || isLogWord(named)) {
      any = true;
      continue;
    }
    return false;
  }
  return any;
}

}  // namespace LogContent
