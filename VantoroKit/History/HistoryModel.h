// The model of the cleaning-history page: the store's sessions, newest first,
// flattened into rows (a header per session, its items, a "Show all" link),
// the week's and the month's freed totals, and putting items back.
//
// One instance per page: the history window and the tool page each make their
// own, so each keeps its own expanded sessions, message and busy flag. Lives on
// the main thread; restores run on a worker and report back there. The rows
// are read from the store again whenever it announces a change, and on
// refresh(); only the rows that came, went or changed are announced.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QFutureWatcher>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/History.h"

// What the model asks of the privileged helper; tests replace it.
struct HistoryServices {
  std::function<bool()> adminApproved;  // read on the restore's worker thread
  // Blocking helper call, made on a worker thread: the ids of the entries put
  // back; nothing when the helper does not answer.
  std::function<std::optional<std::set<Uuid>>(const std::vector<HistoryEntry>&)> adminRestore;

  // The real helper client.
  static HistoryServices standard();
  // The movers of a restore: the helper's part replaced by these.
  Removal::Movers movers() const;
};

class HistoryModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // Result line of the last restore; empty until one ended, and again once
  // a new clean adds items.
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  // The action bar's subtitle: the message, else the retention line.
  Q_PROPERTY(QString summary READ summary NOTIFY messageChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY refreshed)
  Q_PROPERTY(int sessionCount READ sessionCount NOTIFY refreshed)
  // "<bytes> freed" for the week and the month that hold now.
  Q_PROPERTY(QString weekFreed READ weekFreed NOTIFY refreshed)
  Q_PROPERTY(QString monthFreed READ monthFreed NOTIFY refreshed)

 public:
  enum class Role {
    kind = Qt::UserRole + 1,  // "header", "item" or "more"
    sessionId,
    // header rows
    dateText,      // the session's date, abbreviated date and short time
    sourceText,    // "· <source>", empty without a source
    countText,     // "· 3 items, 1.2 MB"
    restoreTitle,  // "Restore All", "Restore 2 Left", empty when nothing is restorable
    // item rows
    entryId,
    name,      // last component of the original path
    place,     // its folder, the home folder written "~"
    iconPath,  // trashed path, else the original
    sizeText,  // empty below 1 byte
    status,    // "restorable", "gone", "restored", "unverified"
    dimmed,    // gone or restored
    // "more" rows
    moreText,  // "Show all <n>"
  };
  Q_ENUM(Role)

  // Items shown per session until its "Show all" link is used.
  static constexpr int preview = 8;

  // Over History::shared() and the real helper client.
  explicit HistoryModel(QObject* parent = nullptr);
  // REQUIRES: `store` outlives the model and any restore it started.
  HistoryModel(History& store, HistoryServices services, QObject* parent = nullptr);
  ~HistoryModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool busy() const { return busy_; }
  QString message() const { return message_; }
  QString summary() const;
  bool empty() const { return sessions_.empty(); }
  int sessionCount() const { return int(sessions_.size()); }
  QString weekFreed() const { return weekFreed_; }
  QString monthFreed() const { return monthFreed_; }

  // Reads the store and every entry's state again.
  Q_INVOKABLE void refresh();
  // Shows every item of a session from now on.
  Q_INVOKABLE void expand(const QString& sessionId);
  // Puts back one entry (its Restore button).
  Q_INVOKABLE void restoreEntry(const QString& entryId);
  // Puts back the restorable entries of a session, in its item order.
  Q_INVOKABLE void restoreSession(const QString& sessionId);
  // Where an entry is to be shown in the file manager: itself in the Trash,
  // or the Trash it should be in: {path, folder} (folder: opened as a window);
  // empty for an unknown entry. The page hands it to `Files`.
  Q_INVOKABLE QVariantMap placeInTrash(const QString& entryId) const;

  // Starts the restore flow for these entries; does nothing while busy or for no entries.
  void restore(std::vector<HistoryEntry> entries);

  // Start of the week and of the month that hold `now`, in local time; the week
  // begins on the locale's first weekday and may begin in the previous month.
  static QDateTime weekStart(const QDateTime& now);
  static QDateTime monthStart(const QDateTime& now);
  // A session's date: the locale's abbreviated date and short time, "Mar 5, 2024 at 3:04 PM".
  static QString dateText(const QDateTime& t);

 signals:
  void busyChanged();
  void messageChanged();
  void refreshed();
  // A restore ended; `message` holds its result line.
  void restoreFinished();

 private:
  // Per-drawing values of one session.
  struct SessionView {
    History::Session session;
    std::vector<History::Status> states;  // one per item, in item order
    int restorable = 0;
    int64_t total = 0;  // every item's size, restored ones included
  };
  struct Row {
    enum Kind { header, item, more } kind = header;
    std::shared_ptr<const SessionView> view;  // rows of one reading share it
    int entry = 0;                            // index into the session's items (item rows)

    // Which row this is from one reading to the next: session, kind and entry.
    std::string key() const;
    // Whether it shows the same as `other`, the same row of another reading.
    bool looksLike(const Row& other) const;
  };
  // What the worker hands back.
  using Outcome = Removal::PutBack;

  // The sessions and rows of the store now.
  std::vector<Row> read();
  // Turns the rows into `next` with row removals, insertions and changes;
  // false when rows changed order (then nothing was touched).
  bool morph(std::vector<Row> next);
  const HistoryEntry* findEntry(const QString& entryId) const;
  void finish(const Outcome& outcome);
  void setBusy(bool busy);
  void setMessage(const QString& message);

  History& store_;
  HistoryServices services_;
  // The store may still call an observer it was told to drop (it calls copies
  // outside its lock): the call goes through this, cleared before the model goes.
  struct Relay {
    std::mutex lock;
    HistoryModel* model = nullptr;  // guarded by lock
  };
  std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
  uint64_t observer_ = 0;
  std::vector<std::shared_ptr<const SessionView>> sessions_;
  std::vector<Row> rows_;
  QSet<QString> expanded_;
  QString message_;
  // The entries there were when the message was set: an entry beyond them
  // is a newer clean (which may join the last session), after which the
  // message no longer describes the list.
  std::set<Uuid> entriesAtMessage_;
  bool busy_ = false;
  QString weekFreed_;
  QString monthFreed_;
  QFutureWatcher<Outcome>* restoreWatcher_ = nullptr;
};
