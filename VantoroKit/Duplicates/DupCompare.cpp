#include "VantoroKit/Duplicates/DupCompare.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <tuple>

#include "Platform/Files/Files.h"
#include "Platform/Files/UncachedFile.h"
#include "VantoroKit/Core/Parallel.h"

namespace DupCompare {
namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Context newContext() {
  Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

Context copyOf(const Context& from) {
  Context ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_MD_CTX_copy_ex(ctx.get(), from.get()) != 1) ctx.reset();
  return ctx;
}

std::optional<std::string> hexDigest(const Context& ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out(size_t(len) * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

// Exactly `n` bytes at `offset`, or false.
bool readExact(UncachedFile& file, unsigned char* buf, size_t n, int64_t offset) {
  while (n > 0) {
    const int64_t got = file.read(buf, n, offset);
    if (got <= 0) return false;  // failed, or the file shrank under us
    buf += got;
    n -= size_t(got);
    offset += got;
  }
  return true;
}

// Parts of at least this many files are read on the workers.
constexpr size_t kParallelFiles = 8;

// Descriptors the comparisons of one process may hold open together: half
// the limit, the rest left to the program. A file beyond it is opened for
// each read instead.
std::atomic<int64_t>& openBudget() {
  static std::atomic<int64_t> budget{Files::openFileLimit() / 2};
  return budget;
}

// A fast 64-bit mix of `n` bytes, four words at a time; only a filter, so
// a crafted collision costs a comparison, never a wrong set.
uint64_t mix(const unsigned char* p, size_t n) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {1, 2, 3, 4};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int l = 0; l < 4; ++l) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * l, 8);
      lane[l] = (lane[l] ^ w) * kMul;
      lane[l] ^= lane[l] >> 29;
    }
  }
  uint64_t h = n;
  for (; i < n; ++i) h = (h ^ p[i]) * kMul;
  for (uint64_t v : lane) h = (h ^ v) * kMul, h ^= h >> 31;
  return h;
}

// A file of a group, open for the whole comparison while the budget allows.
struct Reader {
  std::string path;
  std::unique_ptr<UncachedFile> held;
  int64_t dataBegin = 0;  // the stretch of data last learnt; a hole before it
  int64_t dataEnd = -1;

  bool read(unsigned char* buf, size_t n, int64_t offset) {
    if (held) return readExact(*held, buf, n, offset);
    UncachedFile file(path);
    return file.valid() && readExact(file, buf, n, offset);
  }

  // Whether [offset, offset + n) lies in a hole: zeros that need no read.
  // Offsets only grow, so one look serves until the stretch is passed.
  bool hole(int64_t offset, int64_t n) {
    if (!held) return false;
    if (offset >= dataEnd) std::tie(dataBegin, dataEnd) = held->dataAt(offset);
    return offset + n <= dataBegin;
  }
};

}  // namespace

std::optional<uint64_t> sampleKey(const std::string& path, int64_t length) {
  // The length is checked again when the files are compared.
  UncachedFile file(path, UncachedFile::FewPages{});
  if (!file.valid()) return std::nullopt;
  unsigned char buf[3 * kSampleBlock];
  size_t used = 0;
  // Blocks at 0, in the middle and at the end, aligned and not overlapping;
  // a short file only its first: reading it whole later costs little more.
  const int64_t middle = (length / 2) & ~(kSampleBlock - 1);
  const int64_t end = std::max<int64_t>(0, length - kSampleBlock);
  const int blocks = length > kShortFile ? 3 : 1;
  int64_t last = 0;
  for (int64_t at : {int64_t(0), middle, end}) {
    if (blocks == 1 && at > 0) break;
    if (used > 0 && at < last) continue;
    const size_t n = size_t(std::min(kSampleBlock, length - at));
    if (n == 0) continue;
    if (!readExact(file, buf + used, n, at)) return std::nullopt;
    used += n;
    last = at + int64_t(n);
  }
  return mix(buf, used);
}

std::vector<Set> compare(const std::vector<std::string>& paths, int64_t length, bool digest,
                         const std::function<void()>& finished) {
  std::vector<Set> out;
  if (paths.size() < 2 || length < 0) {
    for (size_t i = 0; i < paths.size(); ++i) finished();
    return out;
  }
  // Files stay open while the budget allows; the rest are opened at each read.
  const int64_t want = int64_t(paths.size());
  const int64_t granted = std::clamp<int64_t>(openBudget().fetch_sub(want), 0, want);
  std::vector<Reader> readers(paths.size());
  std::vector<size_t> alive;
  for (size_t m = 0; m < paths.size(); ++m) {
    readers[m].path = paths[m];
    auto file = std::make_unique<UncachedFile>(paths[m]);
    if (!file->valid() || file->size() != length) {
      finished();
      continue;
    }
    if (int64_t(m) < granted) readers[m].held = std::move(file);
    alive.push_back(m);
  }

  // Many files at once get smaller chunks, so the buffers stay near 32 MiB.
  const int64_t chunk =
      std::clamp<int64_t>((int64_t(32) << 20) / int64_t(paths.size()) & ~int64_t(4095), 16 << 10, 1 << 20);

  struct Part {
    std::vector<size_t> members;
    Context ctx{nullptr, EVP_MD_CTX_free};
  };
  std::vector<Part> current;
  if (alive.size() >= 2) {
    current.push_back({alive, digest ? newContext() : Context(nullptr, EVP_MD_CTX_free)});
  } else {
    for (size_t i = 0; i < alive.size(); ++i) finished();
  }
  using Pool = std::vector<std::unique_ptr<unsigned char[]>>;  // a chunk for each file of a part that needs one
  std::unique_ptr<unsigned char[]> zeros;                      // what a hole reads as
  Pool pool;
  for (int64_t offset = 0; !current.empty() && (offset < length || (offset == 0 && length == 0)); offset += chunk) {
    const size_t n = size_t(std::min(chunk, length - offset));
    size_t files = 0;
    for (const Part& part : current) {
      files += part.members.size();
      if (!zeros && std::any_of(part.members.begin(), part.members.end(),
                                [&](size_t m) { return readers[m].hole(offset, int64_t(n)); })) {
        zeros.reset(new unsigned char[size_t(chunk)]());
      }
    }
    // One part into the parts its files' next chunk splits it into; `wide`
    // reads its files on the workers.
    auto split = [&](Part& part, std::vector<Part>& next, Pool& pool, bool wide) {
      const size_t count = part.members.size();
      if (pool.size() < count) pool.resize(count);
      std::vector<const unsigned char*> data(count, nullptr);  // nothing when the read failed
      std::vector<char> likeFirst(count, 0);
      // Into `buf`, or the zeros of a hole; false when the read failed.
      auto readInto = [&](size_t k, unsigned char* buf) -> const unsigned char* {
        Reader& r = readers[part.members[k]];
        if (zeros && r.hole(offset, int64_t(n))) return zeros.get();
        if (n == 0 || r.read(buf, n, offset)) return buf;
        return nullptr;
      };
      if (!pool[0]) pool[0].reset(new unsigned char[size_t(chunk)]);
      data[0] = readInto(0, pool[0].get());
      // Each file is read into a small buffer that stays in the processor's
      // cache and compared with the first; only one that differs is kept.
      auto readRange = [&](size_t begin, size_t end) {
        std::unique_ptr<unsigned char[]> scratch(new unsigned char[size_t(chunk)]);
        for (size_t k = std::max<size_t>(begin, 1); k < end; ++k) {
          const unsigned char* got = readInto(k, scratch.get());
          if (!got) continue;
          if (data[0] && (got == data[0] || std::memcmp(got, data[0], n) == 0)) {
            likeFirst[k] = 1;
            data[k] = data[0];
            continue;
          }
          if (got == scratch.get()) {
            if (!pool[k]) pool[k].reset(new unsigned char[size_t(chunk)]);
            std::memcpy(pool[k].get(), got, n);
            got = pool[k].get();
          }
          data[k] = got;
        }
      };
      // Many files: on the workers, a run of them each.
      if (wide && count >= kParallelFiles) {
        const size_t width = size_t(Parallel::width());
        Parallel::forRanges(count, (count + width - 1) / width, readRange);
      } else {
        readRange(1, count);
      }

      struct Sub {
        std::vector<size_t> members;
        const unsigned char* bytes = nullptr;
      };
      std::vector<Sub> subs;
      for (size_t k = 0; k < count; ++k) {
        const size_t m = part.members[k];
        if (!data[k]) {
          readers[m].held.reset();
          finished();
          continue;
        }
        if (likeFirst[k]) {
          subs.front().members.push_back(m);  // the first file's set is the first one made
          continue;
        }
        auto same = std::find_if(subs.begin(), subs.end(), [&](const Sub& s) {
          return s.bytes == data[k] || std::memcmp(s.bytes, data[k], n) == 0;
        });
        if (same != subs.end()) {
          same->members.push_back(m);
        } else {
          subs.push_back({{m}, data[k]});
        }
      }
      size_t carrying =
          size_t(std::count_if(subs.begin(), subs.end(), [](const Sub& s) { return s.members.size() > 1; }));
      for (Sub& s : subs) {
        if (s.members.size() < 2) {
          // Matches no other file: nothing more of it is read.
          readers[s.members.front()].held.reset();
          finished();
          continue;
        }
        Context ctx(nullptr, EVP_MD_CTX_free);
        bool fed = true;
        if (digest) {
          ctx = --carrying == 0 ? std::move(part.ctx) : copyOf(part.ctx);
          fed = ctx && EVP_DigestUpdate(ctx.get(), s.bytes, n) == 1;
        }
        if (!fed) {
          for (size_t m : s.members) {
            readers[m].held.reset();
            finished();
          }
          continue;
        }
        next.push_back({std::move(s.members), std::move(ctx)});
      }
    };
    std::vector<Part> next;
    if (current.size() > 1 && files >= kParallelFiles) {
      // Many small parts: each worker takes a run of them.
      std::vector<std::vector<Part>> nexts(current.size());
      const size_t width = size_t(Parallel::width());
      Parallel::forRanges(current.size(), (current.size() + width - 1) / width, [&](size_t begin, size_t end) {
        Pool pool;
        for (size_t i = begin; i < end; ++i) split(current[i], nexts[i], pool, false);
      });
      for (auto& made : nexts) std::move(made.begin(), made.end(), std::back_inserter(next));
    } else {
      for (Part& part : current) split(part, next, pool, true);
    }
    current = std::move(next);
    if (length == 0) break;
  }

  for (Part& part : current) {
    const std::optional<std::string> made = digest ? hexDigest(part.ctx) : std::string();
    Set set;
    for (size_t m : part.members) {
      // Written to meanwhile: the digest is of no single state of the file.
      bool same = made.has_value();
      if (same) {
        if (readers[m].held) {
          same = readers[m].held->size() == length;
        } else {
          UncachedFile file(readers[m].path);
          same = file.valid() && file.size() == length;
        }
      }
      readers[m].held.reset();
      finished();
      if (same) set.members.push_back(m);
    }
    if (set.members.size() < 2) continue;
    set.digest = *made;
    out.push_back(std::move(set));
  }
  openBudget().fetch_add(want);
  return out;
}

}  // namespace DupCompare
