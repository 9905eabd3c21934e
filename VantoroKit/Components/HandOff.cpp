#include "VantoroKit/Components/HandOff.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <thread>

#include "Platform/Services/Workspace.h"

HandOff* HandOff::instance() {
  // Never deleted: a hand-off still waiting when the application ends may answer after it.
  static HandOff* one = new HandOff;
  return one;
}

namespace {

std::function<QObject*()>& askerNow() {
  static std::function<QObject*()> asker;
  return asker;
}

}  // namespace

void HandOff::setAsker(std::function<QObject*()> asker) { askerNow() = std::move(asker); }

void HandOff::run(std::function<bool()> work, std::function<QString()> why) {
  HandOff* self = instance();
  // Who asked is known now; by the time of the answer another window may have the keys.
  QPointer<QObject> asker = askerNow() ? askerNow()() : nullptr;
  // The other program's answer may take seconds (xdg-open searching for an
  // opener) or as long as the program it started runs (xdg-open waits for
  // some): on a thread of its own, which the application's end never waits for.
  std::thread([self, asker, work = std::move(work), why = std::move(why)] {
    if (work()) return;
    QMetaObject::invokeMethod(
        self, [self, asker, text = why()] { emit self->failed(text, asker.data()); }, Qt::QueuedConnection);
  }).detach();
}

bool HandOff::openUrl(const QString& url) {
  QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.scheme().isEmpty()) return false;
  // A local file goes by its path, so xdg-open sees no text it could take for an option.
  const std::string target = QFile::encodeName(u.isLocalFile() ? u.toLocalFile() : QString()).toStdString();
  run([target,
       link = u.toString(QUrl::FullyEncoded).toStdString()] { return Workspace::open(target.empty() ? link : target); },
      [u] { return nothingOpens(u, Workspace::canOpen()); });
  return true;
}

void HandOff::openSettings(const QString& pane) {
  run([p = pane.toStdString()] { return Workspace::openSettings(p); }, [] { return noSettings(); });
}

QString HandOff::noFileManager(bool folder) {
  return folder ? QStringLiteral(
                      "No file manager is installed to show this folder (install nautilus or another file manager)")
                : QStringLiteral(
                      "No file manager is installed to show this file (install nautilus or another file manager)");
}

QString HandOff::nothingOpens(const QUrl& url, bool opener) {
  if (!opener) return QStringLiteral("Nothing can open this here (install xdg-utils)");
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return QStringLiteral("No web browser is installed to open this link (install firefox-esr or another browser)");
  if (url.isLocalFile()) {
    if (QFileInfo(url.toLocalFile()).isDir()) return noFileManager(true);
    return QStringLiteral("No app is installed to open this file");
  }
  return QStringLiteral("No app is installed to open this link");
}

QString HandOff::noSettings() {
  return QStringLiteral("The settings app could not be opened (install gnome-control-center or systemsettings)");
}
