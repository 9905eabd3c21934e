// Runs a model's work on a worker thread and hands the result back to the
// model's own thread.
#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// Runs `work` on a worker thread and hands its result to `done` on the
// thread of `context`, always through the event loop: a continuation
// attached to a future that has already finished would run at once, inside
// the call that started the work. Nothing is delivered once `context` is
// gone; callers wait for the returned future before they go.
template <class Work, class Done>
QFuture<void> inBackground(QObject* context, Work work, Done done) {
  return QtConcurrent::run([context, work = std::move(work), done = std::move(done)]() mutable {
    auto result = work();
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
  });
}

// The same on `pool`: for work that mostly waits (on another program, say),
// which should not hold the shared pool's threads meanwhile.
template <class Work, class Done>
QFuture<void> inBackground(QThreadPool* pool, QObject* context, Work work, Done done) {
  return QtConcurrent::run(pool, [context, work = std::move(work), done = std::move(done)]() mutable {
    auto result = work();
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
  });
}
