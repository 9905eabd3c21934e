// Makes a reproducible tree for the walk and index benchmarks.
//
// Shapes:
//   mixed  folders in three levels, files of mixed small sizes, hard links,
//          symbolic links (to files, to folders, dangling) and sparse files
//   small  the same layout with no file the index records (all under 20,000
//          bytes, no sparse file); nine files in ten are empty, so that
//          2,000,000 files take about a gigabyte of disk
//   rec10  like small, but one file in ten is a sparse file of 100,000 bytes
//          or more (recorded by the index, no data on disk)
//   wide   every file in the top folder itself (FOLDERS is ignored)
//   chain  FOLDERS folders each inside the previous one, FILES shared evenly
//          between the levels (the top included)
//
// usage: vantoro-gentree DIR [FILES [FOLDERS [SHAPE]]]   (defaults 200000, 20000, mixed)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [FILES [FOLDERS [mixed|small|rec10|wide|chain]]]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const long files = argc > 2 ? std::atol(argv[2]) : 200000;
  const long folders = argc > 3 ? std::atol(argv[3]) : 20000;
  const std::string shape = argc > 4 ? argv[4] : "mixed";
  if (shape != "mixed" && shape != "small" && shape != "rec10" && shape != "wide" && shape != "chain") {
    std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
    return 2;
  }
  const bool tiny = shape == "small" || shape == "rec10";
  std::mt19937_64 rng(20240611);
  auto pick = [&](long n) { return long(rng() % uint64_t(n)); };

  if (mkdir(root.c_str(), 0755) != 0) {
    std::perror(root.c_str());
    return 1;
  }
  std::vector<std::string> dirs;
  if (shape == "chain") {
    std::string p = root;
    for (long i = 0; i < folders; ++i) dirs.push_back(p += "/level" + std::to_string(i));
  } else if (shape != "wide") {
    // Three levels: a few top folders, ten below each, the rest spread under those.
    const long top = std::max(1L, folders / 1000);
    for (long i = 0; i < top && long(dirs.size()) < folders; ++i) dirs.push_back(root + "/top" + std::to_string(i));
    const long mid = std::min(folders - long(dirs.size()), top * 10);
    for (long i = 0; i < mid; ++i) dirs.push_back(dirs[size_t(i % top)] + "/mid" + std::to_string(i));
    const size_t firstLeaf = dirs.size();
    while (long(dirs.size()) < folders) {
      size_t parent = top + size_t(pick(std::max(1L, mid)));
      if (parent >= firstLeaf) parent = 0;
      dirs.push_back(dirs[parent] + "/d" + std::to_string(dirs.size()));
    }
  }
  for (const auto& d : dirs)
    if (mkdir(d.c_str(), 0755) != 0) {
      std::perror(d.c_str());
      return 1;
    }

  static char block[256 * 1024];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = char(i * 31 + 7);
  std::vector<std::string> made;
  made.reserve(size_t(files));
  long links = 0, symlinks = 0, sparse = 0;
  for (long i = 0; i < files; ++i) {
    const std::string* dir = &root;
    if (shape == "chain") {
      const long level = i * long(dirs.size() + 1) / std::max(1L, files);
      if (level > 0) dir = &dirs[size_t(level - 1)];
    } else if (shape != "wide" && !dirs.empty()) {
      dir = &dirs[size_t(pick(long(dirs.size())))];
    }
    const long kind = pick(1000);
    std::string path = *dir + "/f" + std::to_string(i);
    if (kind < 20 && !made.empty()) {  // 2%: another link to an earlier file
      if (link(made[size_t(pick(long(made.size())))].c_str(), path.c_str()) == 0) ++links;
      continue;
    }
    if (kind < 30) {  // 1%: a symbolic link, to a file, a folder or nothing
      std::string target = kind < 24 && !made.empty()   ? made[size_t(pick(long(made.size())))]
                           : kind < 27 && !dirs.empty() ? dirs[size_t(pick(long(dirs.size())))]
                                                        : root + "/missing" + std::to_string(i);
      if (symlink(target.c_str(), (path + ".lnk").c_str()) == 0) ++symlinks;
      continue;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    if (shape == "rec10" ? kind >= 900 : !tiny && kind < 35) {
      // Sparse: a large length with at most one written block.
      off_t length = tiny ? off_t(100'000 + pick(900'000)) : off_t(1 + pick(64)) << 20;
      if (ftruncate(fd, length) != 0) return 1;
      if (!tiny && pwrite(fd, block, 4096, length / 2) != 4096) return 1;
      ++sparse;
    } else {
      // Mostly tiny files, some of a few pages, a few of up to 256 KiB (up to 16 KiB when small,
      // where most are empty: a status call costs the same whatever the length).
      long r = pick(100);
      size_t n = tiny     ? (r < 90   ? 0
                             : r < 99 ? size_t(pick(2048))
                                      : size_t(2048 + pick(14336)))
                 : r < 85 ? size_t(pick(2048))
                 : r < 99 ? size_t(2048 + pick(14336))
                          : size_t(16384 + pick(245760));
      if (n && write(fd, block, n) != ssize_t(n)) return 1;
    }
    close(fd);
    made.push_back(path);
  }
  std::printf("%zu folders, %zu files, %ld hard links, %ld symbolic links, %ld sparse files\n", dirs.size(),
              made.size(), links, symlinks, sparse);
  return 0;
}
