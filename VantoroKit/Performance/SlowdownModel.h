// The Performance page's model: runs the slowdown diagnosis in the
// background and publishes its causes; carries out a cause's quit fix.
//
// Lives on the main thread; every property changes there.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

#include "VantoroKit/Performance/Slowdown.h"

class SlowdownModel : public QObject {
  Q_OBJECT
  // Each cause: title, detail, icon, severity ("low", "medium", "high") and fix
  // (kind "none", "quit" with name, bundle and pids, "tool" with the tool's
  // title, or "settings" with a link).
  Q_PROPERTY(QVariantList causes READ causesList NOTIFY causesChanged)
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  Q_PROPERTY(QVariant checked READ checkedValue NOTIFY checkedChanged)  // null until the first check, then a date

 public:
  // Where the snapshot comes from; tests pass a recorded one.
  using Reader = std::function<Slowdown::Reading()>;

  explicit SlowdownModel(QObject* parent = nullptr);
  SlowdownModel(Reader reader, QObject* parent = nullptr);
  ~SlowdownModel() override;

  // One diagnosis; does nothing while one runs. `finished` follows.
  Q_INVOKABLE void check();

  // Ends the processes of a quit fix that are still those of the last check.
  Q_INVOKABLE void quit(const QVariant& bundle, const QVariantList& pids);

  const std::vector<Slowdown::Cause>& causes() const { return causes_; }
  bool checking() const { return checking_; }
  QVariant checkedValue() const { return checked_ ? QVariant(*checked_) : QVariant(); }
  QVariantList causesList() const;

  static QVariantMap toVariant(const Slowdown::Cause& cause);

 signals:
  void causesChanged();
  void checkingChanged();
  void checkedChanged();
  void finished();

 private:
  Reader reader_;
  std::vector<Slowdown::Cause> causes_;
  std::map<int32_t, uint64_t> startTimes_;  // of the processes of the last check
  bool checking_ = false;
  std::optional<QDateTime> checked_;
  QThreadPool* pool_ = nullptr;
};
