#include "VantoroKit/Growth/BarFill.h"

#include <QBrush>
#include <QLinearGradient>
#include <QVariant>

void BarFill::gradient(QObject* barSet, const QColor& color) {
  if (!barSet) return;
  // In each bar's own box: the top at 0, the foot at 1.
  QLinearGradient g(0, 0, 0, 1);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  g.setColorAt(0, color);
  QColor foot = color;
  foot.setAlphaF(0.45);
  g.setColorAt(1, foot);
  barSet->setProperty("brush", QBrush(g));
}
