// Unpacking a downloaded archive into a folder, in process.
//
// Stand-in for "ditto -x -k" (zip archives) and "tar -xf" (tar archives,
// plain or compressed with gzip, bzip2 or xz), built on libarchive so that
// no program is run and the archive, which nothing has vouched for yet, can
// write nowhere but below the destination:
// - an entry named by an absolute path or with a ".." component fails the
//   unpacking (libarchive's no-absolute-paths and no-dot-dot rules, checked
//   on the entry's own name before the destination is put in front of it),
//   and so does a hard link to such a name;
// - nothing is written through a symbolic link (libarchive's secure-symlinks
//   rule), so a link from the archive cannot lead a later entry out;
// - fifos, devices and sockets are skipped; set-user-ID bits, group and
//   other write bits, owners and extended attributes from the archive are
//   not restored;
// - more than `maxEntries` entries, more than `maxBytes` bytes written (or a
//   sparse entry claiming more) or more than `timeout` in all fail it;
// - decompressors whose memory the archive names are held to kMaxDecoderBytes:
//   an xz stream asking more fails, and zip entries packed with LZMA, xz or
//   PPMd (which zip tools do not write by default) are refused.
// What a failed unpacking already wrote stays for the caller to remove.
//
// Stateless; callable from any thread. Decompressors are libarchive's own
// (zlib, bzip2) and liblzma for xz; a build that would need an outside
// program for one of them refuses that format instead. A gzip stream's head
// alone is unpacked with zlib.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Archive {

enum class Format { zip, tar };

// The most an xz decoder may hold: "xz -9" needs 65 MiB.
inline constexpr uint64_t kMaxDecoderBytes = uint64_t{128} << 20;

struct Limits {
  uint64_t maxEntries = 200'000;
  uint64_t maxBytes = uint64_t{16} << 30;
  std::chrono::milliseconds timeout{60'000};
};

struct Result {
  bool ok = false;
  std::string error;      // what stopped it when !ok
  bool tooLarge = false;  // stopped by Limits::maxBytes
};

// Unpacks the archive at `file` into the folder `into`, which must exist.
Result extract(const std::string& file, Format format, const std::string& into, const Limits& limits = {});

// The first at most `maxBytes` bytes that the gzip stream `head` (a file's
// first bytes, maybe cut anywhere) decompresses to: what came out before the
// cut or a corrupt block, however much the stream would yield. Nothing when
// `head` is no gzip stream.
std::optional<std::string> gzipHead(std::string_view head, size_t maxBytes);

}  // namespace Archive
