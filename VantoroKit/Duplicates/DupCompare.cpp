#include "VantoroKit/Duplicates/DupCompare.h"

#include <openssl/sha.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "Platform/Files/Files.h"
#include "Platform/Files/UncachedFile.h"
#include "Platform/System/BlockDevices.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Parallel.h"

namespace DupCompare {
namespace {

// The digest functions alone: EVP's first digest loads the library's
// configuration and providers, hundreds of kilobytes of code and tables
// brought in for one SHA-256 (deprecated, but kept by OpenSSL 3).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using Context = std::unique_ptr<SHA256_CTX>;

Context newContext() {
  auto ctx = std::make_unique<SHA256_CTX>();
  if (SHA256_Init(ctx.get()) != 1) ctx.reset();
  return ctx;
}

bool update(const Context& ctx, const unsigned char* bytes, size_t n) {
  return SHA256_Update(ctx.get(), bytes, n) == 1;
}

std::optional<std::string> hexDigest(const Context& ctx) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (!ctx || SHA256_Final(digest, ctx.get()) != 1) return std::nullopt;
  return FS::hex(digest, sizeof digest);
}
#pragma GCC diagnostic pop

// Exactly `n` bytes at `offset`, or false. With `notCached`, only from the
// page cache: false and *notCached set when some would come from the disk.
bool readExact(UncachedFile& file, unsigned char* buf, size_t n, int64_t offset, bool* notCached = nullptr) {
  while (n > 0) {
    const int64_t got = notCached ? file.readCached(buf, n, offset) : file.read(buf, n, offset);
    if (got == UncachedFile::kNotCached) *notCached = true;
    if (got <= 0) return false;  // failed, or the file shrank under us
    buf += got;
    n -= size_t(got);
    offset += got;
  }
  return true;
}

// Chunks that differ from a part's references kept at once, at most kKeep
// and kKeepBytes together: many of one length that part late would each
// hold a chunk while few are ever compared again. More are read again when
// they must be compared.
constexpr size_t kKeep = 32;
constexpr int64_t kKeepBytes = 256 << 10;
// The first files of a part whose distinct chunks the others are compared with.
constexpr size_t kRefs = 3;

// The longest chunk read at once: each thread holds a few, and reads from the
// page cache go no faster in larger ones than a call per 64 KiB costs.
constexpr int64_t kMaxChunk = 64 << 10;

// Chunk buffers of kMaxChunk bytes, kept from one comparison to the next:
// fresh memory for every small group costs more than its reads. Lent to the
// threads reading at the moment, not kept by each thread: the workers that
// help once in a while would each keep a set, and there are as many sets as
// readers at once.
// Slots: the references' chunks, then those kept, then the reader's own.
constexpr size_t kScratch = kRefs + kKeep;
struct Pool {
  std::vector<std::unique_ptr<unsigned char[]>> slots = std::vector<std::unique_ptr<unsigned char[]>>(kScratch + 1);
  // Several threads may fill different slots at once.
  unsigned char* at(size_t slot) {
    if (!slots[slot]) slots[slot].reset(new unsigned char[size_t(kMaxChunk)]);
    return slots[slot].get();
  }
};

// The pools not lent at the moment.
struct Idle {
  std::mutex lock;
  std::vector<std::unique_ptr<Pool>> pools;  // guarded by lock
};
Idle& idle() {
  static Idle pools;
  return pools;
}

// A pool for as long as the object lives.
class Lent {
 public:
  Lent() {
    Idle& all = idle();
    std::lock_guard g(all.lock);
    if (!all.pools.empty()) {
      pool_ = std::move(all.pools.back());
      all.pools.pop_back();
    }
    if (!pool_) pool_ = std::make_unique<Pool>();
  }
  ~Lent() {
    Idle& all = idle();
    std::lock_guard g(all.lock);
    all.pools.push_back(std::move(pool_));
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  Pool& operator*() const { return *pool_; }

 private:
  std::unique_ptr<Pool> pool_;
};

}  // namespace

void releaseBuffers() {
  std::vector<std::unique_ptr<Pool>> pools;
  {
    std::lock_guard g(idle().lock);
    pools.swap(idle().pools);
  }
}

namespace {

// Parts of at least this many files are read on the workers.
constexpr size_t kParallelFiles = 8;

// Descriptors the comparisons of one process may hold open together: half
// the limit, the rest left to the program. A file beyond it is opened for
// each read instead.
std::atomic<int64_t>& openBudget() {
  static std::atomic<int64_t> budget{Files::openFileLimit() / 2};
  return budget;
}

// A fast 64-bit mix of `n` bytes; only a filter, so a crafted collision
// costs a comparison, never a wrong set. Each 64-byte stripe goes into eight
// lanes, each word added to its neighbour lane and its halves, under a key
// that depends on the stripe's place, multiplied into its own (reordered
// stripes mix apart); every 1 KiB the lanes are stirred. Two or four lanes
// a step in the processor's vector registers, the same sums word by word
// elsewhere.
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
constexpr size_t kStripe = 64, kStripesStirred = 16;
// Keys, from the splitmix64 sequence: a stripe's eight lanes take eight
// from its place among the 16 of 1 KiB on; the stirs the last eight.
constexpr size_t kStirKeys = kStripesStirred + 8;
constexpr std::array<uint64_t, kStirKeys + 8> kKeys = [] {
  std::array<uint64_t, kStirKeys + 8> keys{};
  uint64_t x = 0;
  for (uint64_t& k : keys) {
    uint64_t z = (x += kMul);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    k = z ^ (z >> 31);
  }
  return keys;
}();
constexpr uint64_t kStir = 0x9E3779B1;  // fits in 32 bits: a 64-by-32-bit product

uint64_t finish(const uint64_t lanes[8], const unsigned char* p, size_t rest, size_t n) {
  uint64_t h = n * kMul;
  for (int l = 0; l < 8; ++l) h = (h ^ lanes[l]) * kMul, h ^= h >> 29;
  for (size_t i = 0; i < rest; ++i) h = (h ^ p[i]) * kMul;
  return h ^ (h >> 31);
}

#if defined(__x86_64__)
// 128-bit registers: two lanes each.
uint64_t mixSse2(const unsigned char* p, size_t n) {
  __m128i a0 = _mm_set_epi64x(2, 1), a1 = _mm_set_epi64x(4, 3), a2 = _mm_set_epi64x(6, 5), a3 = _mm_set_epi64x(8, 7);
  auto add = [](__m128i& acc, const unsigned char* at, const uint64_t* key) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i k = _mm_xor_si128(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
    // Each lane's low half times its high half; each word into the other lane.
    const __m128i product = _mm_mul_epu32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1)));
    acc = _mm_add_epi64(acc, _mm_add_epi64(product, _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2))));
  };
  auto stir = [](__m128i& acc, const uint64_t* key) {
    const __m128i by = _mm_set1_epi32(int(kStir));
    const __m128i a = _mm_xor_si128(_mm_xor_si128(acc, _mm_srli_epi64(acc, 47)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
    acc = _mm_add_epi64(_mm_mul_epu32(a, by), _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), by), 32));
  };
  size_t i = 0;
  for (size_t stripe = 0; i + kStripe <= n; i += kStripe, ++stripe) {
    const uint64_t* key = kKeys.data() + stripe % kStripesStirred;
    add(a0, p + i, key), add(a1, p + i + 16, key + 2), add(a2, p + i + 32, key + 4), add(a3, p + i + 48, key + 6);
    if (stripe % kStripesStirred == kStripesStirred - 1) {
      const uint64_t* k = kKeys.data() + kStirKeys;
      stir(a0, k), stir(a1, k + 2), stir(a2, k + 4), stir(a3, k + 6);
    }
  }
  uint64_t lanes[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), a1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), a2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 6), a3);
  return finish(lanes, p + i, n - i, n);
}

// 256-bit registers: four lanes each, the same sums.
__attribute__((target("avx2"))) uint64_t mixAvx2(const unsigned char* p, size_t n) {
  __m256i a0 = _mm256_set_epi64x(4, 3, 2, 1), a1 = _mm256_set_epi64x(8, 7, 6, 5);
  auto add = [](__m256i & acc, const unsigned char* at, const uint64_t* key) __attribute__((target("avx2"))) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i k = _mm256_xor_si256(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
    const __m256i product = _mm256_mul_epu32(k, _mm256_shuffle_epi32(k, _MM_SHUFFLE(0, 3, 0, 1)));
    acc = _mm256_add_epi64(acc, _mm256_add_epi64(product, _mm256_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2))));
  };
  auto stir = [](__m256i & acc, const uint64_t* key) __attribute__((target("avx2"))) {
    const __m256i by = _mm256_set1_epi32(int(kStir));
    const __m256i a = _mm256_xor_si256(_mm256_xor_si256(acc, _mm256_srli_epi64(acc, 47)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
    acc = _mm256_add_epi64(_mm256_mul_epu32(a, by),
                           _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), by), 32));
  };
  size_t i = 0;
  for (size_t stripe = 0; i + kStripe <= n; i += kStripe, ++stripe) {
    const uint64_t* key = kKeys.data() + stripe % kStripesStirred;
    add(a0, p + i, key), add(a1, p + i + 32, key + 4);
    if (stripe % kStripesStirred == kStripesStirred - 1)
      stir(a0, kKeys.data() + kStirKeys), stir(a1, kKeys.data() + kStirKeys + 4);
  }
  uint64_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), a1);
  return finish(lanes, p + i, n - i, n);
}

uint64_t mix(const unsigned char* p, size_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? mixAvx2(p, n) : mixSse2(p, n);
}
#else
uint64_t mix(const unsigned char* p, size_t n) {
  uint64_t acc[8];
  for (int l = 0; l < 8; ++l) acc[l] = uint64_t(l + 1);
  size_t i = 0;
  for (size_t stripe = 0; i + kStripe <= n; i += kStripe, ++stripe) {
    const uint64_t* key = kKeys.data() + stripe % kStripesStirred;
    for (int l = 0; l < 8; ++l) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * l, 8);
      const uint64_t k = w ^ key[l];
      acc[l ^ 1] += w;
      acc[l] += (k & 0xFFFFFFFFu) * (k >> 32);
    }
    if (stripe % kStripesStirred == kStripesStirred - 1) {
      for (int l = 0; l < 8; ++l) acc[l] = (acc[l] ^ (acc[l] >> 47) ^ kKeys[kStirKeys + l]) * kStir;
    }
  }
  return finish(acc, p + i, n - i, n);
}
#endif

// A file of a group, open for the whole comparison while the budget allows.
struct Reader {
  const std::string* path = nullptr;  // the caller's, alive for the comparison
  std::unique_ptr<UncachedFile> held;
  int64_t dataBegin = 0;  // the stretch of data last learnt; a hole before it
  int64_t dataEnd = -1;

  // With `missed`, from the page cache alone: false and *missed set when
  // some bytes would come from the disk.
  bool read(unsigned char* buf, size_t n, int64_t offset, std::atomic<bool>* missed) {
    bool notCached = false;
    bool* const cachedOnly = missed ? &notCached : nullptr;
    bool done;
    if (held) {
      done = readExact(*held, buf, n, offset, cachedOnly);
    } else {
      UncachedFile file(*path);
      done = file.valid() && readExact(file, buf, n, offset, cachedOnly);
    }
    if (notCached) *missed = true;
    return done;
  }

  // Whether [offset, offset + n) lies in a hole: zeros that need no read.
  // Offsets only grow, so one look serves until the stretch is passed.
  bool hole(int64_t offset, int64_t n) {
    if (!held || !held->mayHaveHoles()) return false;
    if (offset >= dataEnd) std::tie(dataBegin, dataEnd) = held->dataAt(offset);
    return offset + n <= dataBegin;
  }
};

}  // namespace

std::optional<uint64_t> sampleKey(const std::string& path, int64_t length, Blocks blocks, bool* notCached) {
  if (blocks == Blocks::middleAndLast && length <= kShortFile) return 0;
  UncachedFile file(path, UncachedFile::FewPages{});
  if (!file.valid() || file.openedLength() != length) return std::nullopt;
  unsigned char buf[2 * kSampleBlock];
  if (blocks == Blocks::first) {
    const size_t n = size_t(std::min(kSampleBlock, length));
    if (!readExact(file, buf, n, 0, notCached)) return std::nullopt;
    return mix(buf, n);
  }
  // Aligned, apart from each other and from the first block (the file is
  // longer than kShortFile).
  const int64_t middle = (length / 2) & ~(kSampleBlock - 1);
  const int64_t end = length - kSampleBlock;
  if (!readExact(file, buf, size_t(kSampleBlock), middle, notCached) ||
      !readExact(file, buf + kSampleBlock, size_t(kSampleBlock), end, notCached)) {
    return std::nullopt;
  }
  return mix(buf, sizeof buf);
}

std::optional<std::string> digest(const std::string& path, int64_t length) {
  UncachedFile file(path);
  if (!file.valid() || file.openedLength() != length) return std::nullopt;
  const Context ctx = newContext();
  if (!ctx) return std::nullopt;
  constexpr int64_t kChunk = 1 << 20;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[size_t(std::min(kChunk, std::max<int64_t>(length, 1)))]);
  std::unique_ptr<unsigned char[]> zeros;
  int64_t dataBegin = 0, dataEnd = -1;  // the stretch of data last learnt
  for (int64_t offset = 0; offset < length;) {
    int64_t n = std::min(kChunk, length - offset);
    if (file.mayHaveHoles()) {
      if (offset >= dataEnd) std::tie(dataBegin, dataEnd) = file.dataAt(offset);
      if (offset < dataBegin) {  // a hole: zeros, not read
        n = std::min(n, dataBegin - offset);
        if (!zeros) zeros.reset(new unsigned char[size_t(kChunk)]());
        if (!update(ctx, zeros.get(), size_t(n))) return std::nullopt;
        offset += n;
        continue;
      }
    }
    if (!readExact(file, buf.get(), size_t(n), offset) || !update(ctx, buf.get(), size_t(n))) return std::nullopt;
    offset += n;
  }
  // Written to meanwhile: the digest is of no single state of the file.
  if (file.size() != length) return std::nullopt;
  return hexDigest(ctx);
}

size_t readersFor(const std::string& folder) {
  const auto disk = BlockDevices::diskOf(folder);
  return disk && !disk->solidState ? 1 : kReaders;
}

std::vector<Set> compare(const std::vector<std::string>& paths, int64_t length,
                         const std::function<void()>& reportFinished, int64_t head, size_t threads, bool* notCached) {
  threads = std::max<size_t>(1, threads);
  std::vector<Set> out;
  if (paths.size() < 2 || length < 0) {
    for (size_t i = 0; i < paths.size(); ++i) reportFinished();
    return out;
  }
  // From the page cache alone, the files are told finished only once the
  // whole comparison could be made: one that stops is made again from the disk.
  std::atomic<bool> missed{false};
  std::atomic<bool>* const cachedOnly = notCached ? &missed : nullptr;
  std::atomic<size_t> finishedLater{0};
  auto finished = [&] {
    if (cachedOnly) {
      ++finishedLater;
    } else {
      reportFinished();
    }
  };
  // Files stay open while the budget allows; the rest are opened at each read.
  const int64_t want = int64_t(paths.size());
  const int64_t granted = std::clamp<int64_t>(openBudget().fetch_sub(want), 0, want);
  std::vector<Reader> readers(paths.size());
  std::vector<size_t> alive;
  for (size_t m = 0; m < paths.size(); ++m) {
    readers[m].path = &paths[m];
    auto file = std::make_unique<UncachedFile>(paths[m]);
    if (!file->valid() || file->openedLength() != length) {
      finished();
      continue;
    }
    if (int64_t(m) < granted) readers[m].held = std::move(file);
    alive.push_back(m);
  }
  // A read that misses the page cache starts the kernel's read-ahead, and the
  // files would come back cached to the reader from the disk: only files
  // mostly cached are tried.
  if (cachedOnly && length > 0 && !std::all_of(alive.begin(), alive.end(), [&](size_t m) {
        return readers[m].held && readers[m].held->mostlyCached();
      })) {
    missed = true;
  }
  // Whether each file was in the page cache, looked at before the reads
  // (which leave a file that was not out of it).
  std::vector<char> cached(paths.size(), 0);
  if (length > kShortFile)
    for (size_t m : alive) cached[m] = readers[m].held && readers[m].held->mostlyCached();

  // Reads no longer than the file, shorter for many files: the buffers are
  // the references', those kept (kKeep at most) and one for each reader.
  const int64_t chunk =
      std::min<int64_t>(paths.size() > kKeep ? 32 << 10 : kMaxChunk, std::max<int64_t>(4096, (length + 4095) & ~4095));
  const size_t keep = std::clamp<size_t>(size_t(kKeepBytes / chunk), 1, kKeep);

  struct Part {
    std::vector<size_t> members;
  };
  std::vector<Part> current;
  if (alive.size() >= 2) {
    current.push_back({alive});
  } else {
    for (size_t i = 0; i < alive.size(); ++i) finished();
  }
  std::unique_ptr<unsigned char[]> zeros;  // what a hole reads as
  const Lent lent;
  Pool& pool = *lent;
  const std::thread::id owner = std::this_thread::get_id();
  size_t n = 0;  // the bytes of each file at `offset` read this round
  for (int64_t offset = 0; !current.empty() && !missed && (offset < length || (offset == 0 && length == 0));
       offset += int64_t(n)) {
    n = size_t(std::min(offset == 0 && head > 0 ? std::min(head, chunk) : chunk, length - offset));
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
      // Where each file's chunk is: a buffer, the zeros of a hole, `kLater`
      // (read again when needed: too many differ from the references to keep
      // them all) or nothing when the read failed.
      static const unsigned char laterTag = 0;
      const unsigned char* const kLater = &laterTag;
      std::vector<const unsigned char*> data(count, nullptr);
      std::vector<int> refOf(count, -1);  // the reference a file's chunk equals
      std::vector<uint64_t> mixes(count, 0);
      std::atomic<size_t> kept{0};
      auto readInto = [&](size_t k, unsigned char* buf) -> const unsigned char* {
        Reader& r = readers[part.members[k]];
        if (zeros && r.hole(offset, int64_t(n))) return zeros.get();
        if (n == 0 || r.read(buf, n, offset, cachedOnly)) return buf;
        return nullptr;
      };
      // The first few files' distinct chunks are the references: one odd
      // file first does not make every other file differ from it.
      std::vector<size_t> refs;  // positions in the part
      const size_t firsts = std::min(count, kRefs);
      auto refMatch = [&](const unsigned char* got) -> int {
        for (size_t r = 0; r < refs.size(); ++r) {
          const unsigned char* at = data[refs[r]];
          if (got == at || std::memcmp(got, at, n) == 0) return int(r);
        }
        return -1;
      };
      for (size_t k = 0; k < firsts; ++k) {
        const unsigned char* got = readInto(k, pool.at(refs.size()));
        if (!got) continue;
        refOf[k] = refMatch(got);
        if (refOf[k] < 0) {
          refOf[k] = int(refs.size());
          refs.push_back(k);
        }
        data[k] = refs[size_t(refOf[k])] == k ? got : data[refs[size_t(refOf[k])]];
      }
      // Each other file is read into a buffer that stays in the processor's
      // cache and compared with the references; one that differs is kept, up
      // to `keep`.
      auto readRange = [&](size_t begin, size_t end, Pool& own) {
        unsigned char* const scratch = own.at(kScratch);
        for (size_t k = std::max(begin, firsts); k < end; ++k) {
          const unsigned char* got = readInto(k, scratch);
          if (!got) continue;
          if (const int r = refMatch(got); r >= 0) {
            refOf[k] = r;
            data[k] = data[refs[size_t(r)]];
            continue;
          }
          mixes[k] = mix(got, n);
          if (got != scratch) {
            data[k] = got;  // the zeros
          } else if (const size_t slot = kRefs + kept.fetch_add(1); slot < kRefs + keep) {
            std::memcpy(pool.at(slot), got, n);
            data[k] = pool.at(slot);
          } else {
            data[k] = kLater;
          }
        }
      };
      if (wide && count >= kParallelFiles) {
        const size_t width = std::min<size_t>(threads, size_t(Parallel::width()));
        Parallel::forRanges(count, (count + width - 1) / width, [&](size_t begin, size_t end) {
          if (std::this_thread::get_id() == owner) return readRange(begin, end, pool);
          const Lent helper;
          readRange(begin, end, *helper);
        });
      } else {
        readRange(1, count, pool);
      }

      struct Sub {
        std::vector<size_t> members;
        size_t first = 0;                      // the position in the part of its first file
        const unsigned char* bytes = nullptr;  // kLater: that file's chunk is read again
        uint64_t mix = 0;
      };
      std::unique_ptr<unsigned char[]> mine, theirs;  // chunks read again
      auto bytesOf = [&](size_t k, std::unique_ptr<unsigned char[]>& into) -> const unsigned char* {
        if (data[k] != kLater) return data[k];
        if (!into) into.reset(new unsigned char[size_t(chunk)]);
        return readInto(k, into.get());
      };
      std::vector<Sub> subs;
      for (size_t k = 0; k < count; ++k) {
        const size_t m = part.members[k];
        if (!data[k]) {
          readers[m].held.reset();
          finished();
          continue;
        }
        if (refOf[k] >= 0) {
          // The references come first and make the first sets, in order.
          if (refs[size_t(refOf[k])] == k) {
            subs.push_back({{m}, k, data[k], 0});
          } else {
            subs[size_t(refOf[k])].members.push_back(m);
          }
          continue;
        }
        // Differs from every reference; the same bytes have the same mix.
        const unsigned char* own = nullptr;
        auto same = std::find_if(subs.begin() + long(refs.size()), subs.end(), [&](const Sub& sub) {
          if (sub.mix != mixes[k]) return false;
          if (!own) own = bytesOf(k, mine);
          const unsigned char* other = sub.bytes == kLater ? bytesOf(sub.first, theirs) : sub.bytes;
          return own && other && std::memcmp(own, other, n) == 0;
        });
        if (same != subs.end()) {
          same->members.push_back(m);
        } else {
          subs.push_back({{m}, k, data[k], mixes[k]});
        }
      }
      for (Sub& sub : subs) {
        if (sub.members.size() > 1) {
          next.push_back({std::move(sub.members)});
          continue;
        }
        // Matches no other file: nothing more of it is read.
        readers[sub.members.front()].held.reset();
        finished();
      }
    };
    std::vector<Part> next;
    if (current.size() > 1 && files >= kParallelFiles) {
      // Many small parts: each worker takes a run of them.
      std::vector<std::vector<Part>> nexts(current.size());
      const size_t width = std::min<size_t>(threads, size_t(Parallel::width()));
      Parallel::forRanges(current.size(), (current.size() + width - 1) / width, [&](size_t begin, size_t end) {
        std::optional<Lent> helper;
        Pool& own = std::this_thread::get_id() == owner ? pool : *helper.emplace();
        for (size_t i = begin; i < end; ++i) split(current[i], nexts[i], own, false);
      });
      for (auto& made : nexts) std::move(made.begin(), made.end(), std::back_inserter(next));
    } else {
      for (Part& part : current) split(part, next, pool, true);
    }
    current = std::move(next);
    if (length == 0 || missed) break;
  }
  if (missed) {
    for (Reader& r : readers) r.held.reset();
    openBudget().fetch_add(want);
    *notCached = true;
    return {};
  }

  for (Part& part : current) {
    Set set;
    set.cached = true;
    for (size_t m : part.members) {
      // Written to meanwhile: the comparison is of no single state of the file.
      bool same;
      if (readers[m].held) {
        same = readers[m].held->size() == length;
      } else {
        UncachedFile file(*readers[m].path);
        same = file.valid() && file.size() == length;
      }
      readers[m].held.reset();
      finished();
      if (!same) continue;
      set.members.push_back(m);
      set.cached = set.cached && cached[m];
    }
    if (set.members.size() < 2) continue;
    out.push_back(std::move(set));
  }
  openBudget().fetch_add(want);
  for (size_t i = finishedLater; i > 0; --i) reportFinished();
  return out;
}

}  // namespace DupCompare
