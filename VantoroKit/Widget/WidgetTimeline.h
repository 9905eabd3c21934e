// The widget's timeline as the widget program runs it (QML type
// `WidgetTimeline`): publishes the current entry, asks for the next one when
// the timeline's renewal date comes, and at once when the snapshot's writer
// replaces "widget.json" (Linux has no widget system to carry the writer's
// reload request, so the widget watches the shared folder itself).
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

 public:
  // Reads the first timeline at once.
  explicit WidgetTimeline(QObject* parent = nullptr);

  QVariantMap entry() const { return entry_; }
  QDateTime reloadAt() const { return reloadAt_; }
  QString watched() const { return watched_; }

  // Asks for a new timeline now.
  Q_INVOKABLE void reload();
  // The provider's fixed sample, in the form of `entry`.
  Q_INVOKABLE static QVariantMap placeholder();
  static QVariantMap toVariant(const VantoroWidget::Entry& entry);

 signals:
  void entryChanged();

 private:
  void watch();
  // The container, or its nearest existing parent; empty without a home.
  static QString nearestFolder();

  QFileSystemWatcher watcher_;
  QTimer renewal_;
  QVariantMap entry_;
  QDateTime reloadAt_;
  QString watched_;
};
