// The one reader of desktop entries and command lines: the key file on the
// texts where readers part ways (CRLF, escapes, an indented header, localized
// keys, lists), the Exec quoting rules and field codes, and the program a
// command runs behind env, a shell and flatpak.
#include "Platform/Formats/DesktopEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/TestEnv.h"

namespace {

using DesktopEntry::Command;
using std::nullopt;
using Kind = DesktopEntry::Command::Kind;

TEST(DesktopEntry, KeyFileWhereReadersPartWays) {
  struct Case {
    const char* why;
    std::string text;
    std::optional<std::string> name, exec;
  };
  const std::vector<Case> cases = {
      {"CRLF line ends", "[Desktop Entry]\r\nName=Tray\r\nExec=tray --min\r\n", "Tray", "tray --min"},
      {"the \\s escape and its kin", "[Desktop Entry]\nName=Tray\\sApp\\t1\\\\2\nExec=a\\nb\n", "Tray App\t1\\2",
       "a\nb"},
      {"an indented group header", "  [Desktop Entry]\n  Name=Indented\n", "Indented", nullopt},
      {"blanks around = and comments", "# c\n\n[Desktop Entry]\n# Name=No\nName = Spaced \nExec=\ta b\n", "Spaced",
       "a b"},
      {"the first of a repeated key", "[Desktop Entry]\nName=First\nName=Second\n", "First", nullopt},
      {"a group named twice goes on", "[Desktop Entry]\nName=A\n[Other]\nExec=no\n[Desktop Entry]\nExec=yes\n", "A",
       "yes"},
      {"keys before any group", "Name=Orphan\n[Desktop Entry]\nExec=x\n", nullopt, "x"},
      {"another group only", "[Desktop Action new]\nName=New\nExec=x --new\n", nullopt, nullopt},
      {"an unknown escape stays for Exec's quoting", "[Desktop Entry]\nExec=sh -c \"a \\\"b\\\"\"\n", nullopt,
       "sh -c \"a \\\"b\\\"\""},
      {"a header without its bracket ends the group", "[Desktop Entry]\nName=A\n[Broken\nExec=x\n", "A", nullopt},
  };
  for (const Case& c : cases) {
    const DesktopEntry::File f = DesktopEntry::parse(c.text);
    EXPECT_EQ(f.string("Name"), c.name) << c.why;
    EXPECT_EQ(f.string("Exec"), c.exec) << c.why;
  }
}

TEST(DesktopEntry, LocalizedListsAndBooleans) {
  const DesktopEntry::File f = DesktopEntry::parse(
      "[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_DE]=Dateien (DE)\nName[de@euro]=Dateien (euro)\n"
      "Name[de_DE@euro]=Dateien (DE, euro)\nName[sr@latin]=Datoteke\n"
      "Categories=GTK;Utility\\;Core;Files;\nKeywords=one\nHidden=true\nNoDisplay=True\n");
  const std::vector<std::pair<std::string, std::string>> locales = {
      {"de_DE.UTF-8@euro", "Dateien (DE, euro)"},
      {"de_DE.UTF-8", "Dateien (DE)"},
      {"de_AT@euro", "Dateien (euro)"},
      {"de_AT", "Dateien"},
      {"sr_RS@latin", "Datoteke"},
      {"fr_FR", "Files"},
      {"", "Files"},
  };
  for (const auto& [locale, name] : locales) EXPECT_EQ(f.localized("Name", locale), name) << locale;
  EXPECT_EQ(f.list("Categories"), (std::vector<std::string>{"GTK", "Utility;Core", "Files"}));
  EXPECT_EQ(f.list("Keywords"), std::vector<std::string>{"one"});
  EXPECT_EQ(f.list("Missing"), nullopt);
  EXPECT_EQ(f.boolean("Hidden"), true);
  EXPECT_EQ(f.boolean("NoDisplay"), nullopt);  // the freedesktop format spells it "true"
  EXPECT_EQ(f.boolean("Missing"), nullopt);

  testenv::ScopedEnv all("LC_ALL", "");
  testenv::ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
  EXPECT_EQ(DesktopEntry::messagesLocale(), "de_DE.UTF-8");
  testenv::ScopedEnv c("LC_ALL", "C.UTF-8");
  EXPECT_EQ(DesktopEntry::messagesLocale(), "");
}

TEST(DesktopEntry, ExecQuotingAndFieldCodes) {
  struct Case {
    std::string exec;  // as the key file's string value holds it
    std::optional<std::vector<std::string>> args;
  };
  const std::vector<Case> cases = {
      {"\"/opt/My App/run\" %U", std::vector<std::string>{"/opt/My App/run"}},
      {"app --name=\"a b\" 'c  d'", std::vector<std::string>{"app", "--name=a b", "c  d"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME \\`x\\` \\\\e \\n\"",
       std::vector<std::string>{"sh", "-c", "echo \"hi\" $HOME `x` \\e \\n"}},
      {"wine C:\\\\windows\\\\start.exe /Unix", std::vector<std::string>{"wine", "C:\\windows\\start.exe", "/Unix"}},
      {"prog %f %F %u %U %d %D %n %N %i %c %k %v %m", std::vector<std::string>{"prog"}},
      {"prog --file=%f 100%% %x", std::vector<std::string>{"prog", "--file=", "100%", "%x"}},
      {"  spaced\t\targs  ", std::vector<std::string>{"spaced", "args"}},
      {"\"\"", std::vector<std::string>{""}},
      {"prog \"unclosed", nullopt},
      {"prog 'unclosed", nullopt},
      {"", std::vector<std::string>{}},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntry::execArguments(c.exec), c.args) << c.exec;

  // Through the key file: "\\" is one backslash, which then quotes inside double quotes.
  const auto f = DesktopEntry::parse("[Desktop Entry]\nExec=\"/opt/A \\\\\"B\\\\\"/run\" x\nTryExec=/opt/A\\sB/run\n");
  EXPECT_EQ(DesktopEntry::execArguments(*f.string("Exec")), (std::vector<std::string>{"/opt/A \"B\"/run", "x"}));
  // "\s" is a blank, and an unquoted blank parts words.
  EXPECT_EQ(DesktopEntry::execArguments(*f.string("TryExec")), (std::vector<std::string>{"/opt/A", "B/run"}));
}

TEST(DesktopEntry, ProgramOfACommand) {
  struct Case {
    std::string exec;
    std::optional<Command> command;
  };
  const std::vector<Case> cases = {
      {"slack %U", Command{Kind::name, "slack"}},
      {"/usr/bin/slack --startup", Command{Kind::path, "/usr/bin/slack"}},
      {"\"/opt/My App/run\"", Command{Kind::path, "/opt/My App/run"}},
      {"./local/app", Command{Kind::relative, "./local/app"}},
      {"bin/app --x", Command{Kind::relative, "bin/app"}},
      // env: options, assignments, split strings.
      {"env GDK_BACKEND=x11 gone-program --tray", Command{Kind::name, "gone-program"}},
      {"env -u GTK_IM_MODULE /usr/bin/google-chrome-stable %U", Command{Kind::path, "/usr/bin/google-chrome-stable"}},
      {"/usr/bin/env --unset=A -i -0 -v -C /tmp --chdir /srv B=1 C= prog", Command{Kind::name, "prog"}},
      {"env -uA -iuB --ignore-signal --block-signal=INT -- prog", Command{Kind::name, "prog"}},
      {"env -S \"A=1 prog --x\"", Command{Kind::name, "prog"}},
      {"env --split-string='-u X /opt/p/bin/p' --y", Command{Kind::path, "/opt/p/bin/p"}},
      {"env A=1 env B=2 flatpak run org.x.App", Command{Kind::flatpak, "org.x.App"}},
      {"env", nullopt},
      {"env A=1 B=2", nullopt},
      {"env -u", nullopt},
      {"env --bogus prog", nullopt},
      {"env -z prog", nullopt},
      // Shells with -c: the script's first command past set-up; without -c, the script file.
      {"sh -c \"sleep 5 && exec notetool --min\"", Command{Kind::name, "notetool"}},
      {"bash -lc 'cd ~/app && ./run.sh'", Command{Kind::relative, "./run.sh"}},
      {"/bin/sh -c 'FOO=1 env BAR=2 /opt/x/bin/x; echo done'", Command{Kind::path, "/opt/x/bin/x"}},
      {"bash -o pipefail -c 'prog | tee log'", Command{Kind::name, "prog"}},
      {"dash -ec \"export A=1; sleep 2\nexec \\\"/opt/My App/run\\\"\"", Command{Kind::path, "/opt/My App/run"}},
      {"zsh --login -c 'sh -c \"exec inner\"'", Command{Kind::name, "inner"}},
      {"sh -c '$HOME/bin/x'", nullopt},
      {"sh -c '\"$APPDIR\"/run'", nullopt},
      {"sh -c 'if true; then x; fi'", nullopt},
      {"sh -c 'sleep 3'", nullopt},
      {"sh -c", nullopt},
      {"sh /opt/scripts/start.sh --now", Command{Kind::path, "/opt/scripts/start.sh"}},
      {"bash", nullopt},
      // flatpak run: the app id, options and a branch aside.
      {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=spotify --file-forwarding com.spotify.Client @@u "
       "%U @@",
       Command{Kind::flatpak, "com.spotify.Client"}},
      {"flatpak run --command sh --user org.gnome.Maps//beta", Command{Kind::flatpak, "org.gnome.Maps"}},
      // A valued option's value as its own word is no app id.
      {"flatpak run --branch stable org.x.App", Command{Kind::flatpak, "org.x.App"}},
      {"flatpak --verbose run -d org.x.Y/x86_64/stable", Command{Kind::flatpak, "org.x.Y"}},
      {"flatpak run", nullopt},
      {"flatpak run not-an-id", nullopt},
      {"flatpak update", Command{Kind::name, "flatpak"}},
      {"\"\"", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntry::execCommand(c.exec), c.command) << c.exec;
}

// Split strings ("env -S") nest up to a bound; past it the entry has no
// command, whatever its length (a line of them would otherwise cost the
// square of its length).
TEST(DesktopEntry, SplitStringsAreBounded) {
  auto nested = [](int splits) {
    std::string exec = "env";
    for (int i = 0; i < splits; ++i) exec += " -S";
    return exec + " prog";
  };
  EXPECT_EQ(DesktopEntry::execCommand(nested(1)), (Command{Kind::name, "prog"}));
  EXPECT_EQ(DesktopEntry::execCommand(nested(8)), (Command{Kind::name, "prog"}));
  EXPECT_EQ(DesktopEntry::execCommand(nested(9)), nullopt);
  EXPECT_EQ(DesktopEntry::execCommand(nested(20000)), nullopt);  // 60 KB
  EXPECT_EQ(DesktopEntry::execCommand("env -S 'A=1 env -S \"B=2 prog\"'"), (Command{Kind::name, "prog"}));
}

// Entries lie in the user's folders: only a regular file (a link to one
// included) is read, a FIFO in an entry's place never blocks, and a file far
// larger than any entry is not read whole.
TEST(DesktopEntry, ReadsRegularFilesWithoutBlocking) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "a.desktop", "[Desktop Entry]\nName=A\n");
  std::filesystem::create_symlink(dir / "a.desktop", dir / "link.desktop");
  ASSERT_EQ(::mkfifo((dir / "fifo.desktop").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.desktop");
  testenv::writeFile(dir / "huge.desktop", "[Desktop Entry]\nName=H\n" + std::string(DesktopEntry::kMaxBytes, '#'));
  EXPECT_EQ(DesktopEntry::read(dir / "a.desktop")->string("Name"), "A");
  EXPECT_EQ(DesktopEntry::read(dir / "link.desktop")->string("Name"), "A");
  EXPECT_EQ(DesktopEntry::read(dir / "fifo.desktop"), nullopt);
  EXPECT_EQ(DesktopEntry::read(dir / "folder.desktop"), nullopt);
  EXPECT_EQ(DesktopEntry::read(dir / "huge.desktop"), nullopt);
  EXPECT_EQ(DesktopEntry::read(dir / "missing.desktop"), nullopt);
}

}  // namespace
