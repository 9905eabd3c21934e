// The history model as the QML type `HistoryModel`: each page that makes one
// gets its own, over History::shared() and the real helper client.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "VantoroKit/History/HistoryModel.h"

class HistoryModelType : public HistoryModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(HistoryModel)

 public:
  explicit HistoryModelType(QObject* parent = nullptr) : HistoryModel(parent) {}
};
