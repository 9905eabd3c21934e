#include "VantoroKit/Components/Thumbs.h"

#include <QImage>
#include <QMetaObject>
#include <QRunnable>
#include <QUrl>

#include <atomic>

#include "Platform/Images/ImageSource.h"
#include "VantoroKit/Core/Parallel.h"

namespace {

// The thumbnail of the picture at `path`, or none and the reason.
QImage decode(const QString& path, const QSize& requested, QString& error) {
  ImageSource::Failure why = ImageSource::Failure::unreadable;
  const auto thumb = ImageSource::thumbnail(path.toStdString(), ThumbProvider::kMaxSide, &why);
  if (!thumb) {
    error = why == ImageSource::Failure::refused ? QStringLiteral("Too much to decode for its size")
                                                 : QStringLiteral("No thumbnail");
    return {};
  }
  QImage image = QImage(thumb->rgb.data(), thumb->width, thumb->height, thumb->width * 3, QImage::Format_RGB888).copy();
  if (requested.width() > 0 && requested.height() > 0 && requested.width() < image.width() &&
      requested.height() < image.height())
    image = image.scaled(requested, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image;
}

// One request, run on the pool. The response is its runnable (not deleted by
// the pool) and announces `finished` exactly once, also when cancelled; the
// engine deletes it after. The announcement is queued to the thread that asked:
// Qt's image reader connects to `finished` only after the request returns, and
// a signal sent from the pool before that is lost, leaving the Image loading
// for good.
class ThumbResponse : public QQuickImageResponse, public QRunnable {
 public:
  ThumbResponse(const QString& path, const QSize& requested) : path_(path), requested_(requested) {
    setAutoDelete(false);
  }

  void run() override {
    if (!cancelled_.load()) image_ = decode(path_, requested_, error_);
    if (image_.isNull() && error_.isEmpty()) error_ = QStringLiteral("No thumbnail");
    QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
  }

  QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(image_); }
  QString errorString() const override { return error_; }
  void cancel() override { cancelled_.store(true); }

 private:
  const QString path_;
  const QSize requested_;
  std::atomic<bool> cancelled_{false};
  QImage image_;
  QString error_;
};

}  // namespace

ThumbProvider::ThumbProvider() { pool_.setMaxThreadCount(int(Parallel::width())); }

ThumbProvider::~ThumbProvider() { pool_.waitForDone(); }

QQuickImageResponse* ThumbProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new ThumbResponse(QUrl::fromPercentEncoding(id.toUtf8()), requestedSize);
  pool_.start(response);
  return response;
}
