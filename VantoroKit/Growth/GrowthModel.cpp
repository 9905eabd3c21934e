/*
 * Keeps the newest comparison of a folder's size snapshots and turns it into maps and lists for
 * the page. A change of folder or compare choice ends in reload(), which copies its inputs to a
 * worker running compute_ and hands the answer to publish(), where result_ is replaced and the
 * signals go out. scan() first records a new snapshot on a worker and then takes the same path.
 * generation_ links a reload to its answer, so an overtaken one is dropped.
 */
#include "VantoroKit/Growth/GrowthModel.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Files/Files.h"
#include "Platform/Text/Calendar.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/Binary.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Growth/GrowthText.h"
#include "VantoroKit/Growth/GrowthTracking.h"

namespace {

constexpr size_t kHeadBytes = 16'384;  // a header fits; only the two compared files are read whole

QDateTime when(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)); }

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<GrowthSnapshot> readWhole(const std::string& path) {
  const Files::ReadResult file = Files::readAll(path);
  if (file.error != 0) return std::nullopt;  // a read error is a failed decode
  return GrowthSnapshot::decode(file.data);
}

// Header totals are checked for sign but not against each other, so the cloud part may exceed the
// total: 100 and 130 give -30.
int64_t withoutCloud(const GrowthSnapshot::Header& h) {
  const __int128 d = __int128(h.total) - h.cloudTotal;
  return int64_t(std::clamp<__int128>(d, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

const char* toneName(GrowthText::Tone t) {
  switch (t) {
    case GrowthText::Tone::green:
      return "green";
    case GrowthText::Tone::orange:
      return "orange";
    case GrowthText::Tone::red:
      break;
  }
  return "red";
}

QVariantList rowMaps(const std::vector<GrowthRow>& rows) {
  QVariantList out;
  out.reserve(qsizetype(rows.size()));
  for (const GrowthRow& r : rows) {
    // An amount of kind "under" counts as neither new nor gone: the folder lay inside a recorded
    // small one, so only a missing record sets these two flags.
    out.append(QVariantMap{{"path", q(r.path)},
                           {"fullPath", q(r.fullPath)},
                           {"name", q(r.name())},
                           {"before", q(GrowthText::label(r.before))},
                           {"after", q(GrowthText::label(r.after))},
                           {"change", q(GrowthText::changeText(r))},
                           {"badge", q(GrowthText::badge(r))},
                           {"tone", QString::fromLatin1(toneName(GrowthText::tone(r)))},
                           {"isNew", r.before.kind == GrowthRow::Amount::Kind::none},
                           {"gone", r.after.kind == GrowthRow::Amount::Kind::none}});
  }
  return out;
}

}  // namespace

GrowthModel* GrowthModel::shared() {
  static GrowthModel* model = new GrowthModel();  // kept for the life of the program
  return model;
}

GrowthModel::GrowthModel(QObject* parent) : GrowthModel(&GrowthModel::compute, parent) {}

// Members are built in the order the class declares them, so counter_ exists before counterRef_
// takes its pointer. No reload starts here: the result stays empty and loaded_ false until a
// caller asks for one.
GrowthModel::GrowthModel(Compute compute, QObject* parent)
    : QObject(parent),
      compute_(std::move(compute)),
      folder_(q(FS::home())),
      counterRef_(new ScanCounterRef(counter_.get(), this)) {
  if (!FileIndex::onTree()) GrowthTracking::install();
}

// Results posted to this object are dropped with it; the workers hold copies.
GrowthModel::~GrowthModel() {
  // Scans are waited for as well as comparisons, so destruction can take as long as the slowest of
  // them.
  for (QFuture<void>& w : work_) w.waitForFinished();
}

// Works in three stages: the file list, the chart from the file heads, then the rows and summary
// from two whole files. An early return keeps what is already filled, so a folder with one
// snapshot still gets its history and chart.
GrowthModel::Result GrowthModel::compute(const std::string& root, const GrowthCompare& compare) {
  Result out;
  out.history = GrowthStore::list(root);

  std::vector<GrowthSnapshot::Header> headers;
  for (const GrowthStore::Entry& e : out.history) {
    const Files::ReadResult head = Files::readHead(e.url, kHeadBytes);
    BinaryReader r(head.data);
    // A file thinned away meanwhile, or one with a damaged head: listed, no point.
    if (head.error != 0) continue;
    if (std::optional<GrowthSnapshot::Header> h = GrowthSnapshot::readHeader(r)) headers.push_back(std::move(*h));
  }
  // One snapshot without cloud folders takes the cloud part out of every point. Otherwise the line
  // would jump between two ways of counting.
  const bool countCloud = std::all_of(headers.begin(), headers.end(), [](const auto& h) { return h.cloud; });

  // Newest first: each day keeps its newest snapshot.
  const Calendar calendar = Calendar::current();
  for (const GrowthSnapshot::Header& h : headers) {
    // Both sides of the comparison below are whole seconds from the same calendar, so testing the
    // doubles for equality is exact.
    const double day = double(calendar.startOfDay(int64_t(std::floor(h.date))));
    if (std::any_of(out.chart.begin(), out.chart.end(), [day](const Point& p) { return p.date == day; })) continue;
    out.chart.push_back({day, countCloud ? h.total : withoutCloud(h)});
  }
  std::sort(out.chart.begin(), out.chart.end(), [](const Point& a, const Point& b) { return a.date < b.date; });

  // A baseline needs at least two entries, so front() below exists, and the chosen one is at a
  // later position than the newest.
  const std::optional<GrowthStore::Entry> base = GrowthStore::baseline(out.history, compare);
  if (!base) return out;
  const std::optional<GrowthSnapshot> newest = readWhole(out.history.front().url);
  if (!newest) return out;
  const std::optional<GrowthSnapshot> older = readWhole(base->url);
  if (!older) return out;
  out.rows = Growth::diff(*older, *newest, kMinChange, kLimit);
  out.summary = Growth::summary(*older, *newest);
  return out;
}

std::string GrowthModel::root() const { return FileIndex::realPath(folder_.toStdString()); }

// Either branch at the end leads to exactly one reload. Until that is published, result_ still
// describes the previous folder, also for listeners of folderChanged.
void GrowthModel::setFolder(const QString& folder) {
  const bool changed = folder != folder_;
  folder_ = folder;
  if (changed) emit folderChanged();
  // A chosen snapshot belonged to the old folder; its own setter reloads.
  if (compare_.kind == GrowthCompare::Kind::snapshot)
    setCompare(GrowthCompare::week());
  else
    reload();
}

void GrowthModel::setCompare(const GrowthCompare& compare) {
  const bool changed = !(compare == compare_);
  compare_ = compare;
  if (changed) emit compareChanged();
  reload();
}

// Nothing is read again: the rows already hold both directions and shown() filters them at each
// call.
void GrowthModel::setShowShrunk(bool on) {
  if (on == showShrunk_) return;
  showShrunk_ = on;
  emit showShrunkChanged();
  emit shownChanged();
}

std::vector<GrowthRow> GrowthModel::shown() const {
  std::vector<GrowthRow> out;
  for (const GrowthRow& r : result_.rows)
    if (showShrunk_ || Growth::change(r) > 0) out.push_back(r);
  return out;
}

QVariantMap GrowthModel::compareMap() const {
  // Indexed by the enum's value, so the names must follow the order of GrowthCompare::Kind, and a
  // new kind needs its name here or the lookup reads past the end.
  static const char* kinds[] = {"day", "week", "month", "snapshot"};
  QVariantMap m{{"kind", QString::fromLatin1(kinds[int(compare_.kind)])}};
  if (compare_.kind == GrowthCompare::Kind::snapshot) m.insert("date", compare_.date);
  return m;
}

// An unknown or missing kind means week. A missing date reads as 0, and a date that matches no
// entry makes baseline() fall back to the second newest.
void GrowthModel::setCompareMap(const QVariantMap& compare) {
  const QString kind = compare.value("kind").toString();
  if (kind == "day")
    setCompare(GrowthCompare::day());
  else if (kind == "month")
    setCompare(GrowthCompare::month());
  else if (kind == "snapshot")
    setCompare(GrowthCompare::snapshot(compare.value("date").toDouble()));
  else
    setCompare(GrowthCompare::week());
}

QVariantList GrowthModel::historyList() const {
  QVariantList out;
  // The plain seconds go out beside the date because a chosen snapshot comes back as seconds and
  // baseline() finds it by equality.
  for (const GrowthStore::Entry& e : result_.history)
    out.append(QVariantMap{{"url", q(e.url)}, {"date", when(e.date)}, {"seconds", e.date}, {"cloud", e.cloud}});
  return out;
}

QVariantList GrowthModel::chartList() const {
  QVariantList out;
  // Script numbers are doubles, so byte counts stay exact up to 2^53.
  for (const Point& p : result_.chart) out.append(QVariantMap{{"date", when(p.date)}, {"bytes", double(p.bytes)}});
  return out;
}

QVariantList GrowthModel::rowsList() const { return rowMaps(result_.rows); }

QVariantList GrowthModel::shownList() const { return rowMaps(shown()); }

QVariantMap GrowthModel::summaryMap() const {
  if (!result_.summary) return {};
  const GrowthSummary& s = *result_.summary;
  return {{"since", when(s.since)},
          {"until", when(s.until)},
          {"before", double(s.before)},
          {"after", double(s.after)},
          {"freeBefore", double(s.freeBefore)},
          {"freeAfter", double(s.freeAfter)},
          {"cloudCounted", s.cloudCounted}};
}

QString GrowthModel::headline(const QString& name, const QString& relative) const {
  if (!result_.summary) return {};
  return q(GrowthText::headline(name.toStdString(), *result_.summary, relative.toStdString()));
}

QString GrowthModel::freeLine() const {
  return result_.summary ? q(GrowthText::freeLine(*result_.summary)) : QString();
}

// Finished futures are dropped when the next work starts, not when they end, which keeps the list
// from growing with each reload.
void GrowthModel::keep(QFuture<void> work) {
  std::erase_if(work_, [](const QFuture<void>& w) { return w.isFinished(); });
  work_.push_back(std::move(work));
}

void GrowthModel::reload() {
  // If reload 4 is still running when reload 5 starts, generation_ is 5. The answer carrying token
  // 4 is then dropped, even when it arrives last.
  const int token = ++generation_;
  // The folder is resolved and the choice copied here, on the calling thread, so the worker reads
  // no member that a setter might change meanwhile.
  auto work = [compute = compute_, root = root(), choice = compare_] { return compute(root, choice); };
  keep(inBackground(this, std::move(work), [this, token](Result result) {
    // A reload started later owns the page, whichever finishes first.
    if (token != generation_) return;
    publish(std::move(result));
  }));
}

// The whole result is in place before the first signal, so a listener that reads another property
// gets values of the same comparison. loadedChanged comes last, and once in the model's life.
void GrowthModel::publish(Result result) {
  result_ = std::move(result);
  emit historyChanged();
  emit chartChanged();
  emit rowsChanged();
  emit summaryChanged();
  emit shownChanged();
  if (!loaded_) {
    loaded_ = true;
    emit loadedChanged();
  }
}

void GrowthModel::recorded(const QString& root) {
  // The scan reloads when it ends.
  if (scanning_) return;
  // Only this side is resolved, so the notice must carry the folder's name as the index spells it.
  if (root.toStdString() == this->root()) reload();
}

// The flag is set before the worker starts, which makes a second call return at once. The folder
// is copied too: if it changes during the scan, the old folder is recorded while the closing
// reload compares the new one.
void GrowthModel::scan() {
  if (scanning_) return;
  scanning_ = true;
  emit scanningChanged();
  counter_->reset();
  // The counter is handed to the build, not bound as the thread's current one.
  auto work = [counter = counter_, folder = folder_.toStdString()] {
    const IndexTree tree = FileIndex::shared().tree(folder, true, counter.get());
    // Forced, so a snapshot taken within an hour of the last one replaces it instead of being
    // refused, and a root below 10,000,000 bytes is recorded too.
    GrowthStore::record(tree, true, true, nowSeconds());  // written or not, the reload follows
    return true;
  };
  keep(inBackground(this, std::move(work), [this](bool) {
    // Cleared before the reload so that recorded() answers notices again; those that came during
    // the scan are covered by this reload.
    scanning_ = false;
    emit scanningChanged();
    reload();
  }));
}
