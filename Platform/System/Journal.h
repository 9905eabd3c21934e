// Entries of the systemd journal, and of journal entries exported as text.
//
// Stand-in for reading the power-management log: the journal keeps the
// sleep and wake entries of systemd-sleep and the kernel. Which entries a
// user can read depends on the machine (the system journal often needs the
// "adm" or "systemd-journal" group); entries that cannot be read are simply
// not there, so a reading without permission is an empty one: systemAccess()
// tells that case apart. Stateless; callable from any thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Journal {

struct Entry {
  double date = 0;                            // seconds since 1970 (__REALTIME_TIMESTAMP)
  std::map<std::string, std::string> fields;  // text fields only; binary ones are left out
  std::string field(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
};

// The entries since `since` (seconds since 1970) that match any one of
// `matches` ("FIELD=value"), oldest first, each with only the fields named
// in `keep`. `directory` empty reads the machine's journals, else the journal
// files in that folder. Empty when there is no journal or none can be read.
std::vector<Entry> read(const std::vector<std::string>& matches, double since, const std::vector<std::string>& keep,
                        const std::string& directory = "");

// Entries in the journal's export format (`journalctl -o export`): fields as
// "NAME=value" lines, entries separated by an empty line; a binary field
// (name, line feed, 64-bit little-endian length, data, line feed) is
// skipped. An entry without a "__REALTIME_TIMESTAMP" is dropped; a cut-off
// binary field drops its entry and ends the reading.
std::vector<Entry> parseExport(std::string_view text);

// Whether an account may read the system journal, and who may.
struct SystemAccess {
  // False only when the machine keeps system journal files and the account
  // can read none of them (a machine without any says nothing).
  bool readable = true;
  // The groups that may read them: the files' group, then those their POSIX
  // ACL grants reading ("systemd-journal", "adm", "wheel" on most systems),
  // by name (a group without one by its number), each once.
  std::vector<std::string> groups;
};

// The system journal files ("system*.journal") of root/var/log/journal/*
// and root/run/log/journal/*, judged for `uid` with `groups` by their owner,
// mode and access ACL as the kernel would (root reads everything).
SystemAccess systemAccess(const std::string& root, uid_t uid, const std::vector<gid_t>& groups);
// The same for the calling process's own account.
SystemAccess systemAccess(const std::string& root = "/");

}  // namespace Journal
