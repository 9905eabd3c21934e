#include "VantoroKit/Components/Palette.h"

#include <QGuiApplication>
#include <QPalette>

QColor Palette::brand() {
  static const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
  return c;
}

QColor Palette::primary() const { return QGuiApplication::palette().color(QPalette::WindowText); }

QColor Palette::secondary() const {
  QColor c = QGuiApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.6f);
  return c;
}

QColor Palette::tertiary() const {
  QColor c = QGuiApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.4f);
  return c;
}

QColor Palette::quaternary() const {
  QColor c = QGuiApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.1f);
  return c;
}

QColor Palette::separator() const {
  QColor c = QGuiApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.12f);
  return c;
}
