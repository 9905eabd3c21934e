// The app's own updater, in place of a software-update framework: made only
// when the build declares an update feed, it reads that feed with the update
// checker and says what it found. It never installs: the package manager
// owns the installed files, so a newer version's download page is offered
// instead. Main thread only; the check itself runs on a worker.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "VantoroKit/Updates/UpdateChecker.h"

class SoftwareUpdater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

 public:
  // `config` is for tests (another trust store, system version).
  explicit SoftwareUpdater(std::string feed, UpdateChecker::Config config = {}, QObject* parent = nullptr);

  // False while a check runs.
  bool canCheckForUpdates() const { return !checking_; }
  // The user asked: reads the feed, then `answered`. Ignored while a check runs.
  Q_INVOKABLE void checkForUpdates();

  // What the check found, as the user is told it; `link` is the newer
  // version's download, empty when there is none.
  static void answer(const UpdateChecker::Outcome& outcome, QString& title, QString& text, QString& link);

 signals:
  void canCheckForUpdatesChanged();
  void answered(const QString& title, const QString& text, const QString& link);

 private:
  AppBundle self_;
  UpdateChecker::Config config_;
  bool checking_ = false;
};

namespace Updates {

// The updater controller of the process, made on first use: none when the
// build declares no update feed (or one that is not an https address).
SoftwareUpdater* controller();

// The controller's rule for a feed: an updater for an https address, else none.
std::unique_ptr<SoftwareUpdater> makeController(const std::string& feed, UpdateChecker::Config config = {});

}  // namespace Updates
