// The common part of the Leftovers and Old Installers models: a scan that
// runs the tool's finder on a worker and publishes its rows, and a removal
// that moves the ticked rows to the Trash under the tool's history source,
// rescans and then reports "Moved <size> to the Trash".
//
// Lives on the main thread; every member is called there. A scan refuses to
// start while one runs; a removal refuses to start while one runs (from the
// move to the rescan's result line).
// Nothing is cancelled; the destructor waits for the workers in flight.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"

class FinderModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool scanned READ scanned NOTIFY scannedChanged)
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)

 public:
  ~FinderModel() override;

  bool scanning() const { return scanning_; }
  // At least one scan finished (never reset).
  bool scanned() const { return scanned_; }
  // A removal runs, until its rescan is published.
  bool working() const { return working_; }
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  // The size of every ticked row.
  qint64 total() const;

  // Clears the status and replaces the rows with a new finding; does nothing while a scan runs.
  Q_INVOKABLE void scan();
  // Moves the ticked rows to the Trash, rescans, reports and posts
  // "vantoroDidClean"; does nothing while a removal runs.
  Q_INVOKABLE void trashSelected();

  // "Moved 2 MB to the Trash" (sizes always in digits).
  static QString movedText(int64_t freed);

 signals:
  void scanningChanged();
  void scannedChanged();
  void workingChanged();
  void statusChanged();
  void totalChanged();

 protected:
  // `source` is the history source of the removals ("Leftovers").
  FinderModel(std::string source, QObject* parent);

  // The scan's work, run on a worker thread: it finds, and returns the step
  // that publishes what it found on the main thread.
  using Publish = std::function<void()>;
  virtual std::function<Publish()> finder() = 0;
  // The ticked rows, in list order.
  virtual std::vector<FileItem> ticked() const = 0;

 private:
  // Starts a scan and calls `then` once it is published; when a scan already
  // runs, calls `then` at once (the running scan is not joined).
  void scanThen(std::function<void()> then);
  void setScanning(bool v);
  void setWorking(bool v);
  void setStatus(std::optional<QString> s);
  void keep(QFuture<void> work);

  std::string source_;
  bool scanning_ = false;
  bool scanned_ = false;
  bool working_ = false;
  std::optional<QString> status_;
  std::vector<QFuture<void>> workers_;  // worker steps in flight, waited for on destruction
};
