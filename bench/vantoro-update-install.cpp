// The update installer's download, proof and unpacking, for
// bench/update_install.sh.
//
//   vantoro-update-install sign FILE
//       prints a fresh public key and the file's signature (standard Base64)
//   vantoro-update-install verify FILE KEY SIGNATURE
//       checks the signature three times; prints the best speed in MB/s
//   vantoro-update-install install --app APP --url URL --ca CA --key KEY
//                          --signature SIGNATURE --length BYTES [--tmp DIR] [--stats]
//       a dry run of UpdateInstaller::install over the app at APP (download,
//       verify, unpack, find, check, mark, clean up); exit 0 when it passed.
//       With --stats, the peak anonymous and file-backed resident memory.
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "Platform/Files/MappedFile.h"
#include "VantoroKit/Updates/UpdateInstaller.h"

namespace {

std::string base64(const unsigned char* bytes, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

int sign(const std::string& path) {
  if (sodium_init() < 0) return 1;
  auto file = MappedFile::open(path);
  if (!file) return 1;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
  crypto_sign_keypair(pk, sk);
  const std::string_view bytes = file->bytes();
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk);
  std::printf("%s %s\n", base64(pk, sizeof pk).c_str(), base64(sig, sizeof sig).c_str());
  return 0;
}

int verify(const std::string& path, const std::string& key, const std::string& signature) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const double megabytes = static_cast<double>(in.tellg()) / 1e6;
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!UpdateInstaller::verifySignature(path, key, signature)) {
      std::fprintf(stderr, "the signature does not verify\n");
      return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, megabytes / took.count());
  }
  std::printf("verify: %.0f MB/s (%.0f MB, best of 3)\n", best, megabytes);
  return 0;
}

// The largest anonymous and file-backed resident sizes seen, sampled every 2 ms.
class PeakMemory {
 public:
  PeakMemory()
      : thread_([this] {
          while (!stop_) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~PeakMemory() { stop(); }
  void stop() {
    if (stop_.exchange(true)) return;
    thread_.join();
    sample();
  }
  long anonKiB = 0, fileKiB = 0;

 private:
  void sample() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      long v = 0;
      if (std::sscanf(line.c_str(), "RssAnon: %ld", &v) == 1) anonKiB = std::max(anonKiB, v);
      if (std::sscanf(line.c_str(), "RssFile: %ld", &v) == 1) fileKiB = std::max(fileKiB, v);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int install(std::map<std::string, std::string> args, bool stats) {
  auto app = AppBundles::read(args["--app"], true);
  if (!app) {
    std::fprintf(stderr, "no app at %s\n", args["--app"].c_str());
    return 1;
  }
  app->edKey = args["--key"];
  AppUpdate u;
  u.name = app->name;
  u.app = *app;
  AppcastItem item;
  item.url = args["--url"];
  item.edSignature = args["--signature"];
  item.length = std::stoll(args["--length"]);
  u.item = item;
  UrlSession::Options o;
  o.caFile = args["--ca"];
  UrlSession session(o);
  UpdateInstaller::Config config;
  config.session = &session;
  config.temporary = args["--tmp"];
  PeakMemory peak;
  auto failure = UpdateInstaller::install(u, true, config);
  peak.stop();
  if (stats)
    std::fprintf(stderr, "peak resident: %ld KiB anonymous, %ld KiB file-backed\n", peak.anonKiB, peak.fileKiB);
  if (failure) {
    std::fprintf(stderr, "%s\n", failure->message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sign" && argc == 3) return sign(argv[2]);
  if (mode == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
  if (mode == "install") {
    std::map<std::string, std::string> args;
    bool stats = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--stats") == 0)
        stats = true;
      else if (i + 1 < argc) {
        const std::string name = argv[i];
        args[name] = argv[++i];
      }
    }
    for (const char* needed : {"--app", "--url", "--ca", "--key", "--signature", "--length"}) {
      if (!args.count(needed)) {
        std::fprintf(stderr, "missing %s\n", needed);
        return 2;
      }
    }
    return install(args, stats);
  }
  std::fprintf(stderr, "usage: vantoro-update-install sign FILE | verify FILE KEY SIGNATURE | install ...\n");
  return 2;
}
