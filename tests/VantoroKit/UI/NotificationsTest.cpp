#include "VantoroKit/Components/Notifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

TEST(Notifications, GrowthRecordedReachesPagesOnTheMainThreadWithItsRoot) {
  int argc = 1;
  char a0[] = "vantoro";
  char* argv[] = {a0, nullptr};
  QCoreApplication app(argc, argv);
  Notifications n;
  QStringList roots;
  bool onMain = true;
  QObject::connect(&n, &Notifications::growthRecorded, [&](const QString& root) {
    roots << root;
    onMain = onMain && QThread::currentThread() == app.thread();
  });
  std::thread([] { NotificationCenter::post(kGrowthRecorded, "/home/me/Documents"); }).join();
  EXPECT_TRUE(roots.isEmpty());  // queued for the main thread's event loop
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (roots.isEmpty() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(roots, QStringList{QStringLiteral("/home/me/Documents")});
  EXPECT_TRUE(onMain);
}
