// The two permissions the app asks for (QML singleton `Access`): full disk
// access and approval of the privileged helper. Main thread only.
//
// Linux has no full-disk-access control: access is always granted and its
// settings link does nothing. Approval is Admin's: the helper's service
// installed and enabled by an administrator.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Platform/Services/NotificationCenter.h"

class Access : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool approved READ approved NOTIFY approvedChanged)

 public:
  explicit Access(QObject* parent = nullptr);
  ~Access() override;

  Q_INVOKABLE bool hasFullDiskAccess() const;
  Q_INVOKABLE void openFullDiskAccessSettings() const;

  bool approved() const;
  // Reads the helper's service status off the main thread, then applies it;
  // emits refreshed() afterwards, changed or not.
  Q_INVOKABLE void refresh();
  // Registers the helper if needed and opens the place where it is approved.
  Q_INVOKABLE void requestAccess();
  // Records a new approval; posts "vantoroAccessChanged" when it changed.
  Q_INVOKABLE void apply(bool approved);

 signals:
  void approvedChanged();
  void refreshed();

 private:
  NotificationCenter::Token token_ = 0;
};
