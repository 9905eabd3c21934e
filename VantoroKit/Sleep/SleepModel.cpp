#include "VantoroKit/Sleep/SleepModel.h"

#include <QStringList>

#include <chrono>

#include "PlimsekKit/Shell.h"
#include "VantoroKit/Components/OwnPools.h"

namespace {

QDateTime dateOf(double seconds) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000)); }

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

SleepModel::SleepModel(QObject* parent) : SleepModel(Sources{}, parent) {}

SleepModel::SleepModel(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {
  if (!sources_.log) sources_.log = [] { return Shell::run("/usr/bin/pmset", {"-g", "log"}, false, 20); };
  if (!sources_.journal)
    sources_.journal = [](double since) {
      return Journal::read(SleepJournal::matches(), since, SleepJournal::fields());
    };
  if (!sources_.charges) sources_.charges = [] { return ChargeHistory::read(); };
  if (!sources_.inhibitors) sources_.inhibitors = [] { return SleepInhibitors::list(); };
  if (!sources_.journalAccess) sources_.journalAccess = [] { return Journal::systemAccess(); };
  if (!sources_.now) sources_.now = wallClock;
  pool_ = new QThreadPool(this);
  OwnPools::add(pool_);
}

SleepModel::~SleepModel() { pool_->waitForDone(); }

void SleepModel::load() {
  if (loading_) return;
  loading_ = true;
  emit loadingChanged();
  Sources s = sources_;
  pool_->start([this, s] {
    const double now = s.now();
    auto events = SleepLog::parse(s.log());
    // A machine has one of the two logs; the journal's events follow the power tool's.
    auto linux = SleepJournal::events(s.journal(now - kJournalSpan), s.charges());
    events.insert(events.end(), linux.begin(), linux.end());
    auto night = SleepLog::lastSleep(events, kMinimumSleep, s.names);
    auto held = SleepJournal::held(s.inhibitors(), events, now);
    auto holders = SleepLog::keptAwake(events, now - kPeriod, kAtLeast, held);
    const QString note = noteFor(s.journalAccess());
    QMetaObject::invokeMethod(
        this,
        [this, night, holders, note] {
          night_ = night;
          holders_ = holders;
          loading_ = false;
          loaded_ = QDateTime::currentDateTime();
          const bool noteChanged = note != journalNote_;
          journalNote_ = note;
          emit nightChanged();
          emit holdersChanged();
          if (noteChanged) emit journalNoteChanged();
          emit loadingChanged();
          emit loadedChanged();
          emit finished();
        },
        Qt::QueuedConnection);
  });
}

QString SleepModel::noteFor(const Journal::SystemAccess& access) {
  if (access.readable) return {};
  QString text = QStringLiteral("Your account can't read the system journal, where sleeps and wakes are recorded.");
  if (access.groups.empty()) return text + QStringLiteral(" Only an administrator can read it.");
  QStringList names;
  for (const std::string& g : access.groups) names << QString::fromStdString(g);
  const QString last = names.takeLast();
  const QString who = names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
  return text + QStringLiteral(" Members of ") + who + QStringLiteral(" can read it.");
}

QVariant SleepModel::nightValue() const {
  if (!night_) return {};
  const auto& n = *night_;
  QVariantList wakes;
  for (const auto& w : n.wakes) {
    auto tip = SleepLog::tip(w.title);
    wakes.push_back(QVariantMap{{QStringLiteral("title"), QString::fromStdString(w.title)},
                                {QStringLiteral("detail"), QString::fromStdString(w.detail)},
                                {QStringLiteral("count"), qint64(w.count)},
                                {QStringLiteral("tip"), tip ? QVariant(QString::fromStdString(*tip)) : QVariant()}});
  }
  return QVariantMap{{QStringLiteral("start"), dateOf(n.start)},
                     {QStringLiteral("end"), dateOf(n.end)},
                     {QStringLiteral("chargeStart"), n.chargeStart ? QVariant(qint64(*n.chargeStart)) : QVariant()},
                     {QStringLiteral("chargeEnd"), n.chargeEnd ? QVariant(qint64(*n.chargeEnd)) : QVariant()},
                     {QStringLiteral("onBattery"), n.onBattery},
                     {QStringLiteral("pluggedIn"), n.pluggedIn ? QVariant(dateOf(*n.pluggedIn)) : QVariant()},
                     {QStringLiteral("wakes"), wakes}};
}

QVariantList SleepModel::holdersList() const {
  QVariantList out;
  for (const auto& h : holders_)
    out.push_back(QVariantMap{{QStringLiteral("name"), QString::fromStdString(h.name)},
                              {QStringLiteral("seconds"), h.seconds},
                              {QStringLiteral("screenOnly"), h.screenOnly}});
  return out;
}
