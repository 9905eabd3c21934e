// image://thumb/<percent-encoded path>: a thumbnail of the picture in a file,
// made from the full image with its orientation applied (ImageSource), its
// longer side at most 320 pixels; with a requested size it is scaled further
// to cover that size. Every request is decoded on one pool of
// Parallel::width() threads, so a page of hundreds of photos holds at most
// that many decodes in memory at once; a request cancelled before its turn is
// not decoded. A file that is no readable picture answers with an error, so
// the Image shows nothing: "Too much to decode for its size" for a picture
// refused for declaring more than its size carries, "No thumbnail" for any
// other. Nothing is cached: each request decodes again.
#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

class ThumbProvider : public QQuickAsyncImageProvider {
 public:
  // The longest side of a thumbnail.
  static constexpr int kMaxSide = 320;

  ThumbProvider();
  ~ThumbProvider() override;
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

 private:
  QThreadPool pool_;
};
