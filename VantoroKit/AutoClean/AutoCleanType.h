// AutoClean::shared() as the QML singleton `AutoClean`: the page and the
// app's one-click clean see the one instance of the process.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSEngine>
#include <QQmlEngine>

#include "VantoroKit/AutoClean/AutoClean.h"

struct AutoCleanType {
  Q_GADGET
  QML_FOREIGN(AutoClean)
  QML_NAMED_ELEMENT(AutoClean)
  QML_SINGLETON

 public:
  static AutoClean* create(QQmlEngine*, QJSEngine*) {
    AutoClean* m = AutoClean::shared();
    QJSEngine::setObjectOwnership(m, QJSEngine::CppOwnership);  // the engine must not delete it
    return m;
  }
};
