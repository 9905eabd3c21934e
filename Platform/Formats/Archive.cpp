#include "Platform/Formats/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Files/Files.h"

namespace Archive {
namespace {

using Clock = std::chrono::steady_clock;

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

Result failure(std::string why) { return Result{false, std::move(why)}; }
Result tooLarge() { return Result{false, "the contents are too large", true}; }

std::string errorOf(archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e ? e : fallback;
}

// An entry name that stays below the destination: relative, no "..".
bool confined(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// xz is decoded here rather than by libarchive, whose decoder may take up to
// 1 GiB at the stream's word.
bool supportFormat(archive* a, Format format) {
  if (format == Format::zip) return archive_read_support_format_zip(a) == ARCHIVE_OK;
  // Anything but ARCHIVE_OK means the filter would run an outside program.
  return archive_read_support_format_tar(a) == ARCHIVE_OK && archive_read_support_filter_none(a) == ARCHIVE_OK &&
         archive_read_support_filter_gzip(a) == ARCHIVE_OK && archive_read_support_filter_bzip2(a) == ARCHIVE_OK;
}

bool isXz(int fd) {
  static constexpr unsigned char kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
  unsigned char head[6];
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

// Feeds libarchive the decoded bytes of the xz file at `fd`.
class XzSource {
 public:
  explicit XzSource(int fd) : fd_(fd) {}
  ~XzSource() { lzma_end(&stream_); }
  XzSource(const XzSource&) = delete;
  XzSource& operator=(const XzSource&) = delete;

  bool start() { return lzma_stream_decoder(&stream_, kMaxDecoderBytes, LZMA_CONCATENATED) == LZMA_OK; }

  static la_ssize_t read(archive* a, void* self, const void** buffer) {
    auto* s = static_cast<XzSource*>(self);
    s->stream_.next_out = s->out_;
    s->stream_.avail_out = sizeof s->out_;
    while (s->stream_.avail_out == sizeof s->out_) {
      if (s->stream_.avail_in == 0 && !s->eof_) {
        ssize_t n = ::read(s->fd_, s->in_, sizeof s->in_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          archive_set_error(a, errno, "the archive cannot be read");
          return ARCHIVE_FATAL;
        }
        s->eof_ = n == 0;
        s->stream_.next_in = s->in_;
        s->stream_.avail_in = static_cast<size_t>(n);
      }
      const lzma_ret r = lzma_code(&s->stream_, s->eof_ ? LZMA_FINISH : LZMA_RUN);
      if (r == LZMA_STREAM_END) break;
      if (r != LZMA_OK) {
        archive_set_error(a, EINVAL, "%s",
                          r == LZMA_MEMLIMIT_ERROR ? "unpacking would need too much memory" : "damaged xz data");
        return ARCHIVE_FATAL;
      }
    }
    *buffer = s->out_;
    return static_cast<la_ssize_t>(sizeof s->out_ - s->stream_.avail_out);
  }

 private:
  int fd_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool eof_ = false;
  uint8_t in_[1 << 16];
  uint8_t out_[1 << 16];
};

// libarchive names a zip entry's method in the format name, "ZIP 6.3 (lzma)":
// these decoders size their memory by what the entry says.
bool unboundedZipMethod(archive* a) {
  const char* name = archive_format_name(a);
  if (!name) return false;
  const std::string_view n(name);
  for (std::string_view method : {"(lzma)", "(xz)", "(ppmd8)"})
    if (n.find(method) != std::string_view::npos) return true;
  return false;
}

}  // namespace

Result extract(const std::string& file, Format format, const std::string& into, const Limits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  // The destination's own path must hold no link, or the secure-symlinks rule refuses every entry.
  char real[PATH_MAX];
  if (!realpath(into.c_str(), real)) return failure("the destination cannot be resolved");
  const std::string base = std::string(real) + "/";

  struct stat st {};
  int fd = Files::openRegular(file, st, Files::Links::refuse);
  if (fd < 0) return failure("the archive cannot be opened");
  // libarchive reads through the descriptor but never closes it; closed after the reader is freed.
  std::unique_ptr<int, void (*)(int*)> closeFd(&fd, [](int* f) { ::close(*f); });
  std::unique_ptr<XzSource> xz;  // before the reader, so it outlives it
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  if (!in || !out) return failure("out of memory");
  if (!supportFormat(in.get(), format)) return failure("this format needs an outside program");
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (format == Format::tar && isXz(fd)) {
    xz = std::make_unique<XzSource>(fd);
    if (!xz->start()) return failure("out of memory");
  }
  if ((xz ? archive_read_open(in.get(), xz.get(), nullptr, &XzSource::read, nullptr)
          : archive_read_open_fd(in.get(), fd, 1 << 20)) != ARCHIVE_OK)
    return failure(errorOf(in.get(), "unreadable"));

  uint64_t entries = 0, written = 0;
  // What an entry holds is read here, block by block, whether it is written
  // or passed over: libarchive would decompress a skipped entry in one go
  // inside the next header's read, however large it says it is. Every byte
  // that comes out counts against maxBytes.
  auto drain = [&]() -> std::optional<Result> {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int r = archive_read_data_block(in.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) return std::nullopt;
      if (r < ARCHIVE_WARN) return failure(errorOf(in.get(), "damaged contents"));
      written += size;
      if (written > limits.maxBytes) return tooLarge();
      if (Clock::now() > deadline) return failure("unpacking took too long");
    }
  };
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failure(errorOf(in.get(), "a damaged entry"));
    if (++entries > limits.maxEntries) return failure("too many entries");
    if (format == Format::zip && unboundedZipMethod(in.get()))
      return failure("an entry is packed in a way not unpacked here");
    if (Clock::now() > deadline) return failure("unpacking took too long");

    const char* name = archive_entry_pathname(entry);
    if (!name || !confined(name)) return failure("an entry would land outside the folder");
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink && !confined(hardlink)) return failure("a hard link would reach outside the folder");
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      if (auto stopped = drain()) return *stopped;
      continue;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<uint64_t>(archive_entry_size(entry)) > limits.maxBytes - std::min(written, limits.maxBytes))
      return tooLarge();
    archive_entry_set_pathname(entry, (base + name).c_str());
    if (hardlink) archive_entry_set_hardlink(entry, (base + hardlink).c_str());
    // Whatever umask the caller runs under, nothing unpacked may be changed by other accounts.
    archive_entry_set_mode(entry, archive_entry_mode(entry) & ~(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH));

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return failure(errorOf(out.get(), "not written"));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      r = archive_read_data_block(in.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return failure(errorOf(in.get(), "damaged contents"));
      written += size;
      // A sparse entry's holes cost no bytes but would still make a file that large.
      if (written > limits.maxBytes || offset < 0 || static_cast<uint64_t>(offset) > limits.maxBytes - size)
        return tooLarge();
      if (Clock::now() > deadline) return failure("unpacking took too long");
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        return failure(errorOf(out.get(), "not written"));
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return failure(errorOf(out.get(), "not written"));
  }
  // Folder modes and times are set last, as libarchive does on close.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return failure(errorOf(out.get(), "not finished"));
  return Result{true, {}};
}

}  // namespace Archive
