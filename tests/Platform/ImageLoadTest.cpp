// libheif, libde265 and the video codecs' libraries libheif brings cost
// every program that links them its start-up, whether or not a HEIF photo is
// ever met: the image source loads them at the first HEIF file. This program
// links none of them.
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

TEST(ImageLoad, HeifLibrariesLoadWithTheFirstHeifPhotoOnly) {
  ASSERT_FALSE(mapped("libheif.so")) << "loaded at start";
  ASSERT_FALSE(mapped("libde265.so")) << "loaded at start";
  const auto jpeg = ImageSource::read(VANTORO_FIXTURES "/SimilarPhotos/aqua.jpg", {96, 0});
  ASSERT_TRUE(jpeg);
  EXPECT_FALSE(mapped("libheif.so")) << "loaded for a JPEG";
  ImageSource::Failure why = ImageSource::Failure::notAPicture;
  const auto heif = ImageSource::read(VANTORO_FIXTURES "/Platform/heif/grid.heic", {}, &why);
  ASSERT_TRUE(heif) << int(why);
  EXPECT_TRUE(mapped("libheif.so"));
  EXPECT_TRUE(mapped("libde265.so"));
  EXPECT_GT(heif->width, 0);
  // Loaded once, and read again as the first time.
  const auto again = ImageSource::read(VANTORO_FIXTURES "/Platform/heif/grid.heic", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rgb, heif->rgb);
}

}  // namespace
