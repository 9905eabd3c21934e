#include "VantoroKit/Components/ShownOrder.h"

#include <QQmlProperty>

#include <algorithm>

void ShownOrder::setView(QQuickItem* view) {
  if (view_ == view) return;
  view_ = view;
  follow();
  emit viewChanged();
}

void ShownOrder::componentComplete() {
  if (!view_) setView(qobject_cast<QQuickItem*>(parent()));
}

void ShownOrder::follow() {
  QObject::disconnect(added_);
  rows_ = nullptr;
  if (!view_) return;
  // A Flickable's rows are children of its content item; any other item's are its own.
  rows_ = qvariant_cast<QQuickItem*>(QQmlProperty::read(view_, QStringLiteral("contentItem")));
  if (!rows_) rows_ = view_;
  added_ = connect(rows_, &QQuickItem::childrenChanged, this, &ShownOrder::sortSoon);
  sortSoon();
}

void ShownOrder::sortSoon() {
  if (pending_) return;
  pending_ = true;
  // Once the list has placed the rows it just made.
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        if (rows_) sort(rows_);
      },
      Qt::QueuedConnection);
}

bool ShownOrder::sort(QQuickItem* parent) {
  const QList<QQuickItem*> now = parent->childItems();
  QList<QQuickItem*> shown = now;
  std::stable_sort(shown.begin(), shown.end(), [](const QQuickItem* a, const QQuickItem* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  if (shown == now) return false;
  // Each after the one before it: the children end in the sorted order.
  for (qsizetype i = 1; i < shown.size(); ++i) shown[i]->stackAfter(shown[i - 1]);
  return true;
}
