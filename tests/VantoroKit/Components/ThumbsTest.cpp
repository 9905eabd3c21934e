// The thumbnail provider says why a file gave no thumbnail: a picture
// refused for declaring more than its size carries, or none at all.
#include "VantoroKit/Components/Thumbs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QUrl>

#include "tests/Platform/ImageWriters.h"
#include "tests/TestEnv.h"

namespace {

TEST(Thumbs, ARefusedPictureSaysWhy) {
  testenv::TempDir dir;
  ASSERT_TRUE(imagewriters::writeFlatPng(dir / "flat.png", 6000, 4000, false, false));  // 24 megapixels in kilobytes
  ASSERT_TRUE(imagewriters::writePng(dir / "photo.png", imagewriters::scene(80, 60, 1)));
  testenv::writeFile(dir / "text.png", "not a picture");
  const std::vector<std::pair<std::string, QString>> cases = {
      {"flat.png", "Too much to decode for its size"},
      {"text.png", "No thumbnail"},
      {"missing.png", "No thumbnail"},
      {"photo.png", ""},
  };
  auto provider = std::make_unique<ThumbProvider>();
  std::vector<std::unique_ptr<QQuickImageResponse>> responses;
  for (const auto& [name, error] : cases)
    responses.emplace_back(provider->requestImageResponse(
        QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(dir / name))), QSize()));
  provider.reset();  // waits for every request
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(responses[i]->errorString(), cases[i].second) << cases[i].first;
}

}  // namespace
