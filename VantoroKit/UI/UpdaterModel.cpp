#include "VantoroKit/UI/UpdaterModel.h"

#include "VantoroKit/Updates/SoftwareUpdater.h"

UpdaterModel::UpdaterModel(QObject* parent) : UpdaterModel(Updates::controller(), parent) {}

UpdaterModel::UpdaterModel(SoftwareUpdater* updater, QObject* parent) : QObject(parent), updater_(updater) {
  if (!updater_) return;
  connect(updater_, &SoftwareUpdater::canCheckForUpdatesChanged, this, &UpdaterModel::follow);
  connect(updater_, &SoftwareUpdater::answered, this, &UpdaterModel::answered);
  follow();  // the initial value, then every change
}

void UpdaterModel::follow() {
  const bool can = updater_->canCheckForUpdates();
  if (can == canCheck_) return;
  canCheck_ = can;
  emit canCheckChanged();
}

void UpdaterModel::check() {
  if (updater_ && canCheck_) updater_->checkForUpdates();
}
