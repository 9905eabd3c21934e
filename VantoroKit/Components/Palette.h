// Colours pages share (QML singleton `Colors`;
// QtQuick already has a `Color`): `brand`, the system accent
// colour, read once on first use, and the standard colours the pages name.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

class Palette : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Colors)
  QML_SINGLETON
  Q_PROPERTY(QColor brand READ brand CONSTANT)
  Q_PROPERTY(QColor primary READ primary CONSTANT)
  Q_PROPERTY(QColor secondary READ secondary CONSTANT)
  Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
  Q_PROPERTY(QColor quaternary READ quaternary CONSTANT)
  Q_PROPERTY(QColor separator READ separator CONSTANT)
  Q_PROPERTY(QColor orange READ orange CONSTANT)
  Q_PROPERTY(QColor green READ green CONSTANT)
  Q_PROPERTY(QColor yellow READ yellow CONSTANT)
  Q_PROPERTY(QColor red READ red CONSTANT)
  Q_PROPERTY(QColor blue READ blue CONSTANT)

 public:
  using QObject::QObject;

  static QColor brand();
  QColor primary() const;
  QColor secondary() const;
  // Fainter than secondary: notes beside a header.
  QColor tertiary() const;
  // Faintest: the fill of a picture not shown yet.
  QColor quaternary() const;
  QColor separator() const;
  QColor orange() const { return QColor(0xf0, 0x8a, 0x00); }
  QColor green() const { return QColor(0x2e, 0xa0, 0x43); }
  QColor yellow() const { return QColor(0xe5, 0xb0, 0x00); }
  QColor red() const { return QColor(0xe0, 0x36, 0x2c); }
  QColor blue() const { return QColor(0x1c, 0x71, 0xd8); }
};
