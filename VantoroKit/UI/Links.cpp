#include "VantoroKit/UI/Links.h"

#include <QJSEngine>

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "PlimsekKit/Notify.h"
#include "VantoroKit/AutoClean/AutoClean.h"
#include "VantoroKit/UI/LinkAction.h"

Links::Links(QObject* parent) : QObject(parent), notify(&Notify::post) {}

Links* Links::shared() {
  static Links* instance = new Links();  // lives as long as the process
  return instance;
}

Links* Links::create(QQmlEngine*, QJSEngine*) {
  Links* l = shared();
  QJSEngine::setObjectOwnership(l, QJSEngine::CppOwnership);
  return l;
}

void Links::open(const QStringList& urls) {
  for (const QString& url : urls) {
    const auto action = LinkAction::from(url.toStdString());
    if (!action) continue;
    cleanRequest_ = true;
    emit cleanRequested();
  }
}

bool Links::takeCleanRequest() { return std::exchange(cleanRequest_, false); }

std::pair<std::string, std::string> Links::notice(int64_t freed) {
  if (freed < 1) return {"Nothing to clean", "There was no safe junk to move."};
  return {"Cleaned " + ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false),
          "Everything moved is in Cleaning History, ready to restore."};
}

void Links::clean() {
  AutoClean::shared()->cleanSafeJunk([this](int64_t freed) {
    const auto [title, body] = notice(freed);
    if (notify) notify(title, body);
    NotificationCenter::post(kVantoroDidClean);
    emit cleaned(freed);
  });
}
