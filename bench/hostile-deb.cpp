// Processor time of reading a ".deb" file's package name (SystemPackages::debPackage,
// as Old Installers does for every package file in Downloads), for a valid
// package and for two hostile ones whose small control archive expands to
// far more than it should before its control file:
//   gzip: concatenated gzip members, the first entry declaring 12 GiB and
//         holding as many zeros (about 12.5 MB on disk);
//   zstd: one frame of run-length blocks, the first entry declaring 480 GiB
//         and holding as many zeros (about 15.7 MB on disk).
// Each file is read `runs` times (default 5); prints the median and the
// largest processor time of one read, and what the read gave.
// Usage: vantoro-hostile-deb [runs]   (KEEP=1 keeps the files and prints their folder)
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Apps/SystemPackages.h"

namespace {

namespace fs = std::filesystem;

void le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A ustar header of a regular file `name` declaring `size` bytes (base-256 when octal cannot hold it).
std::string tarHeader(const std::string& name, uint64_t size) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  h.replace(108, 7, "0000000");
  h.replace(116, 7, "0000000");
  for (int i = 0; i < 8; ++i) h[124 + 11 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
  h[124] = static_cast<char>(0x80);
  h.replace(136, 11, "00000000000");
  h[156] = '0';
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  h.replace(148, 6, chk, 6);
  h[154] = '\0';
  h[155] = ' ';
  return h;
}

std::string gzipMember(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string arMember(const std::string& name, const std::string& data) {
  char head[61];
  std::snprintf(head, sizeof head, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "100644",
                data.size());
  std::string out(head, 60);
  out += data;
  if (data.size() % 2) out += '\n';
  return out;
}

void writeDeb(const std::string& path, const std::string& member, const std::string& controlTar) {
  std::ofstream out(path, std::ios::binary);
  out << "!<arch>\n" << arMember("debian-binary", "2.0\n") << arMember(member, controlTar);
}

std::string hostileGzip() {
  constexpr uint64_t kDeclared = uint64_t{12} << 30;
  constexpr size_t kChunk = size_t{64} << 20;
  std::string tar = gzipMember(tarHeader("./md5sums", kDeclared));
  const std::string zeros = gzipMember(std::string(kChunk, '\0'));
  for (uint64_t done = 0; done < kDeclared; done += kChunk) tar += zeros;
  return tar;
}

std::string hostileZstd() {
  constexpr uint64_t kDeclared = uint64_t{480} << 30;
  constexpr uint32_t kBlock = 128 << 10;
  std::string f;
  le(f, 0xFD2FB528u, 4);
  f += '\0';                       // no content size, no checksum, no dictionary, not single-segment
  f += static_cast<char>(7 << 3);  // a window of 2^17 bytes
  const std::string header = tarHeader("./md5sums", kDeclared);
  le(f, (uint32_t{512} << 3) | (0 << 1), 3);  // a raw block: the tar header
  f += header;
  const uint64_t blocks = kDeclared / kBlock;
  for (uint64_t i = 0; i < blocks; ++i) {
    le(f, (kBlock << 3) | (1 << 1) | (i + 1 == blocks ? 1 : 0), 3);  // run-length blocks of zeros
    f += '\0';
  }
  return f;
}

std::string validGzip() {
  std::string tar = tarHeader("./md5sums", 12) + std::string("0 usr/bin/x\n") + std::string(500, '\0');
  const std::string control = "Package: code\nVersion: 1\n";
  tar += tarHeader("./control", control.size()) + control + std::string(512 - control.size(), '\0');
  tar += std::string(1024, '\0');
  return gzipMember(tar);
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/vantoro-hostile-deb-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  writeDeb(dir / "valid.deb", "control.tar.gz", validGzip());
  writeDeb(dir / "hostile-gzip.deb", "control.tar.gz", hostileGzip());
  writeDeb(dir / "hostile-zstd.deb", "control.tar.zst", hostileZstd());
  for (const char* name : {"valid.deb", "hostile-gzip.deb", "hostile-zstd.deb"}) {
    const std::string path = dir / name;
    std::vector<double> times;
    std::string what;
    for (int i = 0; i < runs; ++i) {
      const double start = cpuSeconds();
      auto package = SystemPackages::debPackage(path);
      times.push_back(cpuSeconds() - start);
      what = package ? "package " + *package : "refused";
    }
    std::sort(times.begin(), times.end());
    std::printf("%-17s %6.1f MB  processor time median %8.2f ms, most %8.2f ms  (%s)\n", name,
                static_cast<double>(fs::file_size(path)) / 1e6, times[times.size() / 2] * 1e3, times.back() * 1e3,
                what.c_str());
  }
  if (!std::getenv("KEEP"))
    fs::remove_all(dir);
  else
    std::printf("%s\n", dir.c_str());
  return 0;
}
