// What the settings window asks of the rest of the app (QML singleton
// `SettingsActions`): the label's choices, the agent's registration and its
// status, and removing the helper. Service-manager calls block, so they run
// off the main thread and report back on it. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <functional>

class SettingsActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The service manager says the agent was switched off outside Vantoro.
  Q_PROPERTY(bool agentBlocked READ agentBlocked NOTIFY agentBlockedChanged)

 public:
  explicit SettingsActions(QObject* parent = nullptr);

  // The label's choices in the picker's order: {title, raw}.
  Q_INVOKABLE static QVariantList showsChoices();

  bool agentBlocked() const { return agentBlocked_; }
  // Registers or unregisters the agent by "backgroundChecks", then reads its status.
  Q_INVOKABLE void applyAgent();
  // Reads the agent's status again.
  Q_INVOKABLE void refreshAgentStatus();
  // Drops the helper's connection, unregisters it and records approval false;
  // `helperRemoved` follows on the main thread.
  Q_INVOKABLE void removeHelper();

 signals:
  void agentBlockedChanged();
  void helperRemoved();

 private:
  void runThenRead(std::function<void()> first);
  bool agentBlocked_ = false;
};
