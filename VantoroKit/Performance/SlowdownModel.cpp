#include "VantoroKit/Performance/SlowdownModel.h"

#include "VantoroKit/Components/OwnPools.h"

namespace {

QString severityName(Slowdown::Severity s) {
  switch (s) {
    case Slowdown::Severity::high:
      return QStringLiteral("high");
    case Slowdown::Severity::medium:
      return QStringLiteral("medium");
    default:
      return QStringLiteral("low");
  }
}

QString kindName(Slowdown::Fix::Kind k) {
  switch (k) {
    case Slowdown::Fix::Kind::quit:
      return QStringLiteral("quit");
    case Slowdown::Fix::Kind::tool:
      return QStringLiteral("tool");
    case Slowdown::Fix::Kind::settings:
      return QStringLiteral("settings");
    default:
      return QStringLiteral("none");
  }
}

}  // namespace

SlowdownModel::SlowdownModel(QObject* parent) : SlowdownModel(Reader{}, parent) {}

SlowdownModel::SlowdownModel(Reader reader, QObject* parent) : QObject(parent), reader_(std::move(reader)) {
  if (!reader_) reader_ = [] { return Slowdown::read(); };
  pool_ = new QThreadPool(this);
  OwnPools::add(pool_);
}

SlowdownModel::~SlowdownModel() { pool_->waitForDone(); }

void SlowdownModel::check() {
  if (checking_) return;
  checking_ = true;
  emit checkingChanged();
  Reader reader = reader_;
  pool_->start([this, reader] {
    Slowdown::Reading reading = reader();
    auto found = Slowdown::causes(reading);
    std::map<int32_t, uint64_t> starts;
    for (const auto& p : reading.procs)
      if (p.startTime != 0) starts[p.pid] = p.startTime;
    QMetaObject::invokeMethod(
        this,
        [this, found = std::move(found), starts = std::move(starts)] {
          causes_ = found;
          startTimes_ = starts;
          checking_ = false;
          checked_ = QDateTime::currentDateTime();
          emit causesChanged();
          emit checkingChanged();
          emit checkedChanged();
          emit finished();
        },
        Qt::QueuedConnection);
  });
}

void SlowdownModel::quit(const QVariant& bundle, const QVariantList& pids) {
  std::optional<std::string> b;
  if (!bundle.isNull() && bundle.isValid()) b = bundle.toString().toStdString();
  std::vector<int32_t> list;
  for (const auto& p : pids) list.push_back(p.toInt());
  Slowdown::quit(b, list, startTimes_);
}

QVariantMap SlowdownModel::toVariant(const Slowdown::Cause& c) {
  QVariantList pids;
  for (int32_t pid : c.fix.pids) pids.push_back(pid);
  QVariantMap fix{
      {QStringLiteral("kind"), kindName(c.fix.kind)},
      {QStringLiteral("name"), QString::fromStdString(c.fix.name)},
      {QStringLiteral("bundle"), c.fix.bundle ? QVariant(QString::fromStdString(*c.fix.bundle)) : QVariant()},
      {QStringLiteral("pids"), pids},
      {QStringLiteral("tool"), QString::fromStdString(c.fix.tool)},
      {QStringLiteral("link"), QString::fromStdString(c.fix.link)}};
  return {{QStringLiteral("title"), QString::fromStdString(c.title)},
          {QStringLiteral("detail"), QString::fromStdString(c.detail)},
          {QStringLiteral("icon"), QString::fromStdString(c.icon)},
          {QStringLiteral("severity"), severityName(c.severity)},
          {QStringLiteral("fix"), fix}};
}

QVariantList SlowdownModel::causesList() const {
  QVariantList out;
  for (const auto& c : causes_) out.push_back(toVariant(c));
  return out;
}
