// One running Vantoro per session: the first instance owns the bus name
// "org.vantoro.Vantoro" on the session bus and exports only
// org.freedesktop.Application at "/org/vantoro/Vantoro"; a later launch asks
// it to Activate (or to Open its vantoro: links) and ends. Without a session
// bus each launch runs alone.
//
// Any process of the user may call in, as on the platform's own reopen;
// Activate only brings a window forward, and the links are handled with the
// app's usual questions. Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class AppInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim { first, another, alone };

  explicit AppInstance(QObject* parent = nullptr);
  ~AppInstance() override;

  // Exports the interface and takes the name. `another` when a running
  // instance holds it; `alone` without a session bus or when the name
  // cannot be taken for another reason.
  Claim claim();

  // Asks the running instance to open `links`, or to activate when there
  // are none; false when it did not answer.
  static bool forward(const QStringList& links);

  // The arguments of a launch that are vantoro: links.
  static QStringList links(const QStringList& arguments);

 signals:
  void activated();
  void opened(const QStringList& links);

 private:
  friend class ApplicationAdaptor;
  bool exported_ = false;
  bool owner_ = false;
};
