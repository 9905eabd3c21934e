#include "VantoroKit/Components/OwnPools.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <vector>

namespace {

// Only the thread of the application touches these.
std::vector<QPointer<QThreadPool>>& pools() {
  static auto* all = new std::vector<QPointer<QThreadPool>>;
  return *all;
}

bool waitPending = false;

void waitForAll() {
  waitPending = false;
  for (const QPointer<QThreadPool>& pool : pools())
    if (pool) pool->waitForDone();
  pools().clear();
}

}  // namespace

namespace OwnPools {

void add(QThreadPool* pool) {
  auto& all = pools();
  std::erase_if(all, [](const QPointer<QThreadPool>& p) { return p.isNull(); });
  all.emplace_back(pool);
  // Post routines are spent by the application that runs them: one per application.
  if (!waitPending) {
    waitPending = true;
    qAddPostRoutine(waitForAll);
  }
}

bool busy() {
  if (QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
  for (const QPointer<QThreadPool>& pool : pools())
    if (pool && pool->activeThreadCount() > 0) return true;
  return false;
}

}  // namespace OwnPools
