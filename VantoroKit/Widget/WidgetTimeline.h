// The widget's timeline as the widget program runs it (QML type
// `WidgetTimeline`): publishes the current entry, asks for the next one when
// the timeline's renewal date comes, and at once when the snapshot's writer
// replaces "widget.json" (Linux has no widget system to carry the writer's
// reload request, so the widget watches the shared folder itself).
//
// While the widget is not on screen (`active` false: its window hidden or
// minimised) the timeline waits: no renewal runs, and what changed meanwhile
// is read when it shows again.
//
// Main thread only; each entry is built synchronously (one volume query and
// one small file read).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include "VantoroKit/Widget/WidgetEntry.h"

class WidgetTimeline : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // {date, total, free, snapshot}; snapshot is null without one, else
  // {junk, batteryHealth, diskStatus, diskFailing} with absent values null.
  Q_PROPERTY(QVariantMap entry READ entry NOTIFY entryChanged)
  Q_PROPERTY(QDateTime reloadAt READ reloadAt NOTIFY entryChanged)
  // The folder watched for the writer's changes: the container, or its
  // nearest existing parent until the writer has made it.
  Q_PROPERTY(QString watched READ watched NOTIFY entryChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  // Reads the first timeline at once.
  explicit WidgetTimeline(QObject* parent = nullptr);

  QVariantMap entry() const { return entry_; }
  QDateTime reloadAt() const { return reloadAt_; }
  QString watched() const { return watched_; }
  bool active() const { return active_; }
  void setActive(bool active);
  // Whether a renewal is waiting to run (tests).
  bool renewing() const { return renewal_.isActive(); }

  // Asks for a new timeline now.
  Q_INVOKABLE void reload();
  // The provider's fixed sample, in the form of `entry`.
  Q_INVOKABLE static QVariantMap placeholder();
  static QVariantMap toVariant(const VantoroWidget::Entry& entry);

 signals:
  void entryChanged();
  void activeChanged();

 private:
  void watch();
  // The container, or its nearest existing parent; empty without a home.
  static QString nearestFolder();

  QFileSystemWatcher watcher_;
  QTimer renewal_;
  QVariantMap entry_;
  QDateTime reloadAt_;
  QString watched_;
  bool active_ = true;
  bool stale_ = false;  // a reload came while inactive
};
