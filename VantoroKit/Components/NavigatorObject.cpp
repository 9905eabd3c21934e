#include "VantoroKit/Components/NavigatorObject.h"
#include "VantoroKit/Components/QtText.h"

NavigatorObject::NavigatorObject(QObject* parent) : QObject(parent) {
  nav_.onChange = [this](Navigator::Field f) {
    if (f == Navigator::Field::place)
      emit placeChanged();
    else
      emit pathChanged();
  };
}

QString NavigatorObject::place() const { return qs(nav_.place().rawValue()); }

void NavigatorObject::setPlace(const QString& title) {
  if (auto p = Place::fromRawValue(title.toStdString())) nav_.setPlace(*p);
}

QStringList NavigatorObject::path() const {
  QStringList out;
  for (Tool t : nav_.path()) out << qs(t.rawValue());
  return out;
}

void NavigatorObject::setPath(const QStringList& titles) {
  std::vector<Tool> tools;
  for (const QString& title : titles)
    if (auto t = Tool::fromRawValue(title.toStdString())) tools.push_back(*t);
  nav_.setPath(std::move(tools));
}

void NavigatorObject::open(const QString& title) {
  if (auto t = Tool::fromRawValue(title.toStdString())) nav_.open(*t);
}

void NavigatorObject::back() {
  if (nav_.path().empty()) return;
  std::vector<Tool> p = nav_.path();
  p.pop_back();
  nav_.setPath(std::move(p));
}
