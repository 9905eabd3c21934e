// The two permissions the app asks for (QML singleton `Access`): full disk
// access and approval of the privileged helper. Main thread only.
//
// Linux has no full-disk-access control: access is always granted and its
// settings link does nothing. Approval is Admin's: the helper's service
// installed and enabled by an administrator, asked for through polkit. The
// folders where that approval shows are watched (inotify), so an approval
// given outside the app is read again when it happens, never by polling.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

#include "Platform/Services/NotificationCenter.h"

class Access : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool approved READ approved NOTIFY approvedChanged)
  // An administrator is being asked (requestAccess() has not ended).
  Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
  // One line on how the last request ended when it did not approve the
  // helper; empty otherwise and while one runs.
  Q_PROPERTY(QString approvalNote READ approvalNote NOTIFY askingChanged)

 public:
  explicit Access(QObject* parent = nullptr);
  ~Access() override;

  Q_INVOKABLE bool hasFullDiskAccess() const;
  Q_INVOKABLE void openFullDiskAccessSettings() const;

  bool approved() const;
  // Reads the helper's service status off the main thread, then applies it;
  // emits refreshed() afterwards, changed or not.
  Q_INVOKABLE void refresh();
  bool asking() const { return asking_; }
  QString approvalNote() const { return approvalNote_; }
  // Asks an administrator to approve the helper (off the main thread), then
  // reads the approval again; a second call while one asks does nothing.
  Q_INVOKABLE void requestAccess();
  // Records a new approval; posts "vantoroAccessChanged" when it changed.
  Q_INVOKABLE void apply(bool approved);

 signals:
  void approvedChanged();
  void refreshed();
  void askingChanged();

 private:
  // Watches the approval's folders that exist now (one appears when the first socket is enabled).
  void watchApproval();

  NotificationCenter::Token token_ = 0;
  QFileSystemWatcher* approvalWatch_ = nullptr;
  bool refreshQueued_ = false;  // a change seen there awaits its refresh
  bool asking_ = false;
  QString approvalNote_;
};
