// What a log holds, read from its own first lines: a program's diagnostics
// or people talking. A file named like a log is as often a chat program's
// conversation as a program's own record, so System Junk takes a log only
// when its head reads as diagnostics (or its name is a diagnostic one), and
// never one that reads as talk.
//
// Diagnostics: most lines carry a timestamp ("2024-11-12 10:00:01",
// "[12:34:56]", "Nov 12 10:00:01", "12 Nov 2024 10:00:01 +0000", seconds
// since the epoch), a level ("INFO", "warn", "[E]", "E/Tag", "(EE)",
// "<error>", "0 verbose"), or a source or thread tag ("[main]",
// "[pool-1-thread-2]", "net.c:123", a JSON line with "level" or "time"). Talk: "<nick> text", "nick: text" with
// no level (the speaker may be an account, "ann@example.org/laptop: text"),
// "time,nick,text" as comma-separated values, "* nick waves", joins, parts,
// quits and nick changes, and mail headers ("From ", "Received:",
// "Message-ID:", "Subject:"). Any talk makes it a conversation, whatever
// else the file holds. Writing: most lines are sentences of plain words,
// with a time before them or not (a journal, a training diary), or words
// after a date with no time of day ("2024-11-12 Ran 5k."), which a name
// such as "session.log" does not make junk.
//
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace LogContent {

enum class Reads {
  diagnostics,   // a program's own record
  conversation,  // people talking, or mail
  writing,       // a person's own text: prose, dated line by line or not
  other,         // none of these: binary, compressed, empty
};

// How much of a file's head is read: a few KiB.
inline constexpr size_t kHeadBytes = 4096;

// What the text `head` (a file's first bytes, cut anywhere) reads as.
Reads judge(std::string_view head);

// The head of the file `name` in the open folder `dirFd` (-1: `name` is a
// path), opened without following a link and without blocking, read only
// when it is a regular file: at most kHeadBytes bytes. Nothing when it
// cannot be opened or is no regular file.
std::optional<std::string> head(int dirFd, const std::string& name);

// judge(head(...)), of what the head unpacks to when it is gzip's (a
// rotated log); nothing when the file cannot be read.
std::optional<Reads> read(int dirFd, const std::string& name);

// Whether a log's file name is a diagnostic one: its stem, without
// extensions, rotation numbers, dates and a process id, is the program's
// own (`program`, case aside, when not empty) or a word programs name their
// record by ("debug", "error", "crash", "trace", "stderr", "stdout",
// "console", "latest", "session", "install", "update", "log", ...),
// alone or with "-" or "_" beside another such word or a date; a word
// ending in "log" ("emulog") counts, and a date glued to a word is dropped.
bool isDiagnosticName(std::string_view name, std::string_view program = {});

// Whether `stem` ends in a word that ends in "log" but names no log
// ("changelog", "backlog", "catalog"): what people write and keep.
bool endsInNoLogWord(std::string_view stem);

}  // namespace LogContent
