// The thumbnail provider says why a file gave no thumbnail: a picture
// refused for declaring more than its size carries, or none at all; and it
// announces a request done only once the asker can hear it.
#include "VantoroKit/Components/Thumbs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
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

// Qt's reader connects to `finished` after the request returns, however soon
// the decode ends: the signal must reach a connection made only then, once the
// asking thread turns its events again.
TEST(Thumbs, ARequestDoneBeforeItIsHeardIsStillAnnounced) {
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  testenv::TempDir dir;
  testenv::writeFile(dir / "text.png", "not a picture");
  auto provider = std::make_unique<ThumbProvider>();
  std::unique_ptr<QQuickImageResponse> response(provider->requestImageResponse(
      QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(dir / "text.png"))), QSize()));
  provider.reset();  // the decode is over before anyone listens
  bool heard = false;
  QObject::connect(response.get(), &QQuickImageResponse::finished, &app, [&] { heard = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(heard);
  EXPECT_EQ(response->errorString(), "No thumbnail");
}

}  // namespace
