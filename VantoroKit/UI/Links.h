// Links opened with the application (QML singleton `Links`): the main
// window's content takes a pending clean request and asks first; the clean
// itself runs here, so it ends even when the window closes meanwhile.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class QJSEngine;
class QQmlEngine;

class Links : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // The instance of this process.
  static Links* shared();
  static Links* create(QQmlEngine*, QJSEngine*);

  // Links of other schemes or hosts are dropped without a word.
  Q_INVOKABLE void open(const QStringList& urls);
  // True once per clean request: the caller shows the question.
  Q_INVOKABLE bool takeCleanRequest();
  // The one-click clean of the safe junk, then a notification and
  // "vantoroDidClean". Returns at once.
  Q_INVOKABLE void clean();

  // The notification's title and body for the bytes freed.
  static std::pair<std::string, std::string> notice(int64_t freed);

  // Where notifications go; the desktop's notification server by default.
  std::function<void(const std::string& title, const std::string& body)> notify;

 signals:
  void cleanRequested();
  // After a clean, with the bytes freed.
  void cleaned(qint64 freed);

 private:
  explicit Links(QObject* parent = nullptr);
  bool cleanRequest_ = false;
};
