/*
 * Checks the application's own update feed on request and words the outcome for the user. The
 * constructor describes the running application as if it were an installed bundle, so the check
 * can go through the same UpdateChecker::sparkle() call. checkForUpdates() runs that call on a
 * worker thread, and the finished handler turns its outcome into a title, text and link and emits
 * them. One flag, touched only on the object's own thread, keeps checks from overlapping.
 */
#include "VantoroKit/Updates/SoftwareUpdater.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include "BuildInfo.h"

SoftwareUpdater::SoftwareUpdater(std::string feed, UpdateChecker::Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
  self_.name = "Vantoro";
  self_.bundleID = BuildInfo::bundleIdentifier;
  self_.version = BuildInfo::version;
  self_.build = BuildInfo::version;
  self_.feed = std::move(feed);
}

void SoftwareUpdater::checkForUpdates() {
  if (checking_) return;
  // The flag is set before the signal goes out, so a slot that calls back into this method returns
  // at once.
  checking_ = true;
  emit canCheckForUpdatesChanged();
  auto* watcher = new QFutureWatcher<UpdateChecker::Outcome>(this);
  // Connecting before setFuture() ensures that a check finishing quickly is not missed. With
  // `this` as context and parent, the handler cannot run after the updater is destroyed.
  connect(watcher, &QFutureWatcher<UpdateChecker::Outcome>::finished, this, [this, watcher] {
    watcher->deleteLater();
    QString title, text, link;
    answer(watcher->result(), title, text, link);
    // The flag is cleared before answered() is emitted, so a slot showing the answer may start
    // another check.
    checking_ = false;
    emit canCheckForUpdatesChanged();
    emit answered(title, text, link);
  });
  // The worker gets copies of the description and the configuration, so it never reads members of
  // an updater that may be gone.
  watcher->setFuture(
      QtConcurrent::run([app = self_, config = config_] { return UpdateChecker::sparkle(app, config); }));
}

void SoftwareUpdater::answer(const UpdateChecker::Outcome& outcome, QString& title, QString& text, QString& link) {
  const QString current = QString::fromLatin1(BuildInfo::version);
  // The link stays empty unless an update carries a feed item with a download address, so
  // receivers must accept an empty link.
  link.clear();
  if (!outcome.ok) {
    title = QStringLiteral("Update check failed");
    text = QStringLiteral("The update feed couldn't be read. Try again later.");
  } else if (!outcome.update) {
    title = QStringLiteral("You're up to date");
    text = QStringLiteral("Vantoro ") + current + QStringLiteral(" is the newest version.");
  } else {
    title = QStringLiteral("A new version of Vantoro is available");
    text = QStringLiteral("Vantoro ") + QString::fromStdString(outcome.update->available) +
           QStringLiteral(" is available; you have ") + current + QStringLiteral(".");
    if (outcome.update->item && outcome.update->item->url) link = QString::fromStdString(*outcome.update->item->url);
  }
}

namespace Updates {

std::unique_ptr<SoftwareUpdater> makeController(const std::string& feed, UpdateChecker::Config config) {
  if (!feed.starts_with("https://") || feed.size() == 8) return nullptr;
  return std::make_unique<SoftwareUpdater>(feed, std::move(config));
}

SoftwareUpdater* controller() {
  // Built on the first call and kept from then on. A rejected feed leaves a null pointer for the
  // rest of the process, so callers must check for it.
  static SoftwareUpdater* instance = makeController(BuildInfo::updateFeed).release();  // kept for the process
  return instance;
}

}  // namespace Updates
