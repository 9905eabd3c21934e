#include "VantoroKit/UI/SettingsActions.h"

#include <QFutureWatcher>
#include <QVariantMap>
#include <QtConcurrent>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Admin/AgentService.h"
#include "VantoroKit/MenuBar/MenuBarShows.h"

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Runs `work` on a worker and `then` with its result back on `owner`'s thread.
template <typename T, typename Work, typename Then>
void offMain(QObject* owner, Work work, Then then) {
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, then] {
    watcher->deleteLater();
    then(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

SettingsActions::SettingsActions(QObject* parent) : QObject(parent) {}

QVariantList SettingsActions::showsChoices() {
  QVariantList out;
  for (const MenuBarShows& c : MenuBarShows::allCases)
    out << QVariantMap{{QStringLiteral("title"), text(c.title())}, {QStringLiteral("raw"), text(c.rawValue())}};
  return out;
}

void SettingsActions::runThenRead(std::function<void()> first) {
  offMain<bool>(
      this,
      [first = std::move(first)] {
        if (first) first();
        return AgentService::blockedInSettings();
      },
      [this](bool blocked) {
        if (agentBlocked_ == blocked) return;
        agentBlocked_ = blocked;
        emit agentBlockedChanged();
      });
}

void SettingsActions::applyAgent() {
  runThenRead([] { AgentService::apply(); });
}

void SettingsActions::refreshAgentStatus() { runThenRead({}); }

void SettingsActions::removeHelper() {
  offMain<bool>(
      this,
      [] {
        Admin::uninstallHelper();
        return true;
      },
      [this](bool) { emit helperRemoved(); });
}
