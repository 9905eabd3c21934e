#include "VantoroKit/Maintenance/MaintenanceModel.h"

#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Words.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/OwnPools.h"
#include "VantoroKit/Maintenance/TrashBin.h"

MaintenanceModel::MaintenanceModel(QObject* parent) : MaintenanceModel(MaintenanceTools::Paths{}, parent) {}

MaintenanceModel::MaintenanceModel(MaintenanceTools::Paths tools, QObject* parent)
    : QObject(parent), tools_(std::move(tools)), tasks_(MaintenanceTools::offered(tools_, {}, {})) {
  // Every task and both figures may wait at once.
  pool_.setMaxThreadCount(8);
  OwnPools::add(&pool_);
}

// Results posted to this object are dropped with it; only the workers, which
// hold copies of what they need, are waited for.
MaintenanceModel::~MaintenanceModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void MaintenanceModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

QVariantList MaintenanceModel::tasksList() const {
  auto text = [](const std::string& s) { return QString::fromStdString(Words::say(s)); };
  QVariantList out;
  for (const MaintenanceTask& t : tasks()) {
    out.append(QVariantMap{{"id", QString::fromStdString(t.id)},
                           {"name", text(t.name)},
                           {"icon", QString::fromStdString(t.icon)},
                           {"detail", text(t.detail)},
                           {"needsAdmin", t.needsAdmin},
                           {"confirm", text(t.confirm.value_or(""))}});
  }
  return out;
}

QStringList MaintenanceModel::runningList() const {
  QStringList out;
  for (const std::string& id : running_) out.append(QString::fromStdString(id));
  return out;
}

QVariantMap MaintenanceModel::resultsMap() const {
  QVariantMap out;
  for (const auto& [id, text] : results_) out.insert(QString::fromStdString(id), QString::fromStdString(text));
  return out;
}

std::string MaintenanceModel::freedText(int64_t freed, int64_t failed) {
  std::string text = "Freed " + ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false);
  if (failed >= 1) text += " · " + std::to_string(failed) + " skipped";
  return text;
}

void MaintenanceModel::refresh(std::function<void()> then) {
  if (refreshes_++ == 0) emit refreshingChanged();
  keep(inBackground(
      &pool_, this, [] { return TrashBin::size(); },
      [this, then = std::move(then)](int64_t bytes) {
        if (trashSize_ != bytes) {
          trashSize_ = bytes;
          emit trashSizeChanged();
        }
        keep(inBackground(
            &pool_, this,
            [tools = tools_] {
              return std::make_pair(MaintenanceTools::snapshots(tools), MaintenanceTools::offered(tools));
            },
            [this, then](std::pair<int, std::vector<MaintenanceTask>> found) {
              if (snapshots_ != found.first) {
                snapshots_ = found.first;
                emit snapshotsChanged();
              }
              if (tasks_ != found.second) {
                tasks_ = std::move(found.second);
                emit tasksChanged();
              }
              if (--refreshes_ == 0) emit refreshingChanged();
              if (then) then();
            }));
      }));
}

void MaintenanceModel::run(const QString& qid) {
  const std::string id = qid.toStdString();
  std::optional<MaintenanceTask> task;
  for (const MaintenanceTask& t : tasks_)
    if (t.id == id) task = t;
  for (const MaintenanceTask& t : MaintenanceTask::all())
    if (!task && t.id == id) task = t;
  if (!task) return;
  if (task->needsAdmin && !Admin::approved()) {
    results_[id] = "Needs admin access";
    emit resultsChanged();
    return;
  }
  running_.insert(id);
  emit runningChanged();
  auto work = [id, own = !task->needsAdmin, tools = tools_]() -> std::string {
    if (id == "trash") {
      const TrashBin::Emptied e = TrashBin::empty();
      return freedText(e.freed, e.failed);
    }
    if (id == "launchservices") return MaintenanceTools::rebuildLaunchServices(tools) ? "Done" : "Failed";
    // The desktop's search index is rebuilt by the user's own command.
    if (id == "reindex" && own) return MaintenanceTools::rebuildSearchIndex(tools) ? "Done" : "Failed";
    return Admin::maintenance(id) ? "Done" : "Failed";
  };
  keep(inBackground(&pool_, this, std::move(work), [this, id](std::string outcome) { finish(id, outcome); }));
}

void MaintenanceModel::finish(const std::string& id, const std::string& outcome) {
  running_.erase(id);
  emit runningChanged();
  results_[id] = outcome;
  emit resultsChanged();
  refresh();
}
