#include "VantoroKit/Junk/JunkModel.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Junk/SafeJunk.h"

JunkModel::JunkModel(QObject* parent) : JunkModel(JunkServices::standard(), parent) {}

JunkModel::JunkModel(JunkServices services, QObject* parent)
    : JunkModel(std::make_shared<JunkJob>(std::move(services)), parent) {}

JunkModel::JunkModel(std::shared_ptr<JunkJob> job, QObject* parent)
    : QObject(parent),
      job_(std::move(job)),
      services_(job_->services()),
      counterRef_(new ScanCounterRef(job_->counter(), this)),
      rows_(new JunkRows(this)) {
  // Drops and ticks change the rows in place; the totals follow, and the
  // job's readers (the Overview) read what the page shows.
  connect(rows_, &JunkRows::picksChanged, this, [this] {
    job_->runs().amend([cats = cats()](JunkJob::Found& last) { last.cats = cats; });
    emit catsChanged();
  });
  listening_ = mailbox_.listen<JunkJob::Found>(
      job_->runs(), [this] { started(); }, {}, [this](const JunkJob::Found& found) { finished(found); });
}

// A run still under way ends unseen; the job waits for it when it goes.
JunkModel::~JunkModel() = default;

qint64 JunkModel::total() const { return JunkJob::total(cats()); }

std::vector<std::string> JunkModel::paths() const {
  std::vector<std::string> out;
  for (const auto& c : cats()) {
    for (const auto& it : c.items) out.push_back(it.url);
  }
  return out;
}

QStringList JunkModel::pathList() const {
  QStringList out;
  for (const auto& p : paths()) out << q(p);
  return out;
}

// The rows announce the change (picksChanged, hence catsChanged).
void JunkModel::setCats(std::vector<JunkCategory> cats) { rows_->set(std::move(cats)); }

void JunkModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void JunkModel::setCleaning(bool v) {
  if (cleaning_ == v) return;
  cleaning_ = v;
  emit cleaningChanged();
}

void JunkModel::setMessage(std::optional<QString> m) {
  message_ = std::move(m);
  emit messageChanged();
}

void JunkModel::feedWidget() {
  int64_t safe = 0;
  for (const auto& it : SafeJunk::items(cats())) safe += it.size;
  if (services_.widgetUpdate) services_.widgetUpdate(safe);
}

void JunkModel::scan() {
  if (scanning_) return;
  job_->scan();
}

// A run of the job started, here or by the smart scan.
void JunkModel::started() {
  setScanning(true);
  if (!cleaning_) setMessage(std::nullopt);
}

void JunkModel::finished(const JunkJob::Found& found) {
  if (found.cleaned) return finishClean(found);
  if (found.adminUnavailable) setMessage(QStringLiteral("Admin access unavailable"));
  finishScan(found.cats);
}

void JunkModel::finishScan(std::vector<JunkCategory> found) {
  setCats(keepChoices(std::move(found), cats()));
  setScanning(false);
  if (!scanned_) {
    scanned_ = true;
    emit scannedChanged();
  }
  feedWidget();
}

void JunkModel::clean() {
  if (scanning_) return;
  std::vector<Pick> picks;
  for (const auto& c : cats()) {
    if (!c.enabled) continue;
    for (const auto& it : c.items) {
      if (it.selected) picks.push_back({c.admin, it});
    }
  }
  std::vector<std::string> own;
  std::unordered_map<std::string, int64_t> sizes;
  for (const auto& [admin, it] : picks) {
    if (admin) continue;
    own.push_back(it.url);
    sizes.emplace(it.url, it.size);  // the first occurrence wins
  }
  const bool approved = services_.adminApproved && services_.adminApproved();
  setCleaning(true);
  // One run: the helper's moves, the user's moves, then the rescan.
  if (!job_->clean(rootItems(picks, approved), std::move(own), std::move(sizes))) setCleaning(false);
}

void JunkModel::finishClean(const JunkJob::Found& found) {
  const JunkJob::Cleaned& out = *found.cleaned;
  std::vector<JunkCategory> carried;
  for (const auto& c : cats()) {
    if (!c.admin) continue;
    JunkCategory kept = c;
    std::erase_if(kept.items,
                  [&](const FileItem& it) { return out.movedByHelper.count(services_.rootPath(it.url)) > 0; });
    if (!kept.items.empty()) carried.push_back(std::move(kept));
  }
  std::vector<JunkCategory> next = keepChoices(found.cats, cats());
  for (auto& c : carried) next.push_back(std::move(c));
  setCats(std::move(next));
  setScanning(false);
  QString text = QStringLiteral("Moved ") + fileSizeText(out.freed) + QStringLiteral(" to the Trash");
  if (out.skipped != 0) {
    text += QStringLiteral(" · ") + QString::number(out.skipped) + QStringLiteral(" skipped (in use or protected)");
  }
  setMessage(text);
  feedWidget();
  setCleaning(false);
}

bool JunkModel::isPicked(const QString& catId, const QString& itemId) const { return rows_->isPicked(catId, itemId); }

void JunkModel::pick(const QString& catId, const QString& itemId, bool on) {
  pickAll(QVariantList{QVariantMap{{"cat", catId}, {"item", itemId}}}, on);
}

void JunkModel::pickAll(const QVariantList& pairs, bool on) {
  std::vector<JunkRows::Pick> picks;
  for (const QVariant& v : pairs) {
    const QVariantMap pair = v.toMap();
    const auto cat = Uuid::parse(pair.value("cat").toString().toStdString());
    const auto item = Uuid::parse(pair.value("item").toString().toStdString());
    if (cat && item) picks.emplace_back(*cat, *item);
  }
  rows_->pick(picks, on);
}

void JunkModel::pickCategory(const QString& catId, bool on) {
  if (const auto cat = Uuid::parse(catId.toStdString())) rows_->pickCategory(*cat, on);
}

void JunkModel::prune(const QStringList& missing) {
  std::set<std::string> set;
  for (const auto& p : missing) set.insert(p.toStdString());
  prune(set);
}

void JunkModel::prune(const std::set<std::string>& missing) {
  if (scanning_) return;
  rows_->drop(missing);
}

std::vector<JunkCategory> JunkModel::keepChoices(std::vector<JunkCategory> fresh,
                                                 const std::vector<JunkCategory>& previous) {
  if (previous.empty()) return fresh;
  std::unordered_map<std::string, bool> switches;
  std::unordered_map<std::string, bool> ticks;
  for (const auto& c : previous) {
    switches.emplace(c.name, c.enabled);  // the first of a name counts
    for (const auto& it : c.items) ticks.emplace(it.url, it.selected);
  }
  for (auto& c : fresh) {
    if (auto s = switches.find(c.name); s != switches.end()) c.enabled = s->second;
    for (auto& it : c.items) {
      if (auto t = ticks.find(it.url); t != ticks.end()) it.selected = t->second;
    }
  }
  return fresh;
}

std::vector<FileItem> JunkModel::rootItems(const std::vector<Pick>& picks, bool adminEnabled) {
  std::vector<FileItem> out;
  if (!adminEnabled) return out;
  for (const auto& [admin, it] : picks) {
    if (admin) out.push_back(it);
  }
  return out;
}
