// Package files made by a test: a ".deb" (ar archive with a control
// archive compressed by gzip, xz or zstd) and an ".rpm" (lead, signature and
// main header naming the package), written with libarchive and by hand.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/TestEnv.h"

namespace packagefiles {

enum class Compression { gzip, xz, zstd };

using Format = int (*)(archive*);

// The bytes of an archive of `format` holding (name, data) members.
inline std::string archiveBytes(Format format, int filter,
                                const std::vector<std::pair<std::string, std::string>>& members) {
  archive* a = archive_write_new();
  format(a);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, filter);
  std::vector<char> buf(size_t{4} << 20);
  size_t used = 0;
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& [name, data] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// A ".deb" whose control file is `control`, after an md5sums file holding `md5sums`.
inline void deb(const std::string& path, const std::string& control, Compression c = Compression::xz,
                const std::string& md5sums = "0 usr/bin/x\n") {
  const int filter = c == Compression::gzip ? ARCHIVE_FILTER_GZIP
                     : c == Compression::xz ? ARCHIVE_FILTER_XZ
                                            : ARCHIVE_FILTER_ZSTD;
  const char* member = c == Compression::gzip ? "control.tar.gz"
                       : c == Compression::xz ? "control.tar.xz"
                                              : "control.tar.zst";
  const std::string controlTar =
      archiveBytes(archive_write_set_format_ustar, filter, {{"./md5sums", md5sums}, {"./control", control}});
  const std::string dataTar = archiveBytes(archive_write_set_format_ustar, ARCHIVE_FILTER_GZIP, {{"./usr/bin/x", "x"}});
  testenv::writeFile(path, archiveBytes(archive_write_set_format_ar_svr4, ARCHIVE_FILTER_NONE,
                                        {{"debian-binary", "2.0\n"}, {member, controlTar}, {"data.tar.gz", dataTar}}));
}

inline void be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

// An ".rpm" whose main header names `name`.
inline void rpm(const std::string& path, const std::string& name) {
  std::string bytes("\xed\xab\xee\xdb", 4);
  bytes.resize(96, '\0');
  auto header = [&](const std::vector<std::pair<uint32_t, std::string>>& strings) {
    std::string data;
    std::string index;
    for (const auto& [tag, text] : strings) {
      be32(index, tag);
      be32(index, 6);
      be32(index, static_cast<uint32_t>(data.size()));
      be32(index, 1);
      data += text + '\0';
    }
    bytes += std::string("\x8e\xad\xe8\x01\0\0\0\0", 8);
    be32(bytes, static_cast<uint32_t>(strings.size()));
    be32(bytes, static_cast<uint32_t>(data.size()));
    bytes += index + data;
  };
  header({{1004, "sig"}});  // a signature of 4 data bytes: the main header follows at the next multiple of 8
  while (bytes.size() % 8) bytes += '\0';
  header({{1001, "2.1"}, {1000, name}});
  testenv::writeFile(path, bytes);
}

}  // namespace packagefiles
