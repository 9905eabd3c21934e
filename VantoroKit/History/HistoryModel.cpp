/*
 * Carries each change in the store to the view as a small edit of a flat list. A notice from the
 * store queues refresh(), where read() builds a complete new set of rows and morph() edits the
 * shown ones to match, with a model reset when the order changed. Lookups and restores go through
 * sessions_, the latest reading, while data() answers from rows_. A restore passes from restore()
 * to a worker task and comes back through finish(), which reads the store again before it words
 * the result.
 */
#include "VantoroKit/History/HistoryModel.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <unordered_map>

#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"

namespace {

// The middle dot is not ASCII, so summary() has to decode this as UTF-8.
const char* const kRetention = "Kept for 90 days · items stay restorable until the Trash is emptied";

// File names on Linux are plain bytes and need not be valid UTF-8, so they are repaired before Qt
// decodes them.
QString text(const std::string& raw) { return QString::fromStdString(Utf8::repaired(raw)); }

QString bytes(int64_t n) {
  return QString::fromStdString(ByteCountFormatter::string(n, ByteCountFormatter::Style::file, false));
}

QDateTime toQt(History::Date date) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms);
}

History::Date fromQt(const QDateTime& t) { return History::Date(std::chrono::milliseconds(t.toMSecsSinceEpoch())); }

// The abbreviated date and the short time of the user's locale: "Mar 5, 2024 at 3:04 PM".
// Qt has no abbreviated style: the long date without its weekday, with short
// month names, is the same thing. Some locales' short time has seconds: dropped.
}  // namespace

QString HistoryModel::dateText(const QDateTime& t) {
  QLocale locale;
  QString date = locale.dateFormat(QLocale::LongFormat);
  // Drops the weekday with the comma or dot and the spaces after it: "dddd, MMMM d, yyyy" becomes
  // "MMMM d, yyyy", and the next step makes that "MMM d, yyyy". A weekday at the end leaves a
  // space behind, which trimmed() removes below.
  date.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
  date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  QString time = locale.timeFormat(QLocale::ShortFormat);
  // "h:mm:ss AP" becomes "h:mm AP"; a format without seconds is left as it is.
  time.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
  return locale.toString(t.date(), date.trimmed()) + QStringLiteral(" at ") + locale.toString(t.time(), time);
}

namespace {

QString statusName(History::Status s) {
  switch (s) {
    case History::Status::restorable:
      return QStringLiteral("restorable");
    case History::Status::gone:
      return QStringLiteral("gone");
    case History::Status::restored:
      return QStringLiteral("restored");
    case History::Status::unverified:
      return QStringLiteral("unverified");
  }
  return {};
}

// The folder part of a path with every occurrence of the home folder written "~".
QString placeOf(const std::string& path) {
  auto slash = path.rfind('/');
  // A slash at index 0 is itself the folder: "/a" gives "/", while "/a/b" gives "/a". A path
  // without a slash has no folder part.
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  const std::string home = FS::home();
  // An empty search string matches at every position without moving `from` on, so the loop below
  // would never end.
  if (home.empty()) return text(folder);
  std::string out;
  size_t from = 0;
  for (size_t at = folder.find(home); at != std::string::npos; at = folder.find(home, from)) {
    out.append(folder, from, at - from).append("~");
    from = at + home.size();
  }
  out.append(folder, from, std::string::npos);
  return text(out);
}

QString nameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return text(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

HistoryModel::HistoryModel(QObject* parent) : HistoryModel(History::shared(), HistoryServices::standard(), parent) {}

HistoryModel::HistoryModel(History& store, HistoryServices services, QObject* parent)
    : QAbstractListModel(parent), store_(store), services_(std::move(services)) {
  // The store tells its observers on any thread; the rows are rebuilt here.
  relay_->model = this;
  // The lambda holds the relay and not `this`, so a late call finds either a live model or null.
  // Posting under the lock keeps the destructor from finishing between the check and the post; Qt
  // drops a queued call whose receiver has since been destroyed.
  observer_ = store_.observe([relay = relay_] {
    std::lock_guard g(relay->lock);
    if (relay->model) QMetaObject::invokeMethod(relay->model, &HistoryModel::refresh, Qt::QueuedConnection);
  });
  // Runs after observing began, so a change made in between queues another refresh and is not
  // missed.
  refresh();
}

HistoryModel::~HistoryModel() {
  store_.removeObserver(observer_);
  {
    // Waits for a callback that is just posting; later ones see null and do nothing.
    std::lock_guard g(relay_->lock);
    relay_->model = nullptr;
  }
}

QString HistoryModel::summary() const { return message_.isEmpty() ? QString::fromUtf8(kRetention) : message_; }

int HistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QHash<int, QByteArray> HistoryModel::roleNames() const {
  QHash<int, QByteArray> names;
  // The enumerators' own names become the role names QML uses, so renaming one in Role changes
  // what delegates must ask for.
  auto roles = QMetaEnum::fromType<Role>();
  for (int i = 0; i < roles.keyCount(); ++i) names.insert(roles.value(i), roles.key(i));
  return names;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // Qt's built-in roles, such as the display role, lie below Role::kind and get an empty value.
  if (!index.isValid() || index.row() >= int(rows_.size()) || role < int(Role::kind)) return {};
  const Row& row = rows_[size_t(index.row())];
  const SessionView& view = *row.view;
  const History::Session& session = view.session;
  switch (Role(role)) {
    case Role::kind:
      return row.kind == Row::header ? QStringLiteral("header")
             : row.kind == Row::item ? QStringLiteral("item")
                                     : QStringLiteral("more");
    case Role::sessionId:
      return QString::fromStdString(session.id.string());
    case Role::dateText:
      return dateText(toQt(session.date));
    case Role::sourceText:
      return session.source ? QStringLiteral("· ") + text(*session.source) : QString();
    case Role::countText: {
      int n = int(session.items.size());
      return QStringLiteral("· %1 %2, %3").arg(n).arg(n == 1 ? "item" : "items").arg(bytes(view.total));
    }
    case Role::restoreTitle:
      // With 5 items, 5 restorable gives "Restore All", 3 gives "Restore 3 Left" and 0 gives an
      // empty title.
      if (view.restorable == 0) return QString();
      if (view.restorable == int(session.items.size())) return QStringLiteral("Restore All");
      return QStringLiteral("Restore %1 Left").arg(view.restorable);
    case Role::moreText:
      return QStringLiteral("Show all %1").arg(session.items.size());
    default:
      break;
  }
  // Every role has a value on every row: a page's delegate takes them all.
  if (row.kind != Row::item) return Role(role) == Role::dimmed ? QVariant(false) : QVariant(QString());
  // Only item rows get here, so row.entry is a real index; items and states run in parallel and
  // share it.
  const HistoryEntry& entry = session.items[size_t(row.entry)];
  History::Status state = view.states[size_t(row.entry)];
  switch (Role(role)) {
    case Role::entryId:
      return QString::fromStdString(entry.id.string());
    case Role::name:
      return nameOf(entry.original);
    case Role::place:
      return placeOf(entry.original);
    case Role::iconPath:
      return text(entry.trashed.value_or(entry.original));
    case Role::sizeText:
      return entry.size < 1 ? QString() : bytes(entry.size);
    case Role::status:
      return statusName(state);
    case Role::dimmed:
      return state == History::Status::gone || state == History::Status::restored;
    default:
      return {};
  }
}

void HistoryModel::refresh() {
  std::vector<Row> next = read();
  // morph() receives a copy, so `next` is still whole for the reset when it returns false.
  if (!morph(next)) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
  }
  emit refreshed();
  if (!message_.isEmpty()) {
    bool newer = false;
    for (const auto& view : sessions_)
      for (const HistoryEntry& entry : view->session.items) newer = newer || !entriesAtMessage_.contains(entry.id);
    if (newer) setMessage(QString());
  }
}

std::vector<HistoryModel::Row> HistoryModel::read() {
  // The shown rows keep their old views alive through their shared pointers, so morph() can still
  // compare them after this.
  sessions_.clear();
  std::vector<Row> rows;
  for (auto& session : store_.sessions()) {
    auto view = std::make_shared<SessionView>(SessionView{std::move(session), {}, 0, 0});
    view->states.reserve(view->session.items.size());
    for (const auto& entry : view->session.items) {
      // The state is taken once per reading; data() and restoreSession() use this stored value
      // until the next refresh().
      view->states.push_back(History::status(entry));
      if (view->states.back() == History::Status::restorable) ++view->restorable;
      view->total += entry.size;  // restored items too
    }
    const int count = int(view->session.items.size());
    const bool open = expanded_.contains(QString::fromStdString(view->session.id.string()));
    // With a preview of 8, a closed session of 10 items gives 8 item rows and a "more" row; one of
    // exactly 8 gives 8 and no link.
    const int shown = open ? count : std::min(count, preview);
    rows.push_back({Row::header, view, 0});
    for (int i = 0; i < shown; ++i) rows.push_back({Row::item, view, i});
    if (!open && count > preview) rows.push_back({Row::more, view, 0});
    sessions_.push_back(std::move(view));
  }
  // Both totals use the same moment, and they move on to a new week or month only when a reading
  // is made.
  QDateTime now = QDateTime::currentDateTime();
  weekFreed_ = bytes(store_.freed(fromQt(weekStart(now)))) + QStringLiteral(" freed");
  monthFreed_ = bytes(store_.freed(fromQt(monthStart(now)))) + QStringLiteral(" freed");
  return rows;
}

std::string HistoryModel::Row::key() const {
  std::string k = view->session.id.string();
  k += char('0' + kind);
  // The entry's id, not its index, goes into the key, so an item is still recognised when others
  // before it come or go.
  if (kind == item) k += view->session.items[size_t(entry)].id.string();
  return k;
}

// Expects two rows with the same key. The header compares its counts and total too, so restoring
// one item marks both that item's row and its header as changed.
bool HistoryModel::Row::looksLike(const Row& other) const {
  const SessionView& a = *view;
  const SessionView& b = *other.view;
  switch (kind) {
    case header:
      return a.session.date == b.session.date && a.session.source == b.session.source &&
             a.session.items.size() == b.session.items.size() && a.total == b.total && a.restorable == b.restorable;
    case item:
      return a.states[size_t(entry)] == b.states[size_t(other.entry)] &&
             a.session.items[size_t(entry)] == b.session.items[size_t(other.entry)];
    case more:
      return a.session.items.size() == b.session.items.size();
  }
  return false;
}

// Old A B C against new A C D: A and C stay, B is removed, D is inserted at 2. The order check
// comes before the first edit, so a false return leaves rows_ as it was.
bool HistoryModel::morph(std::vector<Row> next) {
  std::unordered_map<std::string, size_t> wanted;  // key -> row in next
  wanted.reserve(next.size());
  for (size_t i = 0; i < next.size(); ++i) wanted.emplace(next[i].key(), i);
  // The rows that stay must keep their order, or one new list it is.
  std::vector<bool> stays(rows_.size());
  size_t last = 0;
  bool first = true;
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto it = wanted.find(rows_[i].key());
    if (it == wanted.end()) continue;
    // Old A B against new B A: A maps to 1, then B to 0, which is not beyond 1. Equality also
    // catches two old rows with one key.
    if (!first && it->second <= last) return false;
    stays[i] = true;
    last = it->second;
    first = false;
  }
  // Rows that went, run by run from the end.
  for (size_t end = rows_.size(); end > 0;) {
    if (stays[end - 1]) {
      --end;
      continue;
    }
    // Working from the end keeps the lower positions valid, so `stays`, indexed by the old
    // positions, still fits the rows not yet visited.
    size_t begin = end - 1;
    while (begin > 0 && !stays[begin - 1]) --begin;
    // Qt takes an inclusive last row: begin 1 and end 2 announce row 1 alone. The same holds for
    // the insertion below.
    beginRemoveRows(QModelIndex(), int(begin), int(end) - 1);
    rows_.erase(rows_.begin() + std::ptrdiff_t(begin), rows_.begin() + std::ptrdiff_t(end));
    endRemoveRows();
    end = begin;
  }
  // Rows that came, run by run; rows that stayed take the new reading.
  std::vector<std::pair<int, int>> changed;
  for (size_t i = 0; i < next.size();) {
    // The rows left are now a subsequence of `next` in the same order, so a mismatch here means
    // that new rows belong before rows_[i].
    if (i < rows_.size() && rows_[i].key() == next[i].key()) {
      if (!rows_[i].looksLike(next[i])) {
        // Neighbouring changes join into one range: rows 2, 3 and 5 become 2-3 and 5-5.
        if (!changed.empty() && changed.back().second == int(i) - 1)
          changed.back().second = int(i);
        else
          changed.push_back({int(i), int(i)});
      }
      // Taken over even when it looks the same, so that the row points to the latest view and the
      // old one can be freed.
      rows_[i] = std::move(next[i]);
      ++i;
      continue;
    }
    size_t end = i + 1;
    // A key holds at least its kind digit, so an empty one clearly means that no old row is left
    // and the rest of `next` is new.
    const std::string stayer = i < rows_.size() ? rows_[i].key() : std::string();
    while (end < next.size() && (stayer.empty() || next[end].key() != stayer)) ++end;
    beginInsertRows(QModelIndex(), int(i), int(end) - 1);
    rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                 std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
    endInsertRows();
    i = end;
  }
  // Insertions happen only after the positions already noted, so these are still right at the end,
  // when rows_ matches the new reading.
  for (const auto& [from, to] : changed) emit dataChanged(index(from), index(to));
  return true;
}

QDateTime HistoryModel::weekStart(const QDateTime& now) {
  QDate today = now.date();
  // Days count from Monday 1 to Sunday 7. On a Wednesday with weeks starting on Sunday, (3 - 7 +
  // 7) % 7 goes back 3 days; starting on Monday, (3 - 1 + 7) % 7 goes back 2. Adding 7 keeps the
  // remainder from being negative.
  int back = (today.dayOfWeek() - int(QLocale().firstDayOfWeek()) + 7) % 7;
  // startOfDay() gives the day's first valid moment, which is not midnight where a clock change
  // skips it.
  return today.addDays(-back).startOfDay(now.timeZone());
}

QDateTime HistoryModel::monthStart(const QDateTime& now) {
  QDate today = now.date();
  return QDate(today.year(), today.month(), 1).startOfDay(now.timeZone());
}

void HistoryModel::expand(const QString& sessionId) {
  if (expanded_.contains(sessionId)) return;
  // The id outlives the reading, so later ones keep the session open. For 10 items the refresh
  // removes the "more" row and inserts the last two items.
  expanded_.insert(sessionId);
  refresh();
}

// The pointer leads into the current reading, so don't hold it across a refresh(); restoreEntry()
// copies the entry at once.
const HistoryEntry* HistoryModel::findEntry(const QString& entryId) const {
  for (const auto& view : sessions_) {
    for (const auto& entry : view->session.items) {
      if (QString::fromStdString(entry.id.string()) == entryId) return &entry;
    }
  }
  return nullptr;
}

void HistoryModel::restoreEntry(const QString& entryId) {
  if (const HistoryEntry* entry = findEntry(entryId)) restore({*entry});
}

void HistoryModel::restoreSession(const QString& sessionId) {
  for (const auto& view : sessions_) {
    if (QString::fromStdString(view->session.id.string()) != sessionId) continue;
    std::vector<HistoryEntry> restorable;
    for (size_t i = 0; i < view->session.items.size(); ++i) {
      if (view->states[i] == History::Status::restorable) restorable.push_back(view->session.items[i]);
    }
    // When nothing is restorable the list is empty and restore() returns without becoming busy.
    restore(std::move(restorable));
    return;
  }
}

QVariantMap HistoryModel::placeInTrash(const QString& entryId) const {
  const HistoryEntry* entry = findEntry(entryId);
  if (!entry) return {};
  const History::TrashPlace place = History::placeInTrash(*entry);
  return {{QStringLiteral("path"), QString::fromStdString(place.path)}, {QStringLiteral("folder"), place.folder}};
}

void HistoryModel::restore(std::vector<HistoryEntry> entries) {
  // The busy flag allows one restore at a time, which lets a single watcher serve them all.
  if (busy_ || entries.empty()) return;
  setBusy(true);
  // Clearing first means that the same result twice in a row is still announced, since
  // setMessage() ignores an unchanged text.
  setMessage(QString());
  if (!restoreWatcher_) {
    restoreWatcher_ = new QFutureWatcher<Outcome>(this);
    // Connected before the future is set, so even a task that ends at once is reported. The
    // watcher belongs to the model, so finish() runs on the model's thread.
    connect(restoreWatcher_, &QFutureWatcherBase::finished, this, [this] { finish(restoreWatcher_->result()); });
  }
  // The task holds nothing of the model: it runs to its end when the page
  // closes first, and its result is then not shown.
  restoreWatcher_->setFuture(QtConcurrent::run([store = &store_, services = services_, entries = std::move(entries)] {
    return Removal::restore(*store, services.movers(), entries);
  }));
}

// Called inside the restore task, so the movers are put together on the worker thread, from the
// task's own copy of the services.
Removal::Movers HistoryServices::movers() const {
  Removal::Movers m = Removal::Movers::standard();
  m.approved = adminApproved;
  m.helperRestore = adminRestore;
  return m;
}

void HistoryModel::finish(const Outcome& out) {
  setBusy(false);
  // Comes before the ids are collected, so that entries added during the restore count as known
  // and don't clear the new message at the next refresh.
  refresh();
  entriesAtMessage_.clear();
  for (const auto& view : sessions_)
    for (const HistoryEntry& entry : view->session.items) entriesAtMessage_.insert(entry.id);
  // 3 restored and none failed gives "Restored 3 items", 3 and 1 gives "Restored 3, 1 couldn't
  // be", and none restored with a failure shows the last error.
  if (out.failed == 0) {
    setMessage(out.restored == 1 ? QStringLiteral("Restored 1 item")
                                 : QStringLiteral("Restored %1 items").arg(out.restored));
  } else if (out.restored > 0) {
    setMessage(QStringLiteral("Restored %1, %2 couldn't be").arg(out.restored).arg(out.failed));
  } else {
    setMessage(QStringLiteral("Couldn't restore: ") + QString::fromStdString(out.lastError.value_or("unknown error")));
  }
  // Sent last, so a handler finds the flag, the rows and the message already up to date.
  emit restoreFinished();
}

void HistoryModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged();
}

void HistoryModel::setMessage(const QString& message) {
  if (message_ == message) return;
  message_ = message;
  emit messageChanged();
}
