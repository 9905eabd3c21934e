/*
 * Finds out which packages are installed, were removed or lie inside a downloaded file. The
 * readers of dpkg and apt data resolve their path through Places::systemPath, load a bounded text
 * and scan it line by line. debPackage instead peels layers, from the ar member through
 * decompressed and controlFile to field, while rpmPackage walks the binary header with readAt and
 * be32; only installedRpms starts a program. isPackageName is the common gate for names taken from
 * apt's logs, from .deb files and from callers asking for a file list. Nothing is kept between
 * calls, so they may come in any order.
 */
#include "Platform/Apps/SystemPackages.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"
#include "Platform/Services/Subprocess.h"

namespace SystemPackages {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStatusMax = size_t{256} << 20;     // dpkg's status of a large system is tens of MiB
constexpr size_t kLogMax = size_t{64} << 20;         // one history log, decompressed
constexpr size_t kControlTarMax = size_t{16} << 20;  // a control archive, as stored and as it comes out
constexpr size_t kControlMax = size_t{1} << 20;      // the control file itself
constexpr uint64_t kXzMemory = uint64_t{64} << 20;   // "xz -9" needs 65 MiB to compress, far less to decode

// Lets each early return below release the libarchive handle; archive_read_free also closes an
// archive that is still open.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A regular file of at most `max` bytes (Files::readRegular: nothing else is
// opened, nothing waits); nothing when it is larger, missing or something else.
std::optional<std::string> readFile(const std::string& path, size_t max, Files::Links links = Files::Links::follow) {
  // One byte more than the limit is asked for, so that a file of exactly `max` bytes passes while
  // a longer one shows itself by its size and is refused, not silently cut.
  Files::ReadResult r = Files::readRegular(path, max + 1, links);
  if (r.error != 0 || r.data.size() > max) return std::nullopt;
  return std::move(r.data);
}

// The current entry's data as it comes out, or nothing once more than `max`
// bytes came out (whatever the entry declares) or it is unreadable: a
// decompressor is never run past the limit.
std::optional<std::string> entryData(archive* a, archive_entry* e, size_t max) {
  // Only a shortcut for entries that admit to being too large. A declared size may be absent or
  // false, so the count in the loop below is what enforces the limit.
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(max)) return std::nullopt;
  std::string out;
  std::array<char, 65536> buf;
  while (true) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf.data(), static_cast<size_t>(n));
    // Checked after each block, so `out` passes `max` by at most one buffer (64 KiB) before the
    // entry is given up.
    if (out.size() > max) return std::nullopt;
  }
}

// A gzip-compressed regular file, decompressed up to `max` bytes; a plain
// file as it is. Never a link.
std::optional<std::string> readMaybeGzip(const std::string& path, size_t max) {
  if (!path.ends_with(".gz")) return readFile(path, max, Files::Links::refuse);
  struct stat st {};
  Fd fd(Files::openRegular(path, st, Files::Links::refuse));
  if (!fd) return std::nullopt;
  ArchivePtr a(archive_read_new());  // freed before the descriptor is closed
  archive_read_support_filter_gzip(a.get());
  // The raw format presents the decompressed stream as a single entry without a name, so one
  // header call must come before the data can be read.
  archive_read_support_format_raw(a.get());
  if (archive_read_open_fd(a.get(), fd.get(), 65536) != ARCHIVE_OK) return std::nullopt;
  archive_entry* e = nullptr;
  if (archive_read_next_header(a.get(), &e) != ARCHIVE_OK) return std::nullopt;
  return entryData(a.get(), e, max);
}

// Decodes with liblzma directly. The limit is checked after each 64 KiB of output, and only a
// stream that reached its proper end counts: a truncated or damaged one gives nothing, even if
// some bytes came out.
std::optional<std::string> unxz(const std::string& in, size_t max) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, kXzMemory, LZMA_CONCATENATED) != LZMA_OK) return std::nullopt;
  std::string out;
  std::array<uint8_t, 65536> buf;
  s.next_in = reinterpret_cast<const uint8_t*>(in.data());
  s.avail_in = in.size();
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK) {
    s.next_out = buf.data();
    s.avail_out = buf.size();
    // The whole input is already in memory, hence LZMA_FINISH from the first call; with
    // LZMA_CONCATENATED the decoder needs it to report the end of the stream. Truncated input ends
    // the loop too, as liblzma returns LZMA_BUF_ERROR once it can make no more progress.
    r = lzma_code(&s, LZMA_FINISH);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - s.avail_out);
    // Any code but LZMA_OK leaves the loop. This one also overrides an LZMA_STREAM_END that came
    // with the same block, so too large an output is never returned.
    if (out.size() > max) r = LZMA_BUF_ERROR;
  }
  // Reached on success and failure alike, since the loop has no return of its own; the decoder's
  // memory is released here.
  lzma_end(&s);
  if (r != LZMA_STREAM_END) return std::nullopt;
  return out;
}

// A control archive member as it comes out of the compression its name
// says (gzip, xz, zstd, or none), or nothing once more than `max` bytes
// came out: a small member may expand to gigabytes.
std::optional<std::string> decompressed(const std::string& member, const std::string& bytes, size_t max) {
  if (member.ends_with(".xz")) return unxz(bytes, max);
  const bool gzip = member.ends_with(".gz"), zstd = member.ends_with(".zst");
  // Any other suffix is taken as an uncompressed tar. If it is not one, the tar reader in
  // controlFile finds no entry and the result is still nothing.
  if (!gzip && !zstd) {
    if (bytes.size() > max) return std::nullopt;
    return bytes;
  }
  ArchivePtr a(archive_read_new());
  archive_read_support_format_raw(a.get());
  if (gzip) archive_read_support_filter_gzip(a.get());
  if (zstd) archive_read_support_filter_zstd(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return std::nullopt;
  archive_entry* e = nullptr;
  if (archive_read_next_header(a.get(), &e) != ARCHIVE_OK) return std::nullopt;
  return entryData(a.get(), e, max);
}

// The "control" file of a control archive (a tar, plain or compressed). The
// tar is decompressed whole (within kControlTarMax) before it is read, so
// that skipping the entries before "control" costs nothing more.
std::optional<std::string> controlFile(const std::string& member, const std::string& bytes) {
  auto tar = decompressed(member, bytes, kControlTarMax);
  if (!tar) return std::nullopt;
  ArchivePtr a(archive_read_new());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), tar->data(), tar->size()) != ARCHIVE_OK) return std::nullopt;
  archive_entry* e = nullptr;
  while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(e);
    if (!name) continue;
    const std::string_view n(name);
    // Tar members may be stored with or without the leading "./", so both spellings count. A file
    // of the same name in a subfolder does not match.
    if (n == "./control" || n == "control") return entryData(a.get(), e, kControlMax);
  }
  return std::nullopt;
}

// The value of a field in the first stanza of a control-style text.
std::optional<std::string> field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A blank line ends the stanza, so a key that appears only in a later one is not found, and a
    // text starting with a blank line has no fields.
    if (line.empty() || line == "\r") break;
    // The colon is part of the match: "Package" does not pick up "Package-Type: deb". Case
    // matters, and the first matching line wins.
    if (!line.starts_with(key + ":")) continue;
    std::string v = line.substr(key.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    // A field that is present but empty gives an empty string, not std::nullopt; callers that need
    // a real name must check for it.
    return v;
  }
  return std::nullopt;
}

// Reads a big-endian number whatever the machine's byte order: 00 00 03 E8 gives 3 * 256 + 232 =
// 1000. Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
// by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Fills all `n` bytes or fails. pread may return fewer bytes than asked, so it is repeated from
// where it stopped; end of file before `n` bytes is a failure. The descriptor's own position is
// not moved.
bool readAt(int fd, uint64_t at, void* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, static_cast<char*>(into) + done, n - done, static_cast<off_t>(at + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The names after "Remove:" or "Purge:" of one history line: "a:amd64 (1.0), b (2.0)".
void removedNames(std::string_view list, std::set<std::string>& out) {
  int depth = 0;
  std::string word;
  // Drops the architecture: "a:amd64" has its colon at 1 and becomes "a". Without a colon find
  // gives npos and substr keeps the whole word. The empty word after a trailing comma fails
  // isPackageName.
  auto flush = [&] {
    const size_t colon = word.find(':');
    std::string name = word.substr(0, colon);
    if (isPackageName(name)) out.insert(std::move(name));
    word.clear();
  };
  for (const char c : list) {
    if (c == '(') ++depth;
    // Held at zero so that a stray ")" cannot make the depth negative and let the text of the next
    // parentheses through.
    if (c == ')') depth = std::max(0, depth - 1);
    // Skips everything in parentheses, commas included: "(1.0, automatic)" must not split into a
    // further name.
    if (depth > 0 || c == ')' || c == '(') continue;
    if (c == ',') {
      flush();
    } else if (c != ' ' && c != '\r') {
      word += c;
    }
  }
  // The last name has no comma after it.
  flush();
}

}  // namespace

// The two tests work together: the first wants a letter or digit in front, the second rules out
// upper case everywhere, so "Git", "g" and "-git" all fail while "g++" passes. Neither "/" nor ":"
// gets through, which fileList relies on when it builds a path from the name. The characters are
// taken as unsigned because the cctype functions are undefined for negative values.
bool isPackageName(const std::string& name) {
  if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.';
  });
}

std::vector<DpkgRecord> dpkgRecords(const Places::Roots& r) {
  std::vector<DpkgRecord> out;
  auto text = readFile(Places::systemPath(r, "/var/lib/dpkg/status"), kStatusMax);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  DpkgRecord rec;
  auto flush = [&] {
    // A stanza without a package or a state is dropped; so is the empty record that a second blank
    // line in a row produces.
    if (!rec.package.empty() && !rec.state.empty()) out.push_back(std::move(rec));
    rec = {};
  };
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") {
      flush();
    } else if (line.starts_with("Package:")) {
      // The line was just seen to start with the key, so field always has a value here.
      rec.package = *field(line, "Package");
    } else if (line.starts_with("Status:")) {
      const std::string status = *field(line, "Status");
      // "install ok installed" gives "installed". With no space rfind returns npos, and npos + 1
      // wraps to 0, which keeps the whole text.
      rec.state = status.substr(status.rfind(' ') + 1);
    }
  }
  // The last stanza may end with the file and not with a blank line.
  flush();
  return out;
}

// A package installed for two architectures has two records but appears once in the set.
std::set<std::string> installedDebs(const Places::Roots& r) {
  std::set<std::string> out;
  for (DpkgRecord& rec : dpkgRecords(r))
    if (rec.state == "installed") out.insert(std::move(rec.package));
  return out;
}

std::map<std::string, std::string> owners(const std::vector<std::string>& paths, const Places::Roots& r,
                                          const std::vector<std::string>& only) {
  std::map<std::string, std::string> out;
  if (paths.empty()) return out;
  // Views into the caller's strings, which outlive this call's use of them. Lines are compared
  // byte for byte, so a path with a trailing slash or one reached through a link finds no owner.
  std::set<std::string_view> wanted(paths.begin(), paths.end());
  std::error_code ec;
  // "<package>.list" or "<package>:<architecture>.list", by file name.
  std::vector<std::pair<std::string, std::string>> lists;
  for (fs::directory_iterator it(Places::systemPath(r, "/var/lib/dpkg/info"), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".list")) continue;
    // The smaller position ends the name: "libc6:amd64.list" has its colon at 5, before the suffix
    // at 11, and gives "libc6"; "bash.list" has no colon and is cut at 4.
    std::string package = name.substr(0, std::min(name.find(':'), name.size() - 5));
    if (only.empty() || std::find(only.begin(), only.end(), package) != only.end())
      lists.emplace_back(name, std::move(package));
  }
  // In name order, so that a path two packages list (a diversion) is owned by one of them the same way each time.
  std::sort(lists.begin(), lists.end());
  for (const auto& [name, package] : lists) {
    auto text = readFile(Places::systemPath(r, "/var/lib/dpkg/info/" + name), kLogMax);
    if (!text) continue;
    std::string_view rest(*text);
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      // emplace leaves an existing entry alone, so the first list in the sorted order keeps the
      // path.
      if (auto hit = wanted.find(line); hit != wanted.end()) out.emplace(std::string(*hit), package);
    }
  }
  return out;
}

namespace {

// The text of a package's file list (any architecture's); std::nullopt without one.
std::optional<std::string> fileList(const std::string& package, const Places::Roots& r) {
  // Must come before the path is built: it keeps separators and ".." out, so the name cannot lead
  // outside the info folder.
  if (!isPackageName(package)) return std::nullopt;
  const std::string info = Places::systemPath(r, "/var/lib/dpkg/info");
  std::string list = info + "/" + package + ".list";
  std::error_code ec;
  if (!fs::is_regular_file(list, ec)) {
    // A package of another architecture than dpkg's own: "<package>:<arch>.list".
    list.clear();
    for (fs::directory_iterator it(info, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(package + ":") && name.ends_with(".list")) {
        list = it->path().string();
        break;
      }
    }
    if (list.empty()) return std::nullopt;
  }
  return readFile(list, kLogMax);
}

}  // namespace

std::vector<std::string> debPrograms(const std::string& package, const Places::Roots& r) {
  std::vector<std::string> out;
  auto text = fileList(package, r);
  if (!text) return out;
  static constexpr std::array kProgramFolders{"/usr/bin/", "/bin/", "/usr/games/", "/usr/local/bin/", "/usr/sbin/"};
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    for (std::string_view folder : kProgramFolders) {
      // Takes files directly in the folder: "/usr/bin/git" gives "git", while "/usr/bin" itself
      // and anything in a subfolder are passed over. No listed folder is a prefix of another, so a
      // line is added at most once.
      if (line.starts_with(folder) && line.size() > folder.size() && line.find('/', folder.size()) == std::string::npos)
        out.push_back(line.substr(folder.size()));
    }
  }
  return out;
}

std::vector<std::string> debEntries(const std::string& package, const Places::Roots& r) {
  std::vector<std::string> out;
  auto text = fileList(package, r);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t slash = line.rfind('/');
    // The slash and ".desktop" make 9 characters, so a file named just ".desktop" is skipped for
    // having no identifier.
    if (slash == std::string::npos || !line.ends_with(".desktop") || line.size() - slash <= 9) continue;
    const std::string folder = line.substr(0, slash);
    if (!folder.ends_with("/applications")) continue;
    // For "/usr/share/applications/vim.desktop" the size is 35 and the slash is at 23, so 35 - 23
    // - 9 = 3 characters remain: "vim".
    out.push_back(line.substr(slash + 1, line.size() - slash - 9));
  }
  return out;
}

// Gathers every removal the remaining logs mention. Install lines are not consulted, so a package
// removed and later installed again is still in the set; installedDebs tells the present state.
std::set<std::string> aptRemoved(const Places::Roots& r) {
  std::set<std::string> out;
  const std::string logs = Places::systemPath(r, "/var/log/apt");
  std::error_code ec;
  for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code sec;
    // symlink_status looks at the entry itself, so a link named like a log is skipped here
    // already.
    if (!name.starts_with("history.log") || !fs::is_regular_file(it->symlink_status(sec))) continue;
    auto text = readMaybeGzip(it->path().string(), kLogMax);
    if (!text) continue;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      for (std::string_view key : {"Remove: ", "Purge: "})
        if (line.starts_with(key)) removedNames(std::string_view(line).substr(key.size()), out);
    }
  }
  return out;
}

std::optional<std::string> debPackage(const std::string& path) {
  struct stat st {};
  Fd fd(Files::openRegular(path, st, Files::Links::refuse));
  if (!fd) return std::nullopt;
  ArchivePtr a(archive_read_new());  // freed before the descriptor is closed
  archive_read_support_format_ar(a.get());
  if (archive_read_open_fd(a.get(), fd.get(), 65536) != ARCHIVE_OK) return std::nullopt;
  archive_entry* e = nullptr;
  // The first member says the format: "debian-binary" holding "2.x".
  if (archive_read_next_header(a.get(), &e) != ARCHIVE_OK) return std::nullopt;
  const char* first = archive_entry_pathname(e);
  auto version = entryData(a.get(), e, 64);
  if (!first || std::string_view(first) != "debian-binary" || !version || !version->starts_with("2."))
    return std::nullopt;
  while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(e);
    if (!name || !std::string_view(name).starts_with("control.tar")) continue;
    // Copied because the name belongs to libarchive's entry; its suffix later chooses the
    // decompressor.
    const std::string member = name;
    auto bytes = entryData(a.get(), e, kControlTarMax);
    // The first control member decides: if it cannot be read, no later one is tried.
    if (!bytes) return std::nullopt;
    auto control = controlFile(member, *bytes);
    if (!control) return std::nullopt;
    auto package = field(*control, "Package");
    if (!package || !isPackageName(*package)) return std::nullopt;
    return package;
  }
  return std::nullopt;
}

// Reads just the parts it needs by position: the 96-byte lead, each header's 16-byte intro, then
// the main header's index entries until the name's. An index entry is 16 bytes, with tag, type and
// offset as its first three big-endian numbers; the offset counts from the start of that header's
// data.
std::optional<std::string> rpmPackage(const std::string& path) {
  struct stat st {};
  Fd fd(Files::openRegular(path, st, Files::Links::refuse));
  if (!fd) return std::nullopt;
  unsigned char lead[96];
  if (!readAt(fd.get(), 0, lead, sizeof lead) || be32(lead) != 0xedabeedbu) return std::nullopt;
  constexpr uint32_t kMaxIndex = 100'000;
  constexpr uint32_t kMaxData = 256u << 20;
  // The signature header, then the main header at the next multiple of 8.
  uint64_t at = sizeof lead;
  for (int header = 0; header < 2; ++header) {
    unsigned char intro[16];
    if (!readAt(fd.get(), at, intro, sizeof intro) || be32(intro) != 0x8eade801u) return std::nullopt;
    const uint32_t count = be32(intro + 8);
    const uint32_t dataSize = be32(intro + 12);
    // Checked before the sizes are used, which bounds both the index loop and the distance to the
    // main header.
    if (count > kMaxIndex || dataSize > kMaxData) return std::nullopt;
    const uint64_t index = at + sizeof intro;
    const uint64_t data = index + uint64_t{count} * 16;
    if (header == 0) {
      at = data + dataSize;
      // Rounds up to a multiple of 8. A signature header at 96 with 7 entries and 100 data bytes
      // ends at 96 + 16 + 112 + 100 = 324, so the main header is looked for at 328.
      at = (at + 7) / 8 * 8;
      continue;
    }
    for (uint32_t i = 0; i < count; ++i) {
      unsigned char entry[16];
      if (!readAt(fd.get(), index + uint64_t{i} * 16, entry, sizeof entry)) return std::nullopt;
      constexpr uint32_t kNameTag = 1000, kStringType = 6;
      if (be32(entry) != kNameTag) continue;
      const uint32_t offset = be32(entry + 8);
      // Rejecting an offset at or past the end of the data also keeps the subtraction below from
      // wrapping around.
      if (be32(entry + 4) != kStringType || offset >= dataSize) return std::nullopt;
      std::array<char, 256> name{};
      const size_t n = std::min<size_t>(name.size(), dataSize - offset);
      if (!readAt(fd.get(), data + offset, name.data(), n)) return std::nullopt;
      const auto end = std::find(name.begin(), name.begin() + n, '\0');
      // The terminator must lie within the bytes read, so a name of 256 characters or more, or one
      // running to the end of the data, is refused, not cut.
      if (end == name.begin() + n) return std::nullopt;
      std::string out(name.begin(), end);
      if (out.empty() || out.find_first_of("/ \t\n") != std::string::npos) return std::nullopt;
      return out;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// std::nullopt means that rpm could not be asked, an empty set that it listed nothing; callers
// should keep the two apart.
std::optional<std::set<std::string>> installedRpms() {
  auto rpm = Subprocess::find("rpm");
  if (!rpm) return std::nullopt;
  // The doubled backslash hands rpm the two characters "\n", which its query format turns into a
  // line break after each name.
  auto res = Subprocess::run(*rpm, {"-qa", "--qf", "%{NAME}\\n"}, std::chrono::seconds(30));
  if (!res.started || res.exitCode != 0) return std::nullopt;
  std::set<std::string> out;
  std::istringstream in(res.output);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.insert(line);
  return out;
}

std::optional<std::string> flatpakrefName(const std::string& path) {
  auto text = readFile(path, 1 << 20, Files::Links::refuse);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  bool inRef = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Each group line sets this anew, so a "Name=" in another group is ignored. The match is
      // exact, which is why the "\r" is removed first.
      inRef = line == "[Flatpak Ref]";
    } else if (inRef && line.starts_with("Name=")) {
      std::string name = line.substr(5);
      if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace SystemPackages
