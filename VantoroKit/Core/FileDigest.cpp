// A file's digest, apart from the rest of FS: a program that only lists and
// measures (a scan run alone) then links and starts without the crypto library.
#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "Platform/Files/UncachedFile.h"
#include "VantoroKit/Core/FS.h"

namespace FS {

std::optional<std::string> hash(const std::string& path, std::optional<int64_t> limit, int64_t tail,
                                std::optional<int64_t> length) {
  UncachedFile file(path);
  if (!file.valid()) return std::nullopt;
  if (length && file.openedLength() != *length) return std::nullopt;
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;

  auto feed = [&](int64_t offset, int64_t remaining) {
    while (remaining > 0) {
      size_t want = size_t(std::min<int64_t>(remaining, int64_t(kChunk)));
      int64_t n = file.read(buf.get(), want, offset);
      if (n < 0) return false;
      if (n == 0) break;
      if (EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n)) != 1) return false;
      offset += n;
      remaining -= n;
    }
    return true;
  };
  int64_t head = limit ? *limit : std::numeric_limits<int64_t>::max();
  if (length) head = std::min(head, *length);
  if (!feed(0, head)) return std::nullopt;
  if (tail > 0) {
    int64_t size = length ? *length : file.size();
    if (size < 0) return std::nullopt;
    if (!feed(std::max<int64_t>(0, size - tail), tail)) return std::nullopt;
  }
  // Written to meanwhile: the digest is of no single state of the file.
  if (length && file.openedLength() != *length) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  return hex(digest, len);
}

}  // namespace FS
