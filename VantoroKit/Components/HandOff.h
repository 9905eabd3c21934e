// Work handed to another program (a file manager, a browser, the desktop's
// settings): it runs off the main thread for as long as it takes, and a
// failure comes back as one line on the main thread, through the one
// instance's `failed`, with the window that asked, so that only that
// window's notice line says it (`Files` passes it on to pages). Main thread
// only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class HandOff : public QObject {
  Q_OBJECT

 public:
  static HandOff* instance();

  // Runs `work` on a thread of its own; when it answers false, `failed` carries
  // the line `why` gives (made on that thread too) and the asker of the moment
  // of the call.
  static void run(std::function<bool()> work, std::function<QString()> why);

  // Tells who asks at the moment of a call: the window whose control asked,
  // as the pages' layer knows it (the one with the keys). Nobody when unset.
  static void setAsker(std::function<QObject*()> asker);

  // Opens a URL (a folder, a file, a web or settings link) with the desktop
  // (xdg-open); false when it is no URL. A failure says what to install.
  static bool openUrl(const QString& url);
  // Starts the desktop's settings program on the page that stands for a
  // system settings pane (Workspace::openSettings); a failure says so.
  static void openSettings(const QString& pane);

  // The lines of the common failures: no file manager to show a file (or a
  // folder); nothing to open `url` (`opener` false: xdg-open itself is
  // missing); no settings program to open a settings page.
  static QString noFileManager(bool folder = false);
  static QString nothingOpens(const QUrl& url, bool opener);
  static QString noSettings();

 signals:
  // `asker`: who asked, when known and still there; null otherwise.
  void failed(const QString& text, QObject* asker);

 private:
  using QObject::QObject;
};
