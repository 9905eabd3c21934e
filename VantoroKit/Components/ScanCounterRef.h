// A scan counter handed to pages: models expose their `ScanCounter` through
// one of these so that the progress display can sample it. Does not own the
// counter. REQUIRES: the counter outlives this object (make it a child of
// the model that owns the counter).
#pragma once

#include <QObject>

#include "VantoroKit/Core/ScanCounter.h"

class ScanCounterRef : public QObject {
  Q_OBJECT

 public:
  explicit ScanCounterRef(ScanCounter* counter, QObject* parent = nullptr) : QObject(parent), counter_(counter) {}

  ScanCounter* counter() const { return counter_; }

 private:
  ScanCounter* counter_;
};
