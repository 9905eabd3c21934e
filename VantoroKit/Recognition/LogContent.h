// What a log holds, read from its own first lines: a program's diagnostics
// or people talking. A file named like a log is as often a chat program's
// conversation or a person's notes as a program's own record, so System Junk
// ticks a log only when its head proves a program wrote it, lists one that
// only looks like a record for the user to judge, and never one that reads
// as talk or notes.
//
// Proved diagnostics: most lines carry a level ("INFO", "warn", "[E]",
// "E/Tag", "(EE)", "<error>", "0 verbose", "level=info"), a source or thread
// tag ("[main]", "[pool-1-thread-2]", "net.c:123", "app[123]:", a component
// named before a key, "Sync: target: 9"), a program's or library's name as
// its output's prefix ("QStandardPaths:", "wlan0:", "MESA-LOADER:"), a stack
// trace, or a structured record with a level (a JSON line with "level"); or
// the head is a known record format of a program (a core dump by its ELF
// header, a minidump, a crash report, a JVM's fatal error file).
// Unproved: lines that only look like a record, a clock with seconds (or
// seconds since the epoch) and words, or one plain word repeated as every
// line's prefix ("gpg: ..."), or a prefix before what names things (paths,
// quotes, identifiers).
// Talk: "<nick> text", "nick: text" with a clock, or alternating between
// speakers with none (the speaker may be an account, "ann@example.org/laptop:
// text"), "time,nick,text" as comma-separated values, "* nick waves", joins,
// parts, quits and nick changes, XML or HTML messages with a sender ("<msg
// from='ann'>hi</msg>"), and mail headers ("From ", "Received:",
// "Message-ID:", "Subject:"). Any talk makes it a conversation, whatever
// else the file holds. Writing: most lines are sentences of plain words,
// with a time before them or not (a journal, a training diary), words after
// a date with no time of day ("2024-11-12 Ran 5k."), or words after a clock
// of hours and minutes alone, as people note a time ("12/11/2024 08:15 Took
// 1 tablet", "2024-11-12 09:40: arrived"), which a name such as "session.log"
// does not make junk.
//
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace LogContent {

enum class Reads {
  diagnostics,   // a program's own record, proved
  unproved,      // looks like a program's record, nothing proves it: listed, never ticked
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

// Whether `head` is a known record format of a program, whatever the
// file's name: a core dump (an ELF file of the core type), a minidump, a
// crash report, a JVM's fatal error file. judge() reads these as diagnostics.
bool isProgramRecord(std::string_view head);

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
