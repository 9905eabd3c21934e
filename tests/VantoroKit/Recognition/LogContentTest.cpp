#include "VantoroKit/Recognition/LogContent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Formats/Archive.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Recognition/StoredGzip.h"

namespace {

using LogContent::Reads;

// Heads as programs and people write them, and what each reads as.
TEST(LogContent, HeadsReadAsDiagnosticsOrTalk) {
  const std::vector<std::pair<std::string, Reads>> cases = {
      // A program's own record.
      {"2024-11-12 10:00:01.123 INFO  [main] Starting\n2024-11-12 10:00:02.456 WARN  [net] Slow\n", Reads::diagnostics},
      {"[10:00:01] [Server thread/INFO]: Starting server\n[10:00:02] [Server thread/WARN]: Slow\n", Reads::diagnostics},
      {"0 verbose cli /usr/bin/node /usr/bin/npm\n1 info using npm@10.2.0\n", Reads::diagnostics},
      {"{\"level\":\"info\",\"time\":\"2024-11-12T10:00:01Z\",\"msg\":\"up\"}\n", Reads::diagnostics},
      {"(II) Loading /usr/lib/xorg/modules/libint10.so\n(EE) Failed to load module\n", Reads::diagnostics},
      {"Traceback (most recent call last):\n  File \"x.py\", line 3, in <module>\nValueError: bad\n",
       Reads::diagnostics},
      {"I1112 10:00:00.123456 12345 main.cc:42] Started\n", Reads::diagnostics},
      {"Nov 12 10:00:01 host app[123]: started\nNov 12 10:00:02 host app[123]: stopped\n", Reads::diagnostics},
      {"E/AndroidRuntime(1234): FATAL EXCEPTION: main\n", Reads::diagnostics},

      {"[E] could not open the device\n[W] falling back\n", Reads::diagnostics},
      {"level=warn ts=2024-11-12 msg=slow\n", Reads::diagnostics},
      // A component or thread named after the time, not a speaker; a counter glued to a bracketed time.
      {"2024-11-12 10:00:01: Synchronizer: Sync target: 9\n2024-11-12 10:00:02: Synchronizer: Completed: 3\n",
       Reads::diagnostics},
      {"2024-11-12 10:00:01: ACTION[Main]: loaded media file 5\n2024-11-12 10:00:02: ERROR[Server]: no map\n",
       Reads::diagnostics},
      {"[2024.11.12-10.00.01:123][  0]LogInit: Display: Engine tick\n[2024.11.12-10.00.02:456][  1]LogInit: ok\n",
       Reads::diagnostics},

      // A record's milliseconds after a comma, or a level as the second of comma-separated values, are no speaker.
      {"2024-11-12 10:00:01,123 (I) client.connection: Resolved example.org\n"
       "2024-11-12 10:00:02,456 (W) client.connection: Retrying\n",
       Reads::diagnostics},
      {"2024-11-12 10:00:01,INFO,started\n2024-11-12 10:00:02,WARN,slow answer\n", Reads::diagnostics},

      // What only looks like a record: a clock with seconds, or seconds since the epoch, and words.
      {"1731405601 connected\n1731405602 disconnected\n", Reads::unproved},
      {"[2024-11-12 10:00:01] Writing configuration file plugin.conf\n[2024-11-12 10:00:02] Loaded 12 scripts\n",
       Reads::unproved},
      {"12 Nov 2024 10:00:01 +0000: Importing image/png. Location: /home/me/cat.png. Size: 1234 bytes\n"
       "12 Nov 2024 10:00:05 +0000: Closing. Location: /home/me/cat.kra.\n",
       Reads::unproved},  // the day before the month, a zone as an offset
      {"[10:00:01.870] ------- Init Kumo 2.0 -------\n[10:00:01.871] CPU: AMD Ryzen 7 5800X3D\n", Reads::unproved},
      {"2024-11-12 10:00:01 session started\n2024-11-12 10:05:09 session ended\n", Reads::unproved},
      {"{\"time\":\"2024-11-12T10:00:01Z\",\"msg\":\"sync done\"}\n", Reads::unproved},  // structured, no level
      {"Nov 12 10:00:01 host=smtp.example.org tls=on user=me smtpstatus=250\n"
       "Nov 12 10:05:01 host=smtp.example.org tls=on user=me smtpstatus=250\n",
       Reads::unproved},  // the month's name and the day before the time, as syslog writes them
      // A program's output: its name, or a library's, before every line.
      {"gpg: keybox '/home/me/.gnupg/pubring.kbx' created\ngpg: /home/me/.gnupg/trustdb.gpg: trustdb created\n",
       Reads::unproved},
      {"gpg: Signature made Tue 12 Nov 2024\ngpg: Good signature\ngpg: WARNING: not certified\n", Reads::unproved},
      {"Xlib: extension \"RANDR\" missing on display \":0\".\n", Reads::unproved},
      {"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-me'\n"
       "QSocketNotifier: Can only be used with threads started with QThread\n",
       Reads::diagnostics},
      {"wlan0: authenticate with 00:11:22:33:44:55\nwlan0: associated\n", Reads::diagnostics},
      {"MESA-LOADER: failed to open iris: /usr/lib/dri/iris_dri.so\n", Reads::diagnostics},
      {"2024-11-12 10:00:01.123456|INFO    |ClientUI      |   |Using configuration location\n", Reads::diagnostics},
      {"[2024-11-12 10:00:01] [Render thread/WARN]: Slow frame\n", Reads::diagnostics},
      // Known record formats of programs, whatever their lines.
      {"#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n#  SIGSEGV (0xb) at pc=0x1, "
       "pid=4242\n",
       Reads::diagnostics},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x04\0\x3e\0",
                   20),
       Reads::diagnostics},  // a core dump
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
                   20),
       Reads::other},  // a program
      {std::string("MDMP\x93\xa7\0\0", 8), Reads::diagnostics},
      {"ProblemType: Crash\nArchitecture: amd64\n", Reads::diagnostics},
      // People talking, and mail.
      {"[12:00] <ann> hello there\n[12:01] <bob> hi ann\n", Reads::conversation},
      {"--- Log opened Tue Nov 12 10:00:00 2024\n10:01 < @ann> hi\n", Reads::conversation},
      {"2024-11-12 10:00:01\tann\thello\n2024-11-12 10:00:05\t-->\tbob (~b@host) has joined #x\n", Reads::conversation},
      {"12:00 ann: are you there?\n12:01 bob: yes\n12:02 ann: good\n", Reads::conversation},
      {"12:00 ann: bob: are you there?\n12:01 bob: ann: yes, at the door\n", Reads::conversation},  // addressed
      {"2024-11-12 10:00:01 @ann:example.org: are you coming\n2024-11-12 10:00:05 @bob:example.org: yes, at 8\n",
       Reads::conversation},  // accounts as speakers, with their devices
      {"[10:00:01] ann@example.org/laptop: hi there\n[10:00:05] me@example.org/desk: hello\n", Reads::conversation},
      {"2024-11-12T10:00:01Z <@ann:example.org> are you coming\n2024-11-12T10:00:05Z <@bob:example.org> yes\n",
       Reads::conversation},
      {"[2024-11-12 10:00] ann#1234: hey everyone\n[2024-11-12 10:01] bob#9876: hi ann\n", Reads::conversation},
      {"10:00 -ann- hello in a notice\n10:01 -bob- ok\n", Reads::conversation},
      {"<html><body>\n<font size=\"2\">(10:00:01 AM)</font> <b>ann:</b> hello<br/>\n"
       "<font size=\"2\">(10:00:05 AM)</font> <b>bob:</b> hi<br/>\n",
       Reads::conversation},
      {"{\"time\":\"2024-11-12T10:00:01Z\",\"from\":\"ann\",\"text\":\"see you at 8\"}\n", Reads::conversation},
      {"[12:00] * ann waves at everyone\n", Reads::conversation},
      {"[Tue Nov 12 2024] [10:00:01 AM] <ann>\tlunch at 12?\n[Tue Nov 12 2024] [10:00:05 AM] <bob>\tsure\n",
       Reads::conversation},  // a day named before its date, the nick before a tab
      // Chat kept as XML messages with a sender, with the document's header first or not.
      {"<?xml version='1.0' encoding='UTF-8'?>\n<chat>\n<message time='20241112T10:00:01' name='bob'>hi "
       "alice</message>\n"
       "<message time='20241112T10:00:09' name='alice'>hi bob</message>\n",
       Reads::conversation},
      {"<message time='20241112T10:00:01' name='bob'>hi alice</message>\n"
       "<message time='20241112T10:00:09' name='alice'>hi bob</message>\n",
       Reads::conversation},
      {"<msg from=\"ann@example.org\" stamp=\"2024-11-12T10:00:01Z\" dir=\"in\">the ferry?</msg>\n",
       Reads::conversation},
      {"<kopete-history version=\"0.9\">\n <msg nick=\"ann\" in=\"1\" time=\"12 10:00:01\">see you</msg>\n",
       Reads::conversation},  // laid out with indents
      {"<msg><time>2024-11-12 10:00:01</time><name>ann</name><text>ready?</text></msg>\n", Reads::conversation},
      {"ann: are you coming?\nbob: in a minute\nann: ok\n", Reads::conversation},  // turns, no clock
      {"DarkKnight: gg\nSkyLark: again?\nDarkKnight: sure\n", Reads::conversation},
      {"2024-11-12 10:00:01,ann,ok see you at 3\n2024-11-12 10:00:05,bob,fine\n", Reads::conversation},  // as CSV
      {"10:00 -!- ann [~a@host] has joined #debian\n", Reads::conversation},
      {"2024-11-12 10:00:01 INFO started\n[12:00] <ann> hi there\n", Reads::conversation},  // any talk wins
      {"Return-Path: <ann@example.org>\nReceived: from mx\nFrom: Ann <ann@example.org>\nSubject: Lunch\n\nHi\n",
       Reads::conversation},
      {"From ann@example.org Tue Nov 12 10:00:00 2024\nSubject: Lunch\n", Reads::conversation},
      // A person's writing, dated line by line or not.
      {"Dear diary, today I went out.\nIt was nice.\n", Reads::writing},
      {"2024-11-12 08:00  Coffee with Ann; she is moving to Porto in the spring.\n"
       "2024-11-13 09:00  Long walk by the river, thought about the job offer again.\n",
       Reads::writing},
      {"2024-11-12 07:10 run 5.2 km 27:31 felt good, calves tight\n2024-11-13 07:05 run 6.0 km 31:02 windy, slow\n",
       Reads::writing},
      {"2024-11-12 Ran 5k.\n2024-11-13 Rest.\n2024-11-14 Ran 8k, slow.\n", Reads::writing},  // dated by day alone
      // Notes timed to the minute, as people time them: a training log, medication, a diary, a timesheet.
      {"2024-11-12 06:30 run 6.0 km 51:10 avg HR 141 - legs heavy, felt ok\n"
       "2024-11-14 06:35 run 8.2 km 44:02 avg HR 150 - windy\n",
       Reads::writing},
      {"12/11/2024 08:15 Took 1 tablet\n12/11/2024 20:10 Took 1 tablet\n13/11/2024 08:05 Took 2 tablets\n",
       Reads::writing},
      {"2024-11-12 10:30 Meeting with Ana\n2024-11-13 15:00 Dentist\n", Reads::writing},
      {"2024-11-12 09:40: arrived\n2024-11-12 12:00 lunch**\n2024-11-12 17:05: left\n", Reads::writing},
      {"2024-11-12 08:00 \u4eca\u5929\u548c\u5b89\u5a1c\u4e00\u8d77\u559d\u5496\u5561\uff0c\u5979\u6625\u5929\u8981"
       "\u642c\u5230\u6ce2\u5c14\u56fe\u3002\n",
       Reads::writing},  // a script written without blanks
      // None of these.
      {"", Reads::other},
      {std::string("\x1f\x8b\x08\0\0\0", 6), Reads::other},
      {std::string("SQLite format 3\0", 16), Reads::other},
  };
  for (const auto& [head, want] : cases) EXPECT_EQ(LogContent::judge(head), want) << head;
}

TEST(LogContent, DiagnosticNames) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      // name, program, diagnostic
      {"debug.log", "", true},
      {"latest.log", "", true},
      {"error-2024-01-05.log", "", true},
      {"session-20240105T1000.log.2.gz", "", true},
      {"stderr.txt", "", true},
      {"log-1.gz", "", true},
      {"install_log.txt", "", true},
      {"crash_2024-01-01_10-00-00.txt", "", true},
      {"Tessera.log", "tessera", true},
      {"tessera-pid1234.log", "tessera", true},
      {"my-app.log", "MyApp", true},
      {"emulog.txt", "", true},                         // a word naming a log
      {"godot2024-11-11T10.00.00.log", "godot", true},  // a date glued to the program's name
      {"my_changelog.txt", "", false},
      {"workouts.log", "", false},
      {"2024_11_12.log", "", false},  // a dated conversation
      {"ann.log", "", false},
      {"#debian.log", "", false},
      {"general.log", "", false},
      {"ann_at_example.org.log", "talkterm", false},
  };
  for (const auto& [name, program, want] : cases) EXPECT_EQ(LogContent::isDiagnosticName(name, program), want) << name;
}

// Only the head of a regular file is read; a fifo or a link is not opened for it, and nothing blocks.
TEST(LogContent, ReadsOnlyAFewKiBOfRegularFiles) {
  testenv::TempDir dir;
  const std::string big = dir / "big.log";
  std::string text;
  while (text.size() < 100000) text += "2024-11-12 10:00:01 INFO [main] line\n";
  testenv::writeFile(big, text);
  const auto head = LogContent::head(-1, big);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), LogContent::kHeadBytes);
  EXPECT_EQ(LogContent::read(-1, big), Reads::diagnostics);

  const std::string fifo = dir / "pipe.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(LogContent::head(-1, fifo));  // no writer: a blocking open would hang here

  std::filesystem::create_symlink(big, dir / "link.log");
  EXPECT_FALSE(LogContent::read(-1, dir / "link.log"));
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LogContent::read(fd, "big.log"), Reads::diagnostics);
  EXPECT_FALSE(LogContent::read(fd, "link.log"));
  ::close(fd);
}

// A rotated log compressed with gzip reads as what its head unpacks to, at
// most a head's worth however much it would unpack to; a head that is no
// stream, or cut before any text, reads as neither.
TEST(LogContent, CompressedLogsReadByWhatTheyUnpackTo) {
  testenv::TempDir dir;
  std::string diagnostics, talk;
  while (diagnostics.size() < 100000) diagnostics += "2024-11-10 10:00:01 INFO [main] saved chunk\n";
  while (talk.size() < 2000) talk += "[10:00] <ann> see you at the lake\n";
  const std::string zeros = storedgzip::gzip(std::string(1 << 20, '\0'));
  const std::vector<std::pair<std::string, std::optional<Reads>>> cases = {
      {storedgzip::gzip(diagnostics), Reads::diagnostics},  // cut by the head's read, mid-stream
      {storedgzip::gzip(talk), Reads::conversation},
      {std::string("\x1f\x8b\x08", 3), Reads::other},
      {zeros.substr(0, 64), Reads::other},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "2024-11-10-" + std::to_string(i) + ".log.gz";
    testenv::writeFile(dir / name, cases[i].first);
    EXPECT_EQ(LogContent::read(-1, dir / name), cases[i].second) << name;
  }
  const auto unpacked = Archive::gzipHead(zeros, LogContent::kHeadBytes);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->size(), LogContent::kHeadBytes);
  EXPECT_FALSE(Archive::gzipHead("2024-11-10 INFO plain text", LogContent::kHeadBytes));
}

}  // namespace
