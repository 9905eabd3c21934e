// The tools and places for pages (QML singleton `Tools`). Tools and places
// are named by their titles, which are their identities. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

class ToolCatalog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Tools)
  QML_SINGLETON
  Q_PROPERTY(QStringList allTools READ allTools CONSTANT)
  Q_PROPERTY(QStringList places READ places CONSTANT)

 public:
  using QObject::QObject;

  QStringList allTools() const;
  QStringList places() const;

  Q_INVOKABLE bool isTool(const QString& title) const;
  // Titles of the tools whose title contains the trimmed query (see
  // Tool::matching), then "Cleaning History" when it contains it.
  Q_INVOKABLE QStringList matching(const QString& query) const;
  // Empty text for a title that names no tool.
  Q_INVOKABLE QString icon(const QString& tool) const;
  Q_INVOKABLE QString blurb(const QString& tool) const;
  Q_INVOKABLE QString place(const QString& tool) const;
  // The tools a place lists, in order; empty for an unknown place.
  Q_INVOKABLE QStringList tools(const QString& place) const;
};
