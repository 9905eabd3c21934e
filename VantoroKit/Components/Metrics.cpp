#include "VantoroKit/Components/Metrics.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOption>

int Metrics::dialogMargin() {
  static const int margin = [] {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 11;
    QStyleOption window;
    window.state |= QStyle::State_Window;  // a top-level window's margin, not a nested layout's
    const int m = QApplication::style()->pixelMetric(QStyle::PM_LayoutLeftMargin, &window);
    return m > 0 ? m : 11;
  }();
  return margin;
}
