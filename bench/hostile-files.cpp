// Files in a user's folders that declare far more work than their size, and
// the readers that meet them, for bench/hostile_files.sh (which times each
// reading with /usr/bin/time and prints its elapsed time and peak memory).
//   vantoro-hostile-files make KIND OUT [WIDTH HEIGHT]   writes one input
//   vantoro-hostile-files print FILE        a feature print and a thumbnail, as Similar Photos makes them
//   vantoro-hostile-files folders HOME      the program folders of a home's login files
//   vantoro-hostile-files kilobytes PATH    the helper's measure of an item
//   vantoro-hostile-files junk ROOT [-v]    the helper's junk listing of the homes of ROOT/etc/passwd
//                                           (ROOT standing for "/"), as root lists other accounts' homes;
//                                           -v prints its lines
//   vantoro-hostile-files globs             the MIME database the environment names, as System Junk and the
//                                           organizer's types read it
// Kinds: jpeg (flat grey, baseline), jpeg-progressive, jpeg-scans (a scan for
// each bit of each coefficient: 316), png (flat RGB), png16i (flat 16-bit
// RGBA, interlaced), png-padded and png16i-padded (the same, padded to
// 830 kB), jpeg-tiles (progressive, full chroma, tiles of 32 pixels: as few
// bytes for its coefficients as the most compressible photo allowed),
// jpeg-tiles-arithmetic (the same, arithmetic coded), tiff (flat RGB, deflate,
// one strip), heif-references (OUT from the 40 x 40 grid fixture given as
// WIDTH: each reference made to name a 512 x 240 picture, padded to 999 kB),
// heif-coded-larger and heif-av1-coded-larger (flat, coded at WIDTH x HEIGHT,
// "ispe" 64 x 64; AV1 under HEIF's general brand), profile-doubled,
// profile-grown (login profiles of 64 KiB), entries (OUT a folder of WIDTH
// empty files), folders (OUT a folder of WIDTH empty folders). Files whose chunks, tags, boxes or markers declare more
// than they carry: png-ztxt, png-itxt (64 x 64 after WIDTH text chunks each inflating to 7.9 MB), png-ztxt-padded
// (flat, padded to 1 MB with them), png-chunks (after WIDTH short text chunks), tiff-tags (WIDTH tags each naming the
// same HEIGHT bytes), tiff-tall and tiff-strips (flat, deflate, a row or 64 rows to a strip), tiff-tall-jpeg (flat
// grey, JPEG strips of 8 rows), tiff-jpeg-shared and tiff-jpeg-copies (8 JPEG strips of WIDTH x HEIGHT in 98 scans, one
// shared or a copy each, padded to 1 MB), jpeg-markers, jpeg-exif-markers (after WIDTH application markers of 64 kB, or
// EXIF blocks), heif-filler-properties, heif-large-configuration, heif-sps-in-data (the picture of the HEIF file given
// as WIDTH, coded as its own says but said to be 64 x 64: after 2,048 other properties, with 70 kB of other units in
// its configuration, with its parameter sets in its data), heif-av1-filler-items (the AV1 file given, after 2,048 items
// that are not there), heif-lying-references (the grid file given, its "dimg" size saying 8), globs (a mime/globs2 of
// WIDTH globs, at most 4 MiB).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "Platform/Images/ImageSource.h"
#include "Platform/System/Session.h"
#include "Platform/Text/UniformTypes.h"
#include "VantoroHelper/HelperJunk.h"
#include "VantoroKit/Recognition/Documents.h"
#include "VantoroKit/SimilarPhotos/FeaturePrint.h"
#include "VantoroShared/HelperFiles.h"
#include "tests/Platform/HostileImages.h"
#include "tests/Platform/ImageWriters.h"

namespace {

bool heifReferences(const std::string& grid, const std::string& out) {
  std::ifstream in(grid, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string tile("ispe\0\0\0\0\0\0\0\x40\0\0\0\x40", 16);
  const size_t at = bytes.find(tile);
  if (at == std::string::npos) return false;
  bytes.replace(at + 8, 8, std::string("\0\0\x02\0\0\0\0\xf0", 8));
  const size_t pad = 999'000 - bytes.size();
  bytes +=
      std::string{char(pad >> 24), char(pad >> 16), char(pad >> 8), char(pad)} + "free" + std::string(pad - 8, '\0');
  return bool(std::ofstream(out, std::ios::binary) << bytes);
}

// A flat W x H picture coded as HEVC (or AV1, in a file of HEIF's general
// brand) whose "ispe" says 64 x 64: the decoder works on the coded size.
bool heifCodedLarger(const std::string& out, int w, int h, heif_compression_format coding) {
  const ImageSource::Bitmap flat{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3, 128)};
  if (!imagewriters::writeHeic(out, flat, 10, 0, nullptr, coding)) return false;
  std::ifstream in(out, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const size_t at = bytes.find("ispe");
  if (at == std::string::npos) return false;
  bytes.replace(at + 8, 8, std::string("\0\0\0\x40\0\0\0\x40", 8));
  if (bytes.compare(8, 4, "avif") == 0) bytes.replace(8, 4, "mif1");
  return bool(std::ofstream(out, std::ios::binary) << bytes);
}

bool text(const std::string& path, const std::string& body, size_t most = 64 << 10) {
  return bool(std::ofstream(path, std::ios::binary) << body.substr(0, most));
}

// The picture of a file of one picture, coded anew by one of the makers below.
bool remade(const std::string& out, const char* from, std::string (*make)(const hostile::Coded&), const char* config) {
  if (!from) return false;
  const hostile::Coded coded = hostile::codedOf(hostile::bytesOf(from), config);
  if (coded.configuration.empty() || coded.data.empty()) return false;
  const std::string bytes = make(coded);
  return !bytes.empty() && hostile::save(out, bytes);
}

bool make(const std::string& kind, const std::string& out, int w, int h, const char* arg) {
  using namespace imagewriters;
  if (kind == "png-ztxt" || kind == "png-itxt")
    return hostile::writePngWithText(out, 64, 64, kind == "png-ztxt" ? "zTXt" : "iTXt", w, 7'900'000);
  if (kind == "png-ztxt-padded") return hostile::writePngWithText(out, w, h, "zTXt", 0, 7'900'000, 1'000'000);
  if (kind == "png-chunks") return hostile::writePngWithChunks(out, w);
  if (kind == "tiff-tags") return hostile::writeTiffWithTags(out, w, uint32_t(h));
  if (kind == "tiff-tall") return writeFlatTiff(out, w, h, 1);
  if (kind == "tiff-strips") return writeFlatTiff(out, w, h);
  if (kind == "tiff-tall-jpeg") return hostile::writeJpegTiffOfSmallStrips(out, w, h);
  if (kind == "tiff-jpeg-shared" || kind == "tiff-jpeg-copies") {
    const std::string jpeg = out + ".strip.jpg";
    const bool made =
        hostile::writeJpegOfScans(jpeg, w, h, 98) &&
        hostile::writeTiffOfJpegStrips(out, hostile::bytesOf(jpeg), w, h, 8, kind == "tiff-jpeg-shared", 1'000'000);
    std::remove(jpeg.c_str());
    return made;
  }
  if (kind == "jpeg-markers" || kind == "jpeg-exif-markers")
    return hostile::writeJpegWithMarkers(out, w, kind == "jpeg-exif-markers");
  if (kind == "heif-filler-properties")
    return remade(
        out, arg, [](const hostile::Coded& c) { return hostile::heifAfterFillerProperties(c, 2048); }, "hvcC");
  if (kind == "heif-av1-filler-items")
    return remade(
        out, arg, [](const hostile::Coded& c) { return hostile::av1AfterFillerItems(c, 2048); }, "av1C");
  if (kind == "heif-sps-in-data")
    return remade(
        out, arg, [](const hostile::Coded& c) { return hostile::heifCodingSizeInData(c); }, "hvcC");
  if (kind == "heif-large-configuration")
    return remade(
        out, arg, [](const hostile::Coded& c) { return hostile::heifWithLargeConfiguration(c, 70'000); }, "hvcC");
  if (kind == "heif-lying-references")
    return arg && hostile::save(out, hostile::withLyingReferences(hostile::bytesOf(arg)));
  if (kind == "globs") {
    // `w` globs of one plain extension each, as update-mime-database writes them.
    std::string body;
    for (int i = 0; i < w && body.size() < (size_t(4) << 20) - 64; ++i)
      body += "50:application/x-kind" + std::to_string(i) + ":*.k" + std::to_string(i) + "\n";
    return text(out, body, size_t(4) << 20);
  }
  if (kind == "jpeg") return writeFlatJpeg(out, w, h, false);
  if (kind == "jpeg-progressive") return writeFlatJpeg(out, w, h, true);
  if (kind == "jpeg-scans") return writeFlatJpeg(out, w, h, true, manyScans(4));
  if (kind == "jpeg-tiles") return writeTiledJpeg(out, w, h, 32);
  if (kind == "jpeg-tiles-arithmetic") return writeTiledJpeg(out, w, h, 32, true);
  if (kind == "png") return writeFlatPng(out, w, h, false, false);
  if (kind == "png16i") return writeFlatPng(out, w, h, true, true);
  if (kind == "png-padded") return writeFlatPng(out, w, h, false, false, 830'000);
  if (kind == "png16i-padded") return writeFlatPng(out, w, h, true, true, 830'000);
  if (kind == "tiff") return writeFlatTiff(out, w, h, h);
  if (kind == "heif-references") return arg && heifReferences(arg, out);
  if (kind == "heif-coded-larger") return heifCodedLarger(out, w, h, heif_compression_HEVC);
  if (kind == "heif-av1-coded-larger") return heifCodedLarger(out, w, h, heif_compression_AV1);
  if (kind == "profile-doubled") {
    std::string body;
    for (int i = 0; i < 4; ++i) body += "PATH=$PATH$PATH\n";
    for (int i = 0; i < 5000; ++i) body += "PATH=x$PATH\n";
    return text(out, body);
  }
  if (kind == "profile-grown") {
    std::string body;
    for (int i = 0; i < 3600; ++i) body += "PATH=$PATH:/a" + std::to_string(i) + "\n";
    return text(out, body);
  }
  if (kind == "entries") {
    for (int i = 0; i < w; ++i) {
      const int fd = ::open((out + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      ::close(fd);
    }
    return true;
  }
  if (kind == "folders") {
    for (int i = 0; i < w; ++i)
      if (::mkdir((out + "/d" + std::to_string(i)).c_str(), 0700) != 0) return false;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const bool named = argc > 2;  // a file or folder is named
  if (what == "make" && argc >= 4) {
    const int w = argc > 4 ? std::atoi(argv[4]) : 0, h = argc > 5 ? std::atoi(argv[5]) : 0;
    return make(argv[2], argv[3], w, h, argc > 4 ? argv[4] : nullptr) ? 0 : 1;
  }
  if (what == "print" && named) {
    const auto said = [](bool made, ImageSource::Failure why) {
      return made                                       ? "made"
             : why == ImageSource::Failure::refused     ? "refused"
             : why == ImageSource::Failure::notAPicture ? "not a picture"
                                                        : "unreadable";
    };
    ImageSource::Failure printWhy = ImageSource::Failure::unreadable, thumbWhy = printWhy;
    const bool print = FeaturePrint::of(argv[2], &printWhy).has_value();
    const bool thumbnail = ImageSource::thumbnail(argv[2], 256, &thumbWhy).has_value();
    std::printf("print %s, thumbnail %s\n", said(print, printWhy), said(thumbnail, thumbWhy));
    return 0;
  }
  if (what == "globs") {
    // The MIME database as the environment names it, read by System Junk and by the organizer's types.
    const Documents::Database db = Documents::Database::current();
    std::printf("x.k1 is %s, ", db.typeOf("x.k1").value_or("of no type").c_str());
    std::printf("k2 is %s\n", UniformTypes::typeOf("k2").value_or("of no type").c_str());
    return 0;
  }
  if (what == "folders" && named) {
    Places::Roots r = Places::ofHome(argv[2], "someone");
    std::printf("%zu program folders\n", Session::programFolders(r).size());
    return 0;
  }
  if (what == "kilobytes" && named) {
    const auto kb = HelperFiles::kilobytes(argv[2]);
    std::printf("%s\n", kb ? (std::to_string(*kb) + " kB").c_str() : "not measured");
    return 0;
  }
  if (what == "junk") {
    const std::string lines = HelperJunk::linuxJunk("/nonexistent", argv[2]);
    size_t rows = 0;
    for (char c : lines) rows += c == '\n';
    std::printf("%zu rows\n%s", rows, argc > 3 ? lines.c_str() : "");
    return 0;
  }
  std::fprintf(stderr,
               "usage: vantoro-hostile-files make KIND OUT [W H] | print FILE | folders HOME | kilobytes PATH | "
               "junk ROOT | globs\n");
  return 2;
}
