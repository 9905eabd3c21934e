// A wait for the models' work in flight: what it posts is delivered before
// a test checks that nothing more came.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include "Platform/Services/Background.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace testenv {

// Lets the work already started finish and hands over what it posted: waits
// for the background jobs, the shared thread pool's tasks and those of every
// pool the given models own (their QThreadPool children), then delivers the
// events they queued for this thread, until what those events started has
// ended too. A result that would come late has come then. REQUIRES: nothing
// started is held by the test.
template <class... Models>
void settle(const Models&... models) {
  app();
  QList<QThreadPool*> pools{QThreadPool::globalInstance()};
  (pools.append(models.template findChildren<QThreadPool*>()), ...);
  auto busy = [&] {
    for (QThreadPool* pool : pools)
      if (pool->activeThreadCount() > 0) return true;
    return false;
  };
  do {
    Background::waitIdle();
    for (QThreadPool* pool : pools) pool->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  } while (busy());
}

}  // namespace testenv
