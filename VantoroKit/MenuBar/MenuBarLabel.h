// The tray extra's label: what the panel icon shows and its tooltip, drawn
// from the system monitor's readings and the setting "menuBarShows".
//
// Panels show icons, not text, so the label is one image: the mark (seven
// bars, filled in the palette's window-text colour) in "icon" mode, or the
// figure itself in "free" and "cpu" modes. The tooltip is the label's text
// (or the app's name beside the mark alone). `changed` fires when the text
// or the mode changes, not on every reading. Lives on the main thread,
// where it hears the monitor's readings; the monitor must outlive the label.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QString>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/MenuBar/MenuBarShows.h"
#include "VantoroKit/Monitor/SystemMonitor.h"

class Defaults;

class MenuBarLabel : public QObject {
  Q_OBJECT

 public:
  explicit MenuBarLabel(SystemMonitor* monitor, QObject* parent = nullptr);

  // The stored "menuBarShows"; "icon" when absent or not one of the raw values.
  MenuBarShows shows() const { return shows_; }
  // The label's text: the free space, "n%", or empty beside the mark alone.
  const QString& text() const { return text_; }
  QString toolTip() const;
  // The label drawn at the sizes panels ask for.
  QIcon icon() const;

  // The label as an image of `pixels` square: the mark for `icon`, else `text`.
  static QImage image(MenuBarShows shows, const QString& text, int pixels, const QColor& color);
  // The mark's outline in points, 18 x 18, y growing downwards; made once.
  static const QPainterPath& markPath();
  // The mark filled in `color` on a clear image of `pixels` square.
  static QImage mark(int pixels, const QColor& color);

 signals:
  void changed();

 private:
  void update();

  SystemMonitor* monitor_;
  Defaults* defaults_;
  MenuBarShows shows_;
  QString text_;
  Mailbox mailbox_{this};
  SystemMonitor::Listening listening_;  // dropped first: nothing is heard once the label goes
};
