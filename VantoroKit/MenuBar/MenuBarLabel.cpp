#include "VantoroKit/MenuBar/MenuBarLabel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "VantoroKit/Components/Defaults.h"

namespace {

constexpr double kMarkPoints = 18;  // the mark's side
constexpr double kUnit = 1.0 / 47;  // the table's unit, in points
constexpr double kBarHeight = 85 * kUnit;

// x of the left edge, y of the bottom edge (from the bottom), width; top bar first.
constexpr double kBars[7][3] = {
    {359.25, 737.5, 318.75}, {210.5, 618.5, 552.5}, {125.5, 499.5, 308}, {83, 380.5, 233.75},
    {146.75, 261.5, 265.5},  {200, 142.5, 542},     {338, 23.5, 318.75},
};

// The panel sizes of the icon: small panels, and twice that for dense screens.
constexpr int kSizes[] = {22, 44};

QColor textColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

// `line` in the largest bold font whose run fits `box`, centred in it.
void drawFitted(QPainter& p, const QString& line, const QRectF& box) {
  QFont font = QGuiApplication::font();
  font.setBold(true);
  font.setPixelSize(100);
  QFontMetricsF metrics(font);
  const double scale = std::min(box.width() / std::max(1.0, metrics.horizontalAdvance(line)),
                                box.height() / std::max(1.0, metrics.capHeight() * 1.25));
  font.setPixelSize(std::max(1, static_cast<int>(100 * scale)));
  p.setFont(font);
  p.drawText(box, Qt::AlignCenter, line);
}

}  // namespace

MenuBarLabel::MenuBarLabel(SystemMonitor* monitor, QObject* parent)
    : QObject(parent), monitor_(monitor), defaults_(new Defaults(this)) {
  listening_ = monitor_->listen([this](unsigned changes) {
    if (changes & (SystemMonitor::cpuChanged | SystemMonitor::diskChanged)) mailbox_.deliver([this] { update(); });
  });
  connect(defaults_, &Defaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(MenuBarShows::key.data(), MenuBarShows::key.size())) update();
  });
  update();
}

void MenuBarLabel::update() {
  const QString raw = defaults_->stringValue(QString::fromLatin1(MenuBarShows::key.data(), MenuBarShows::key.size()));
  const MenuBarShows shows = MenuBarShows::fromRawValue(raw.toStdString()).value_or(MenuBarShows{});
  QString text;
  if (shows.value == MenuBarShows::free)
    text = QString::fromStdString(MenuBarShows::freeText(monitor_->disk().free));
  else if (shows.value == MenuBarShows::cpu)
    text = QString::fromStdString(percentText(monitor_->cpu()));
  if (shows == shows_ && text == text_) return;
  shows_ = shows;
  text_ = text;
  emit changed();
}

QString MenuBarLabel::toolTip() const { return text_.isEmpty() ? QStringLiteral("Vantoro") : text_; }

QIcon MenuBarLabel::icon() const {
  QIcon icon;
  const QColor color = textColor();
  for (int size : kSizes) icon.addPixmap(QPixmap::fromImage(image(shows_, text_, size, color)));
  return icon;
}

const QPainterPath& MenuBarLabel::markPath() {
  static const QPainterPath path = [] {
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    const double radius = kBarHeight / 4;
    for (const auto& bar : kBars) {
      // The table counts y from the bottom edge; images count from the top.
      const double top = kMarkPoints - (bar[1] * kUnit + kBarHeight);
      p.addRoundedRect(QRectF(bar[0] * kUnit, top, bar[2] * kUnit, kBarHeight), radius, radius);
    }
    return p;
  }();
  return path;
}

QImage MenuBarLabel::mark(int pixels, const QColor& color) {
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(pixels / kMarkPoints, pixels / kMarkPoints);
  p.fillPath(markPath(), color);
  return out;
}

QImage MenuBarLabel::image(MenuBarShows shows, const QString& text, int pixels, const QColor& color) {
  if (shows.value == MenuBarShows::icon || text.isEmpty()) return mark(pixels, color);
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color);
  const QRectF box(0, 0, pixels, pixels);
  const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
  if (space < 0) {
    // "n%": one line across the icon.
    drawFitted(p, text, box.adjusted(0, pixels * 0.2, 0, -pixels * 0.2));
  } else {
    // "245 GB": the number over its unit.
    drawFitted(p, text.left(space), QRectF(0, 0, pixels, pixels * 0.55));
    drawFitted(p, text.mid(space + 1), QRectF(pixels * 0.15, pixels * 0.55, pixels * 0.7, pixels * 0.45));
  }
  return out;
}
