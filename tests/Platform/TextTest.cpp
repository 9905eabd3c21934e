// URL texts, blank trimming, the locale's region and name order, the system's version text,
// the case and characters of names, random ids.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Platform/Network/Url.h"
#include "Platform/System/OsRelease.h"
#include "Platform/Text/Locale.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "Platform/Text/Uuid.h"
#include "tests/TestEnv.h"

namespace {

TEST(Url, ParsesAndScheme) {
  struct Case {
    const char* text;
    bool parses;
    const char* scheme;  // nullptr: none
  } cases[] = {
      {"https://example.com/feed.xml", true, "https"},
      {"HTTPS://example.com/", true, "HTTPS"},
      {"http://[::1]:8080/a?b=c#d", true, "http"},
      {"file:///etc/passwd", true, "file"},
      {"relative/path.zip", true, nullptr},
      {"/absolute/path", true, nullptr},
      {"https://example.com/a%20b", true, "https"},
      {"", false, nullptr},
      {"https://example.com/a b", false, nullptr},
      {"https://example.com/%zz", false, nullptr},
      {"https://example.com/%4", false, nullptr},
      {"https://exa<mple.com/", false, nullptr},
      {"https://example.com/#a#b", false, nullptr},
      {"https://ex]ample.com/", false, nullptr},
      {"https://example.com/caf\xc3\xa9", false, nullptr},
      {"1https://x", true, nullptr},  // a scheme begins with a letter: a relative path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Url::parses(c.text), c.parses) << c.text;
    auto s = Url::scheme(c.text);
    EXPECT_EQ(s.has_value(), c.scheme != nullptr) << c.text;
    if (s && c.scheme) {
      EXPECT_EQ(*s, c.scheme) << c.text;
    }
  }
}

TEST(Url, QueryEscapedLeavesOnlyUnreserved) {
  EXPECT_EQ(Url::queryEscaped("com.example.App-1_~"), "com.example.App-1_~");
  EXPECT_EQ(Url::queryEscaped("a b&c=d+e/\xc3\xa9"), "a%20b%26c%3Dd%2Be%2F%C3%A9");
}

TEST(Url, LastPathComponentIsDecoded) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://h/a/Editor%202.1.ZIP?x=1#y", "Editor 2.1.ZIP"},
      {"https://h:8443/dl/", "dl"},
      {"https://h/a%2Fb.zip", "a/b.zip"},
      {"https://h", std::nullopt},
      {"https://h/", std::nullopt},
      {"https://h/%zz.zip", std::nullopt},
      {"https://h/x%2", std::nullopt},
      {"relative/name.dmg", "name.dmg"},
      {"https://h/a b", std::nullopt},  // no URL
  };
  for (const auto& [text, last] : cases) EXPECT_EQ(Url::lastPathComponent(text), last) << text;
  EXPECT_EQ(Url::percentDecoded("%41%62c"), "Abc");
}

TEST(Utf8, TrimmedByClass) {
  using B = Utf8::Blank;
  struct Case {
    std::string in;
    B which;
    std::string out;
  } cases[] = {
      {" \thttps://x \t", B::spaces, "https://x"},
      {"\nhttps://x\n", B::spaces, "\nhttps://x\n"},
      {"\n \r\n 2000 \t\n", B::spacesAndNewlines, "2000"},
      {"\xc2\xa0"
       "1.0\xe2\x80\xa8",
       B::spacesAndNewlines, "1.0"},                  // no-break space, line separator
      {"\xe3\x80\x80x\xe3\x80\x80", B::spaces, "x"},  // ideographic space
      {"   ", B::spaces, ""},
      {"\xff 1 \xff", B::spaces, "\xff 1 \xff"},
      {"", B::spacesAndNewlines, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8::trimmed(c.in, c.which), c.out) << c.in;
}

TEST(Utf8, StartsWithNumber) {
  EXPECT_TRUE(Utf8::startsWithNumber("14.5"));
  EXPECT_TRUE(Utf8::startsWithNumber("\xd9\xa1\xd9\xa2"));  // Arabic-Indic digits
  EXPECT_TRUE(Utf8::startsWithNumber("\xe2\x85\xab"));      // Roman numeral twelve
  EXPECT_FALSE(Utf8::startsWithNumber("Version"));
  EXPECT_FALSE(Utf8::startsWithNumber("(Build"));
  EXPECT_FALSE(Utf8::startsWithNumber(""));
  EXPECT_FALSE(Utf8::startsWithNumber("\xff"));
}

class EnvGuard {
 public:
  EnvGuard() {
    for (const char* k : kVars) {
      const char* v = std::getenv(k);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(k);
    }
  }
  ~EnvGuard() {
    for (size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i])
        setenv(kVars[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kVars[i]);
    }
  }

 private:
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LC_COLLATE", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(Locale, RegionFromTheEnvironment) {
  EnvGuard guard;
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* region;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "DE"},   {"fr_CA.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", "CA"},
      {"", "de_AT", "en_GB.UTF-8", "AT"},        {nullptr, nullptr, nullptr, ""},
      {"C", nullptr, "de_DE.UTF-8", ""},         {"POSIX", nullptr, nullptr, ""},
      {"C.UTF-8", nullptr, nullptr, ""},         {nullptr, nullptr, "sr_rs@latin", "RS"},
      {nullptr, nullptr, "es_419.UTF-8", "419"}, {nullptr, nullptr, "en", ""},
      {nullptr, nullptr, "en_../x", ""},
  };
  for (const Case& c : cases) {
    auto set = [](const char* k, const char* v) { v ? setenv(k, v, 1) : unsetenv(k); };
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(Locale::region(), c.region) << (c.lang ? c.lang : "-");
  }
}

TEST(Locale, NamesIgnoreCaseButNotAccents) {
  EnvGuard guard;
  setenv("LANG", "en_US.UTF-8", 1);
  Locale::NameCollator order;
  EXPECT_TRUE(order.less("Alpha", "beta"));
  EXPECT_TRUE(order.less("alpha", "Beta"));
  EXPECT_FALSE(order.less("Alpha", "alpha"));
  EXPECT_FALSE(order.less("alpha", "Alpha"));
  EXPECT_TRUE(order.less("resume", "r\xc3\xa9sum\xc3\xa9"));
  EXPECT_TRUE(
      order.less("\xc3\x89"
                 "clair",
                 "Zebra"));  // accented capitals sort with their letter
  EXPECT_TRUE(
      order.less("\xc3\x89"
                 "clair",
                 "Eggs"));
  // Bad bytes neither crash nor compare equal to good text.
  EXPECT_TRUE(order.less("a", "\xff") || order.less("\xff", "a"));
}

TEST(OsRelease, PrettyName) {
  testenv::TempDir dir;
  struct Case {
    const char* file;
    const char* pretty;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"NAME=Nothing\n", "Linux"},
      {"PRETTY_NAME=\"\"\n", "Linux"},
  };
  for (const Case& c : cases) {
    testenv::writeFile(dir / "os-release", c.file);
    EXPECT_EQ(OsRelease::prettyName(dir / "os-release"), c.pretty) << c.file;
  }
  EXPECT_EQ(OsRelease::prettyName(dir / "missing"), "Linux");
}

TEST(Text, LowerCasingIsFullAndComposed) {
  const std::pair<std::string, std::string> cases[] = {
      {"ORG.Example.Notes.PLIST", "org.example.notes.plist"},
      {"Notes Pro", "notes pro"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},   // ÉTÉ -> été
      {"E\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // decomposed É composes
      {"\xC4\xB0", "i\xCC\x87"},                    // İ -> i + combining dot, as full lower-casing does
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},                                   // ß stays
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},  // repaired for the comparison
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Text::lowercased(in), out) << in;
}

TEST(Text, CharactersAreUserPerceived) {
  const std::pair<std::string, size_t> cases[] = {{"Pad", 3},
                                                  {"Note", 4},
                                                  {"e\xCC\x81"
                                                   "ab",
                                                   3},
                                                  {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},
                                                  {"", 0}};
  for (const auto& [s, n] : cases) EXPECT_EQ(Text::characterCount(s), n) << s;
  EXPECT_TRUE(Text::startsCharacter("abc"));
  EXPECT_TRUE(Text::startsCharacter(""));
  EXPECT_FALSE(Text::startsCharacter("\xCC\x81x"));  // a combining acute joins the character before
}

TEST(Text, ContainmentIgnoresCase) {
  EXPECT_TRUE(Text::containsIgnoringCase("Notes Pro", "pro"));
  EXPECT_TRUE(Text::containsIgnoringCase("PROJECTOR", "pro"));
  EXPECT_TRUE(
      Text::containsIgnoringCase("Stra\xC3\x9F"
                                 "e",
                                 "STRASSE"));  // full case folding
  EXPECT_FALSE(Text::containsIgnoringCase("Notes", "pro"));
  EXPECT_TRUE(Text::containsIgnoringCase("anything", ""));
}

TEST(Text, CharacterPropertiesTitleCaseAndComposition) {
  // Characters keep their combining marks, and nothing comes of bytes that are not UTF-8.
  std::vector<std::string> parts;
  for (const Text::Character& c : Text::characters("e\xCC\x81.a")) parts.emplace_back(c.text);
  EXPECT_EQ(parts, (std::vector<std::string>{"e\xCC\x81", ".", "a"}));
  EXPECT_EQ(Text::characters("e\xCC\x81")[0].first, U'e');
  EXPECT_TRUE(Text::characters("ab\xFF").empty());
  EXPECT_TRUE(Text::characters("").empty());

  const struct {
    char32_t c;
    bool alphabetic, numeric, letter;
  } properties[] = {
      {U'a', true, false, true},       {U'\u4E2D', true, false, true},   // a CJK ideograph
      {U'7', false, true, false},      {U'\u0663', false, true, false},  // Arabic-Indic three
      {U'\u00BD', false, true, false},                                   // one half
      {U'\u2167', true, true, false},                                    // Roman numeral eight: Nl
      {U'-', false, false, false},     {U'~', false, false, false},
  };
  for (const auto& p : properties) {
    EXPECT_EQ(Text::isAlphabetic(p.c), p.alphabetic) << uint32_t(p.c);
    EXPECT_EQ(Text::isNumeric(p.c), p.numeric) << uint32_t(p.c);
    EXPECT_EQ(Text::isLetter(p.c), p.letter) << uint32_t(p.c);
  }

  EXPECT_EQ(Text::capitalized("superEditor"), "Supereditor");
  EXPECT_EQ(Text::capitalized("notes"), "Notes");
  EXPECT_EQ(Text::capitalized("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // été -> Été
  EXPECT_EQ(Text::composed("E\xCC\x81"), "\xC3\x89");
}

TEST(Text, LastLineOfAToolsOutput) {
  const struct {
    std::string output, skipping, line;
  } cases[] = {
      {"Working\nerror: no space left\n\n", "", "error: no space left"},
      {"a\n  b  \n", "", "b"},
      {"a\r\nb \r\n\r\n", "", "b"},  // carriage returns end a line too
      {"\n\n \t \n", "", ""},
      {"", "", ""},
      {"one line", "", "one line"},
      {"Error: x\n==> Summary\n", "==>", "Error: x"},
      {"==> Done", "==>", ""},
      {"bad \xff byte\n", "", "bad \xef\xbf\xbd byte"},  // made valid UTF-8
      {"caf\xc3\xa9\u00a0\n", "", "caf\xc3\xa9"},        // a no-break space is a space
  };
  for (const auto& c : cases) EXPECT_EQ(Text::lastLine(c.output, c.skipping), c.line) << c.output;
}

TEST(Text, CutEndsBetweenCharacters) {
  const struct {
    std::string text;
    size_t most;
    std::string cut;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"caf\xc3\xa9", 4, "caf"},  // not inside a two-byte character
      {"e\xcc\x81x", 2, ""},      // not between a letter and its accent
      {"e\xcc\x81x", 3, "e\xcc\x81"},
      {"\xef\xbf\xbd\xef\xbf\xbd", 5, "\xef\xbf\xbd"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::cut(c.text, c.most), c.cut) << c.text << " " << c.most;
}

TEST(Uuid, RandomIdsAreVersionFourAndNeverRepeatAcrossAFork) {
  std::set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    const Uuid u = Uuid::random();
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] >> 6, 2);
    EXPECT_EQ(Uuid::parse(u.string()), u);
    EXPECT_TRUE(seen.insert(u).second);
  }
  // The child's next id must not be the parent's next one.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Uuid u = Uuid::random();
    _exit(write(fds[1], u.bytes.data(), u.bytes.size()) == ssize_t(u.bytes.size()) ? 0 : 1);
  }
  close(fds[1]);
  Uuid theirs;
  const ssize_t got = read(fds[0], theirs.bytes.data(), theirs.bytes.size());
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, ssize_t(theirs.bytes.size()));
  EXPECT_NE(Uuid::random(), theirs);
}

}  // namespace
