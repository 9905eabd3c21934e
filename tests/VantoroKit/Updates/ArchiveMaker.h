// Making the update downloads of the installer tests: zip and tar archives
// (written with libarchive, so any entry name can be made, "../x" included),
// the disk-image stand-in and signatures with a fresh Ed25519 key.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/TestEnv.h"

namespace archivemaker {

struct Entry {
  enum class Type { file, folder, link, hardlink };
  std::string name;
  Type type = Type::file;
  std::string data;  // a file's bytes, a link's target
  unsigned mode = 0644;
};

// Every item below `root`, named from `root` on, parents before children.
inline std::vector<Entry> fromTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<Entry> out;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    Entry e;
    e.name = fs::relative(p, root).string();
    auto st = fs::symlink_status(p);
    e.mode = static_cast<unsigned>(st.permissions()) & 0777;
    if (fs::is_symlink(st)) {
      e.type = Entry::Type::link;
      e.data = fs::read_symlink(p).string();
    } else if (fs::is_directory(st)) {
      e.type = Entry::Type::folder;
    } else {
      e.data = testenv::readFile(p.string());
    }
    out.push_back(std::move(e));
  }
  return out;
}

enum class Format { zip, tar, tgz, tbz, txz };

inline std::string make(Format format, const std::vector<Entry>& entries) {
  std::string bytes;
  archive* a = archive_write_new();
  if (format == Format::zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    if (format == Format::tgz) archive_write_add_filter_gzip(a);
    if (format == Format::tbz) archive_write_add_filter_bzip2(a);
    if (format == Format::txz) archive_write_add_filter_xz(a);
  }
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &bytes, nullptr,
      [](archive*, void* out, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case Entry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Type::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Type::link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Entry::Type::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.type == Entry::Type::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// An xz archive whose first block claims the LZMA2 dictionary size of the
// property byte `dictionary` (36: 1 GiB), its header checksum mended, so a
// decoder sizes its memory by it; empty when the block header is not as
// expected.
inline std::string claimingDictionary(std::string xz, unsigned char dictionary) {
  size_t at = 12;  // after the stream header
  if (xz.size() < at + 8) return {};
  const size_t headerSize = (static_cast<unsigned char>(xz[at]) + 1u) * 4;
  const unsigned char flags = static_cast<unsigned char>(xz[at + 1]);
  size_t i = at + 2;
  auto skipNumber = [&] {
    while (i < at + headerSize && (static_cast<unsigned char>(xz[i]) & 0x80)) ++i;
    ++i;
  };
  if (flags & 0x40) skipNumber();  // compressed size
  if (flags & 0x80) skipNumber();  // uncompressed size
  // The one filter: LZMA2 (0x21) with one property byte.
  if ((flags & 0x03) != 0 || i + 3 > at + headerSize - 4 || xz[i] != 0x21 || xz[i + 1] != 0x01) return {};
  xz[i + 2] = static_cast<char>(dictionary);
  const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(xz.data() + at), headerSize - 4, 0);
  for (int b = 0; b < 4; ++b) xz[at + headerSize - 4 + b] = static_cast<char>((crc >> (8 * b)) & 0xFF);
  return xz;
}

// The disk-image stand-in: a tar of the image's contents (which the test's
// hdiutil unpacks at the mount point), then a trailer block that begins
// "koly" 512 bytes before the end, as a real image's does.
inline std::string diskImage(const std::vector<Entry>& entries) {
  std::string bytes = make(Format::tar, entries);
  bytes.resize((bytes.size() + 10239) / 10240 * 10240, '\0');
  std::string trailer(512, '\0');
  trailer.replace(0, 4, "koly");
  return bytes + trailer;
}

// A fresh Ed25519 key pair, the public half and signatures in standard Base64.
class Signer {
 public:
  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_, secret_);
  }
  std::string publicKey() const { return base64(public_, sizeof public_); }
  std::string sign(const std::string& data) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), secret_);
    return base64(sig, sizeof sig);
  }

 private:
  static std::string base64(const unsigned char* bytes, size_t n) {
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
  }
  unsigned char public_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace archivemaker
