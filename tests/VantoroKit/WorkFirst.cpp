#include "tests/VantoroKit/WorkFirst.h"

#include <dlfcn.h>

#include <QRunnable>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {

// Held on the thread that made a WorkFirst only: a job that hands on work of
// its own must not wait for itself.
thread_local int holding = 0;

using Start = void (*)(QThreadPool*, QRunnable*, int);

// Qt's own QThreadPool::start, found past this program's.
Start qtStart() {
  static const Start start = [] {
    auto found = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN11QThreadPool5startEP9QRunnablei"));
    if (!found) {
      std::fprintf(stderr, "WorkFirst: QThreadPool::start not found in Qt\n");
      std::abort();
    }
    return found;
  }();
  return start;
}

}  // namespace

// This program's definition comes before the one in Qt's library, for every
// call this program makes (QtConcurrent::run's included: it is compiled here).
void QThreadPool::start(QRunnable* runnable, int priority) {
  qtStart()(this, runnable, priority);
  if (holding > 0) waitForDone();
}

namespace testenv {

WorkFirst::WorkFirst() {
  qtStart();
  ++holding;
}

WorkFirst::~WorkFirst() { --holding; }

}  // namespace testenv
