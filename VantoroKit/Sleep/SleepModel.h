// The Sleep & Battery page's model: reads the power log in the background
// and publishes the last sleep of at least an hour and what kept the machine
// awake in the last 24 hours.
//
// Lives on the main thread; every property changes there.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <optional>

#include "VantoroKit/Sleep/SleepJournal.h"
#include "VantoroKit/Sleep/SleepLog.h"

class SleepModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant night READ nightValue NOTIFY nightChanged)  // null or a map of SleepLog::Night
  Q_PROPERTY(QVariantList holders READ holdersList NOTIFY holdersChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QVariant loaded READ loadedValue NOTIFY loadedChanged)  // null until the first reading, then a date
  // Why the sleeps and wakes may be missing: the system journal could not be
  // read by this account ("" when it could, or when the machine keeps none).
  Q_PROPERTY(QString journalNote READ journalNote NOTIFY journalNoteChanged)

 public:
  static constexpr double kMinimumSleep = 3600;
  static constexpr double kPeriod = 86400;
  static constexpr double kAtLeast = 300;
  static constexpr double kJournalSpan = 7 * 86400;  // how far back the journal is read

  // Where the log comes from; tests pass recorded text. Each source gives
  // nothing when its facility is missing or cannot be read.
  struct Sources {
    std::function<std::string()> log;  // "pmset -g log" through Shell when empty
    // Linux: the journal's entries since a time, the charge history and the
    // login manager's locks; the machine's own when empty.
    std::function<std::vector<Journal::Entry>(double since)> journal;
    std::function<std::vector<ChargeHistory::Sample>()> charges;
    std::function<std::vector<SleepInhibitors::Inhibitor>()> inhibitors;
    std::function<Journal::SystemAccess()> journalAccess;  // whether this account may read the system journal
    std::function<double()> now;                           // seconds since 1970; the system clock when empty
    SleepLog::AppName names = SleepLog::appName;
  };

  explicit SleepModel(QObject* parent = nullptr);
  SleepModel(Sources sources, QObject* parent = nullptr);
  ~SleepModel() override;

  // Reads and analyses the power log; does nothing while a reading runs. `finished` follows.
  Q_INVOKABLE void load();

  const std::optional<SleepLog::Night>& night() const { return night_; }
  const std::vector<SleepLog::Holder>& holders() const { return holders_; }
  bool loading() const { return loading_; }
  const std::optional<QDateTime>& loaded() const { return loaded_; }

  QVariant loadedValue() const { return loaded_ ? QVariant(*loaded_) : QVariant(); }
  QVariant nightValue() const;  // wakes carry their "tip" (null when none)
  QVariantList holdersList() const;
  const QString& journalNote() const { return journalNote_; }

  // The note for an account that cannot read the system journal: the groups
  // that may, named as the journal's files permit. "" when it can.
  static QString noteFor(const Journal::SystemAccess& access);

 signals:
  void nightChanged();
  void holdersChanged();
  void loadingChanged();
  void loadedChanged();
  void journalNoteChanged();
  void finished();

 private:
  Sources sources_;
  std::optional<SleepLog::Night> night_;
  std::vector<SleepLog::Holder> holders_;
  bool loading_ = false;
  std::optional<QDateTime> loaded_;
  QString journalNote_;
  QThreadPool* pool_ = nullptr;
};
