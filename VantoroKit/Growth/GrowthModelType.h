// GrowthModel::shared() as the QML singleton `GrowthModel`, outside the
// app store: the page and everything else in the program see one model.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSEngine>

#include "VantoroKit/Growth/GrowthModel.h"

struct GrowthModelType {
  Q_GADGET
  QML_FOREIGN(GrowthModel)
  QML_NAMED_ELEMENT(GrowthModel)
  QML_SINGLETON

 public:
  static GrowthModel* create(QQmlEngine*, QJSEngine*) {
    GrowthModel* m = GrowthModel::shared();
    QJSEngine::setObjectOwnership(m, QJSEngine::CppOwnership);  // the engine must not delete it
    return m;
  }
};
