// The Linux words for pages (QML singleton `Words`): the one table of
// Platform/Text/Words.h, the facilities Linux lacks, and the desktop's
// settings pages that stand in for the system's settings panes. Main thread
// only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class WordsObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Words)
  QML_SINGLETON
  // What the system calls "Macintosh HD": the label of "/", else "Computer".
  Q_PROPERTY(QString diskName READ diskName CONSTANT)

 public:
  using QObject::QObject;

  static QString diskName();
  // The text a person reads for the system's text (Words::say).
  Q_INVOKABLE static QString say(const QString& text);
  // Whether this machine has the facility: "xprotect", "gatekeeper",
  // "fullDiskAccess", "spotlight", "timeMachine", "onlineOnlyFiles".
  // False for any other name.
  Q_INVOKABLE static bool has(const QString& facility);
  // Whether a desktop settings program has a page for the pane (its
  // identifier or its "x-apple.systempreferences:" link), and opening it.
  Q_INVOKABLE static bool canOpenSettings(const QString& pane);
  Q_INVOKABLE static void openSettings(const QString& pane);
};
