#include "VantoroKit/Components/Symbols.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace Symbols {
namespace {

constexpr const char* kAdwaita = "/usr/share/icons/Adwaita/scalable/";
constexpr const char* kOwn = ":/qt/qml/Vantoro/symbols/";

struct Row {
  const char* name;
  const char* file;  // "category/icon-name" in Adwaita, or "=" for our own drawing
};

// Symbol name -> image. "=" means symbols/<name>.svg of our own.
constexpr Row kTable[] = {
    // Tools and places
    {"sparkles", "="},
    {"trash", "places/user-trash-symbolic"},
    {"icloud.and.arrow.down", "="},
    {"icloud", "status/weather-overcast-symbolic"},
    {"shippingbox", "mimetypes/package-x-generic-symbolic"},
    {"arrow.down.app", "status/software-update-available-symbolic"},
    {"terminal", "legacy/utilities-terminal-symbolic"},
    {"lock.shield", "status/security-high-symbolic"},
    {"heart.text.square", "="},
    {"doc.badge.ellipsis", "mimetypes/x-office-document-symbolic"},
    {"doc.on.doc", "actions/edit-copy-symbolic"},
    {"photo.on.rectangle.angled", "mimetypes/image-x-generic-symbolic"},
    {"photo.on.rectangle", "mimetypes/image-x-generic-symbolic"},
    {"photo", "mimetypes/image-x-generic-symbolic"},
    {"chart.pie", "="},
    {"power", "actions/system-shutdown-symbolic"},
    {"wrench.and.screwdriver", "categories/preferences-system-symbolic"},
    {"calendar.badge.clock", "status/appointment-soon-symbolic"},
    {"chart.line.uptrend.xyaxis", "="},
    {"chart.line.downtrend.xyaxis", "="},
    {"clock.arrow.circlepath", "actions/document-open-recent-symbolic"},
    {"archivebox", "="},
    {"opticaldiscdrive", "devices/drive-optical-symbolic"},
    {"gauge.with.dots.needle.33percent", "="},
    {"gauge.with.dots.needle.50percent", "="},
    {"gauge.with.dots.needle.67percent", "="},
    {"moon.zzz", "status/weather-clear-night-symbolic"},
    {"folder.badge.gearshape", "="},
    {"square.grid.2x2", "actions/view-app-grid-symbolic"},
    // Drives, files and folders
    {"internaldrive", "devices/drive-harddisk-symbolic"},
    // Devices a privacy permission guards
    {"camera", "devices/camera-web-symbolic"},
    {"mic", "devices/audio-input-microphone-symbolic"},
    {"keyboard", "devices/input-keyboard-symbolic"},
    {"location", "status/location-services-active-symbolic"},
    {"accessibility", "legacy/preferences-desktop-accessibility-symbolic"},
    {"externaldrive", "devices/drive-harddisk-usb-symbolic"},
    {"folder", "places/folder-symbolic"},
    {"folder.badge.minus", "="},
    {"doc.text", "mimetypes/text-x-generic-symbolic"},
    {"doc.text.magnifyingglass", "actions/system-search-symbolic"},
    {"doc.zipper", "devices/media-zip-symbolic"},
    {"music.note", "mimetypes/audio-x-generic-symbolic"},
    {"film", "mimetypes/video-x-generic-symbolic"},
    {"tray.full", "="},
    {"square.stack.3d.up", "actions/view-paged-symbolic"},
    {"app.dashed", "mimetypes/application-x-executable-symbolic"},
    {"macwindow", "ui/focus-windows-symbolic"},
    {"macwindow.on.rectangle", "actions/view-dual-symbolic"},
    {"puzzlepiece.extension", "mimetypes/application-x-addon-symbolic"},
    {"arrow.up.forward.app", "actions/go-jump-symbolic"},
    {"arrow.down.circle", "places/folder-download-symbolic"},
    {"arrow.triangle.2.circlepath", "actions/view-refresh-symbolic"},
    {"line.3.horizontal.decrease.circle", "actions/view-sort-descending-symbolic"},
    // Status and readings
    {"checkmark.circle", "="},
    {"checkmark.circle.fill", "="},
    {"checkmark.shield", "status/security-high-symbolic"},
    {"circle", "="},
    {"circle.fill", "="},
    {"exclamationmark.triangle", "status/dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "status/dialog-warning-symbolic"},
    {"exclamationmark.circle.fill", "status/dialog-error-symbolic"},
    {"info.circle", "status/dialog-information-symbolic"},
    {"questionmark.circle", "status/dialog-question-symbolic"},
    {"battery.100", "status/battery-level-100-symbolic"},
    {"battery.25", "status/battery-level-20-symbolic"},
    {"cpu", "="},
    {"memorychip", "="},
    {"thermometer.high", "="},
    {"wifi.slash", "status/network-wireless-offline-symbolic"},
    {"bell.badge", "legacy/preferences-system-notifications-symbolic"},
    {"gearshape", "emblems/emblem-system-symbolic"},
    {"gearshape.2", "emblems/emblem-system-symbolic"},
    {"hammer", "categories/applications-engineering-symbolic"},
    {"person.2", "legacy/system-users-symbolic"},
    {"building.2", "places/network-workgroup-symbolic"},
    {"iphone.gen3", "devices/phone-symbolic"},
    {"camera.viewfinder", "devices/camera-photo-symbolic"},
    {"rectangle.dashed.badge.record", "actions/media-record-symbolic"},
    {"apple.logo", "devices/computer-symbolic"},
    // System Junk categories
    {"globe", "legacy/web-browser-symbolic"},
    {"paintbrush", "categories/applications-graphics-symbolic"},
    {"iphone", "devices/phone-apple-iphone-symbolic"},
    {"paperclip", "status/mail-attachment-symbolic"},
    {"icloud", "status/weather-overcast-symbolic"},
    // Maintenance tasks
    {"network", "places/network-workgroup-symbolic"},
    // Controls
    {"magnifyingglass", "="},
    {"chevron.left", "="},
    {"chevron.right", "="},
    {"chevron.down", "="},
    {"chevron.up", "actions/go-up-symbolic"},
};

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> t = [] {
    QHash<QString, QString> h;
    for (const Row& r : kTable) {
      QString file = QString::fromLatin1(r.file);
      h.insert(QString::fromLatin1(r.name),
               file == QLatin1String("=")
                   ? QString::fromLatin1(kOwn) + QString::fromLatin1(r.name) + QStringLiteral(".svg")
                   : QString::fromLatin1(kAdwaita) + file + QStringLiteral(".svg"));
    }
    return h;
  }();
  return t;
}

}  // namespace

QString source(const QString& name) { return table().value(name); }

QStringList names() { return table().keys(); }

}  // namespace Symbols

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requested) {
  const qsizetype at = id.lastIndexOf(QLatin1Char('@'));
  const QString name = at < 0 ? id : id.left(at);
  QColor color = at < 0 ? QColor(Qt::black) : QColor(QLatin1Char('#') + id.mid(at + 1));
  if (!color.isValid()) color = Qt::black;

  const QSize out(requested.width() > 0 ? requested.width() : 16, requested.height() > 0 ? requested.height() : 16);
  if (size) *size = out;
  QImage img(out, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);

  const QString file = Symbols::source(name);
  if (file.isEmpty() || !QFile::exists(file)) return img;
  QSvgRenderer svg(file);
  if (!svg.isValid()) return img;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Symbolic icons are drawn in one ink; keep their shape and paint it in the asked colour.
  QSizeF natural = svg.defaultSize();
  if (natural.isEmpty()) natural = QSizeF(16, 16);
  QSizeF fitted = natural.scaled(QSizeF(out), Qt::KeepAspectRatio);
  svg.render(&p, QRectF((out.width() - fitted.width()) / 2, (out.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height()));
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(img.rect(), color);
  return img;
}
