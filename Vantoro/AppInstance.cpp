#include "Vantoro/AppInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUrl>

#include "BuildInfo.h"

namespace {

QString busName() { return QString::fromLatin1(BuildInfo::bundleIdentifier); }
// "org.vantoro.Vantoro" -> "/org/vantoro/Vantoro", as the interface's convention has it.
QString objectPath() { return QLatin1Char('/') + busName().replace(QLatin1Char('.'), QLatin1Char('/')); }
const QString kInterface = QStringLiteral("org.freedesktop.Application");

}  // namespace

// org.freedesktop.Application, as the first instance serves it.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationAdaptor(AppInstance* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

 public slots:
  void Activate(const QVariantMap& /*platformData*/) { emit owner_->activated(); }
  void Open(const QStringList& uris, const QVariantMap& /*platformData*/) { emit owner_->opened(uris); }
  // The app declares no actions.
  void ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/, const QVariantMap& /*platformData*/) {
  }

 private:
  AppInstance* owner_;
};

AppInstance::AppInstance(QObject* parent) : QObject(parent) {}

AppInstance::~AppInstance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (owner_) bus.unregisterService(busName());
  if (exported_) bus.unregisterObject(objectPath());
}

AppInstance::Claim AppInstance::claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return Claim::alone;
  // The object first, so a caller that finds the name also finds the interface.
  new ApplicationAdaptor(this);
  exported_ = bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors);
  if (!exported_) return Claim::alone;
  auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    owner_ = true;
    return Claim::first;
  }
  bus.unregisterObject(objectPath());
  exported_ = false;
  const bool held = bus.interface()->isServiceRegistered(busName()).value();
  return held ? Claim::another : Claim::alone;
}

bool AppInstance::forward(const QStringList& links) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      busName(), objectPath(), kInterface, links.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (links.isEmpty())
    call << QVariantMap();
  else
    call << links << QVariantMap();
  QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

QStringList AppInstance::links(const QStringList& arguments) {
  QStringList out;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QUrl url(arguments[i], QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("vantoro")) out << arguments[i];
  }
  return out;
}

#include "AppInstance.moc"
