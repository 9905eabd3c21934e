/*
 * Reads journal entries and finds out whether a user may see the system's journal at all. read()
 * goes through libsystemd, while parseExport() builds the same Entry values from text in the
 * journal's export format; neither needs the other. systemAccess() does not open the journal: it
 * judges each system journal file by its mode and ACL, and its short form only supplies the
 * calling process's own ids.
 */
#include "Platform/System/Journal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "Platform/System/KernelStats.h"
#include "Platform/System/Users.h"

namespace Journal {
namespace {

constexpr int kOpenFlags = SD_JOURNAL_LOCAL_ONLY;

// Takes microseconds and gives seconds: "1500000" becomes 1.5. The whole text must be digits, and
// on failure `out` is left alone.
bool realtime(std::string_view text, double* out) {
  uint64_t usec = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), usec);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  *out = static_cast<double>(usec) / 1e6;
  return true;
}

// The entries of a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One entry of a POSIX access ACL as the kernel stores it (little-endian).
struct AclEntry {
  uint16_t tag = 0;
  uint16_t perm = 0;
  uint32_t id = 0;
};
constexpr uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint16_t kRead = 0x04;

std::vector<AclEntry> accessAcl(const std::string& path) {
  // Room for the 4-byte header and 64 entries. A longer attribute makes getxattr fail, and the
  // result is then empty, as for a file without an ACL.
  unsigned char buf[4 + 8 * 64];
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  std::vector<AclEntry> out;
  // Version 2, then entries of 8 bytes; anything else is no ACL we can read.
  if (n < 4 || (n - 4) % 8 != 0 || buf[0] != 2 || buf[1] != 0 || buf[2] != 0 || buf[3] != 0) return out;
  // The bytes 08 00 04 00 e8 03 00 00 give tag 0x08 (a named group), permission 4 (read) and id
  // 0x3e8 = 1000.
  for (ssize_t at = 4; at < n; at += 8) {
    const unsigned char* e = buf + at;
    out.push_back({static_cast<uint16_t>(e[0] | e[1] << 8), static_cast<uint16_t>(e[2] | e[3] << 8),
                   static_cast<uint32_t>(e[4] | e[5] << 8 | e[6] << 16 | static_cast<uint32_t>(e[7]) << 24)});
  }
  return out;
}

// Who may read one file: whether `uid` with `groups` may, and the groups that may.
bool judge(const std::string& path, uid_t uid, const std::vector<gid_t>& groups, std::vector<gid_t>& readers) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::vector<AclEntry> acl = accessAcl(path);
  // All bits set, so that without a mask entry the `&` below changes nothing.
  uint16_t mask = 7;
  for (const AclEntry& e : acl)
    if (e.tag == kMask) mask = e.perm;
  // Without an ACL the mode's group bits are the owning group's; with one they are its mask.
  const bool groupObjReads = acl.empty() ? (st.st_mode & S_IRGRP) != 0 : [&] {
    for (const AclEntry& e : acl)
      if (e.tag == kGroupObj) return (e.perm & mask & kRead) != 0;
    return false;
  }();
  // The readers are collected before any return below, because they are wanted whoever `uid` is.
  // The same group may be added for many files; systemAccess() removes the repeats.
  if (groupObjReads) readers.push_back(st.st_gid);
  for (const AclEntry& e : acl)
    if (e.tag == kGroup && (e.perm & mask & kRead)) readers.push_back(e.id);

  if (uid == 0) return true;
  // The order is that of the kernel's ACL check: owner, named user, groups, others. The first
  // class that fits decides alone, so an owner without the read bit is refused even where others
  // may read.
  if (uid == st.st_uid) return (st.st_mode & S_IRUSR) != 0;
  for (const AclEntry& e : acl)
    if (e.tag == kUser && e.id == uid) return (e.perm & mask & kRead) != 0;
  auto member = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
  // One matching group that grants reading is enough. A member of some matching group whom none
  // grants it is refused and does not fall through to the others' bits: with mode 0604 a member of
  // the owning group cannot read.
  bool inGroupClass = member(st.st_gid);
  bool groupReads = inGroupClass && groupObjReads;
  for (const AclEntry& e : acl) {
    if (e.tag != kGroup || !member(e.id)) continue;
    inGroupClass = true;
    groupReads = groupReads || (e.perm & mask & kRead);
  }
  if (inGroupClass) return groupReads;
  for (const AclEntry& e : acl)
    if (e.tag == kOther) return (e.perm & kRead) != 0;
  return (st.st_mode & S_IROTH) != 0;
}

}  // namespace

SystemAccess systemAccess(const std::string& root, uid_t uid, const std::vector<gid_t>& groups) {
  SystemAccess out;
  bool anyFile = false, anyReadable = false;
  std::vector<gid_t> readers;
  for (const char* base : {"/var/log/journal", "/run/log/journal"}) {
    const std::string folder = KernelStats::under(root, base);
    for (const std::string& machine : names(folder)) {
      const std::string dir = folder + "/" + machine;
      for (const std::string& name : names(dir)) {
        const bool journal = name.ends_with(".journal") || name.ends_with(".journal~");
        // The prefix also takes in archived files, whose names go on after "system"; users' own
        // journals are left out. The "~" ending marks files that journald set aside after an
        // unclean stop.
        if (name.rfind("system", 0) != 0 || !journal) continue;
        anyFile = true;
        if (judge(dir + "/" + name, uid, groups, readers)) anyReadable = true;
      }
    }
  }
  // No system journal at all is not a lack of permission, so it counts as readable. Otherwise one
  // readable file is enough.
  out.readable = !anyFile || anyReadable;
  for (gid_t g : readers) {
    // A group without a name is given by its number.
    std::string name = Users::groupName(g).value_or(std::to_string(g));
    if (std::find(out.groups.begin(), out.groups.end(), name) == out.groups.end()) out.groups.push_back(name);
  }
  return out;
}

SystemAccess systemAccess(const std::string& root) {
  // The first call only asks for the count. The second may return fewer or -1, hence the resize to
  // what was really filled in.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(0, n)));
  // POSIX leaves open whether getgroups() includes the effective group, so it is added; a repeat
  // does no harm.
  groups.push_back(::getegid());
  return systemAccess(root, ::geteuid(), groups);
}

std::vector<Entry> read(const std::vector<std::string>& matches, double since, const std::vector<std::string>& keep,
                        const std::string& directory) {
  std::vector<Entry> out;
  sd_journal* j = nullptr;
  int r = directory.empty() ? sd_journal_open(&j, kOpenFlags) : sd_journal_open_directory(&j, directory.c_str(), 0);
  if (r < 0) return out;
  bool ok = true;
  for (size_t i = 0; ok && i < matches.size(); ++i) {
    // Without this, matches on different fields would all have to hold. The disjunction between
    // them makes any single match enough.
    if (i > 0) ok = sd_journal_add_disjunction(j) >= 0;
    ok = ok && sd_journal_add_match(j, matches[i].data(), matches[i].size()) >= 0;
  }
  // Without a seek, reading starts at the oldest entry.
  if (ok && since > 0) ok = sd_journal_seek_realtime_usec(j, static_cast<uint64_t>(since * 1e6)) >= 0;
  while (ok && sd_journal_next(j) > 0) {
    Entry e;
    uint64_t usec = 0;
    if (sd_journal_get_realtime_usec(j, &usec) < 0) continue;
    e.date = static_cast<double>(usec) / 1e6;
    // A seek lands near, not exactly at, the time asked for.
    if (e.date < since) continue;
    for (const auto& name : keep) {
      const void* data = nullptr;
      size_t length = 0;
      // The data is "NAME=value": for MESSAGE, "MESSAGE=hi" has length 10 and the value starts at
      // 7 + 1 = 8. The length test keeps that start within the data.
      if (sd_journal_get_data(j, name.c_str(), &data, &length) < 0 || length <= name.size()) continue;
      std::string_view field(static_cast<const char*>(data), length);
      std::string_view value = field.substr(name.size() + 1);
      if (std::memchr(value.data(), '\0', value.size())) continue;  // binary
      // Copied because the library's pointer is valid only until the next read from the journal.
      e.fields.emplace(name, std::string(value));
    }
    out.push_back(std::move(e));
  }
  sd_journal_close(j);
  return out;
}

// A blank line ends an entry, and finish() closes the last one when the text does not end with
// one. An entry without a valid timestamp is dropped.
std::vector<Entry> parseExport(std::string_view text) {
  std::vector<Entry> out;
  Entry current;
  bool timed = false;
  auto finish = [&] {
    if (timed) out.push_back(std::move(current));
    current = Entry{};
    timed = false;
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (line.empty()) {
      finish();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      // A binary field: its length, then its data and a line feed.
      uint64_t length = 0;
      // The length is 8 bytes, lowest first, so it is built from the last byte down. A first byte
      // of 5 and seven zeros give 5, and 8 + 5 + 1 = 14 bytes are skipped.
      if (i + 8 <= text.size())
        for (int b = 7; b >= 0; --b)
          length = (length << 8) | static_cast<unsigned char>(text[i + static_cast<size_t>(b)]);
      // Compares with what remains and does not add `length` to the position, since a huge length
      // would wrap around. The first test also ensures that the subtraction cannot go below zero.
      if (i + 8 > text.size() || length > text.size() - i - 8) {
        timed = false;  // the entry is cut off: drop it
        break;
      }
      i += 8 + length + 1;
      continue;
    }
    std::string name(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    if (name == "__REALTIME_TIMESTAMP") timed = realtime(value, &current.date);
    // A field that occurs twice keeps its last value.
    current.fields[name] = std::string(value);
  }
  finish();
  return out;
}

}  // namespace Journal
