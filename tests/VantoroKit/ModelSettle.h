// A wait for the models' work in flight: what it posts is delivered before
// a test checks that nothing more came.
#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include "Platform/Services/Background.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace testenv {

// Lets the work already started finish and hands over what it posted: waits
// for the background jobs and the shared thread pool's tasks to end, then
// delivers the events they queued for this thread. A result that would come
// late has come then. REQUIRES: nothing started is held by the test.
inline void settle() {
  app();
  Background::waitIdle();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace testenv
