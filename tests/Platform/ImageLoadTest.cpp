// libheif, libde265, libtiff and the libraries they bring (video codecs,
// WebP, zstd) cost every program that links them its start-up, whether or
// not such a photo is ever met: the image source loads each at the first
// file of its format. This program links none of them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Platform/Images/ImageSource.h"

namespace {

// Whether a library whose file name holds `name` is mapped into this process.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(ImageLoad, LibrariesLoadWithTheFirstPhotoOfTheirFormatOnly) {
  ASSERT_FALSE(mapped("libheif.so")) << "loaded at start";
  ASSERT_FALSE(mapped("libde265.so")) << "loaded at start";
  ASSERT_FALSE(mapped("libtiff.so")) << "loaded at start";
  const auto jpeg = ImageSource::read(VANTORO_FIXTURES "/SimilarPhotos/aqua.jpg", {96, 0});
  ASSERT_TRUE(jpeg);
  EXPECT_FALSE(mapped("libheif.so")) << "loaded for a JPEG";
  EXPECT_FALSE(mapped("libtiff.so")) << "loaded for a JPEG";
  ImageSource::Failure why = ImageSource::Failure::notAPicture;
  const auto heif = ImageSource::read(VANTORO_FIXTURES "/Platform/heif/grid.heic", {}, &why);
  ASSERT_TRUE(heif) << int(why);
  EXPECT_TRUE(mapped("libheif.so"));
  EXPECT_TRUE(mapped("libde265.so"));
  EXPECT_FALSE(mapped("libtiff.so")) << "loaded for a HEIF file";
  EXPECT_GT(heif->width, 0);
  // Loaded once, and read again as the first time.
  const auto again = ImageSource::read(VANTORO_FIXTURES "/Platform/heif/grid.heic", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rgb, heif->rgb);
  const auto tiff = ImageSource::read(VANTORO_FIXTURES "/../fuzz/corpus/tiff_fuzz/strips.tif", {}, &why);
  ASSERT_TRUE(tiff) << int(why);
  EXPECT_TRUE(mapped("libtiff.so"));
}

}  // namespace
