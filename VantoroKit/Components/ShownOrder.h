// Keeps the Tab order of a list's rows the order they are shown in (QML
// `ShownOrder`, placed inside a ListView or any Flickable). A list makes a
// row's item when the row first comes into view, and Qt Quick's focus chain
// follows the order items were made in: the rows an opened section adds
// below its header, or rows scrolled into view from above, would otherwise
// be reached after every row made before them. Whenever the list makes or
// drops a row, the rows are put in the order they are drawn in, top to
// bottom and then left to right. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>

class ShownOrder : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // The list whose rows are kept in order; the object's parent when not set.
  Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

 public:
  using QObject::QObject;

  QQuickItem* view() const { return view_; }
  void setView(QQuickItem* view);

  void classBegin() override {}
  void componentComplete() override;

  // Puts the children of `parent` in the order they are drawn in, by their
  // place (y, then x); equal places keep their order. False when they were.
  static bool sort(QQuickItem* parent);

 signals:
  void viewChanged();

 private:
  void follow();
  void sortSoon();

  QPointer<QQuickItem> view_;
  QPointer<QQuickItem> rows_;  // the view's content item
  QMetaObject::Connection added_;
  bool pending_ = false;
};
