// The main window's navigation state for pages (QML type `Navigator`): the
// selected place and the stacked tool pages, by title. Wraps `Navigator`;
// each assignment emits its own change signal, place before path.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include "VantoroKit/Components/Navigator.h"

class NavigatorObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Navigator)
  Q_PROPERTY(QString place READ place WRITE setPlace NOTIFY placeChanged)
  Q_PROPERTY(QStringList path READ path WRITE setPath NOTIFY pathChanged)

 public:
  explicit NavigatorObject(QObject* parent = nullptr);

  QString place() const;
  // Titles that name no place (or no tool, in a path) are ignored.
  void setPlace(const QString& place);
  QStringList path() const;
  void setPath(const QStringList& path);

  // Shows the tool's page in its place (Navigator::open).
  Q_INVOKABLE void open(const QString& tool);
  // Goes back one page: drops the last tool of the path, if any.
  Q_INVOKABLE void back();

 signals:
  void placeChanged();
  void pathChanged();

 private:
  Navigator nav_;
};
