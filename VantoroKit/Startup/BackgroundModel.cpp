#include "VantoroKit/Startup/BackgroundModel.h"

#include <algorithm>

#include "Platform/Files/Files.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Startup/ItemChecks.h"

BackgroundModel::BackgroundModel(QObject* parent) : BackgroundModel(BackgroundServices::standard(), parent) {}

BackgroundModel::BackgroundModel(BackgroundServices services, QObject* parent)
    : BackgroundModel(std::make_shared<StartupJob>(std::move(services)), parent) {}

BackgroundModel::BackgroundModel(std::shared_ptr<StartupJob> job, QObject* parent)
    : QObject(parent), job_(std::move(job)), services_(job_->services()) {
  loginItemsListable_ = !services_.dumpTool || services_.dumpTool();
  listening_ = mailbox_.listen<BackgroundItems::Scan>(
      job_->runs(), [this] { setLoading(true); }, {}, [this](const BackgroundItems::Scan& scan) { publish(scan); });
  // What the page lists is what the job's readers (the Overview) count.
  connect(this, &BackgroundModel::listsChanged, this, [this] {
    job_->runs().amend([items = items_, login = login_](BackgroundItems::Scan& last) {
      last.items = items;
      last.login = login;
    });
  });
}

BackgroundModel::~BackgroundModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void BackgroundModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

int BackgroundModel::worthALook() const {
  return ItemChecks::worthALook(items_, login_, std::chrono::system_clock::now());
}

QStringList BackgroundModel::busyList() const {
  QStringList out;
  for (const std::string& p : busy_) out.push_back(QString::fromStdString(p));
  return out;
}

// ---- setters

void BackgroundModel::setItems(std::vector<BackgroundItem> items) {
  items_ = std::move(items);
  emit listsChanged();
}

void BackgroundModel::setLoading(bool v) {
  if (v == loading_) return;
  loading_ = v;
  emit loadingChanged();
}

void BackgroundModel::setStatus(std::string s) {
  status_ = std::move(s);
  emit statusChanged();
}

void BackgroundModel::setBusy(const std::string& path, bool on) {
  if (on ? !busy_.insert(path).second : busy_.erase(path) == 0) return;
  emit busyChanged();
}

const BackgroundItem* BackgroundModel::find(const QString& id) const {
  const std::string path = id.toStdString();
  auto it = std::find_if(items_.begin(), items_.end(), [&](const BackgroundItem& i) { return i.plist == path; });
  return it == items_.end() ? nullptr : &*it;
}

// ---- operations

void BackgroundModel::load(Then then) {
  job_->load(mailbox_.later<BackgroundItems::Scan>([then = std::move(then)](const BackgroundItems::Scan&) {
    if (then) then();
  }));
}

// A load ended, started here or elsewhere.
void BackgroundModel::publish(const BackgroundItems::Scan& scan) {
  items_ = scan.items;
  login_ = scan.login;
  emit listsChanged();
  if (scan.loginKnown != loginKnown_) {
    loginKnown_ = scan.loginKnown;
    emit loginKnownChanged();
  }
  setLoading(false);
  emit loaded();
}

void BackgroundModel::toggle(const QString& id, bool on) {
  if (const BackgroundItem* item = find(id)) toggle(BackgroundItem(*item), on);
}

void BackgroundModel::remove(const QString& id) {
  if (const BackgroundItem* item = find(id)) remove(BackgroundItem(*item));
}

void BackgroundModel::toggle(const BackgroundItem& item, bool on, Then then) {
  if (item.scope == BackgroundItem::Scope::system && !approved()) {
    setStatus("System items need admin access");
    if (then) then();
    return;
  }
  setBusy(item.plist, true);
  keep(inBackground(
      this, [s = services_, item, on] { return s.setEnabled(item, on); },
      [this, item, on, then = std::move(then)](bool done) {
        setBusy(item.plist, false);
        const std::string name = BackgroundItems::title(item);
        if (!done) {
          setStatus("Couldn't change " + name);
          if (then) then();
          return;
        }
        // A load may have replaced the job meanwhile: it shows launchd's state already.
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it != items_.end()) {
          std::vector<BackgroundItem> items = items_;
          BackgroundItem& changed = items[static_cast<size_t>(it - items_.begin())];
          changed.enabled = on;
          if (!on) changed.running = false;
          setItems(std::move(items));
        }
        setStatus(name + (on ? " on" : " off"));
        if (then) then();
      }));
}

void BackgroundModel::dropItem(const std::string& plist, const std::string& name) {
  std::vector<BackgroundItem> items = items_;
  if (std::erase_if(items, [&](const BackgroundItem& i) { return i.plist == plist; }) > 0) setItems(std::move(items));
  setStatus("Removed " + name);
}

void BackgroundModel::remove(const BackgroundItem& item) {
  // Only the file of a job whose program is gone; the job is not unloaded.
  if (!ItemChecks::leftBehind(item)) return;
  const std::string name = BackgroundItems::title(item);
  keep(inBackground(
      this,
      [s = services_, plist = item.plist] { return Removal::toTrash(s.movers(), {{plist}}).moved.count(plist) > 0; },
      [this, plist = item.plist, name](bool moved) {
        if (moved)
          dropItem(plist, name);
        else
          setStatus(approved() ? "Couldn't remove " + name : "Removing it needs admin access");
      }));
}

void BackgroundModel::pruneMissing() {
  if (loading_) return;
  std::vector<BackgroundItem> items = items_;
  if (std::erase_if(items, [](const BackgroundItem& i) { return Files::absent(i.plist); }) > 0)
    setItems(std::move(items));
}

void BackgroundModel::prune(const std::set<std::string>& missing) {
  if (loading_) return;
  std::vector<BackgroundItem> items = items_;
  if (std::erase_if(items, [&](const BackgroundItem& i) { return missing.count(i.plist) > 0; }) > 0)
    setItems(std::move(items));
}
