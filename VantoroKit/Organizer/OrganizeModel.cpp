/*
 * Runs scans, moves and undos as background steps and publishes each result as properties for a
 * page. Each step works on copies of the plan, folders or moves, and its callback updates the
 * fields through setters that emit change signals. A finished organize or undo is followed by a
 * fresh scan, so the plan matches the disk again before busy_ is cleared, unless a scan is already
 * running. scanning_ and busy_ must be set before a step starts, since they keep a second one out.
 */
#include "VantoroKit/Organizer/OrganizeModel.h"

#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Core/FS.h"

namespace {

constexpr double kMinAge = 86'400;  // a day: younger files may still be in use

QString files(int n) { return QString::number(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")); }

}  // namespace

OrganizeModel::OrganizeModel(QObject* parent)
    : OrganizeModel([] { return std::chrono::system_clock::now(); }, parent) {}

// folders_ is fixed here for the model's life, and undo() hands the same list to the engine, which
// puts back only moves out of those folders.
OrganizeModel::OrganizeModel(Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), folders_(folders()), last_(Organizer::readLast()) {}

// Results posted to this object are dropped with it; only the worker steps,
// which hold copies of what they need, are waited for.
OrganizeModel::~OrganizeModel() {
  scanWorker_.waitForFinished();
  moveWorker_.waitForFinished();
}

std::vector<std::string> OrganizeModel::folders() { return FS::downloadsAndDesktop(); }

int OrganizeModel::selectedCount() const {
  int n = 0;
  for (const auto& p : plan_) n += p.item.selected;
  return n;
}

QStringList OrganizeModel::kinds() const {
  QStringList out;
  for (Organizer::Kind k : Organizer::allKinds()) out << q(Organizer::rawValue(k));
  return out;
}

QString OrganizeModel::movedText(int n) {
  return QStringLiteral("Moved ") + files(n) + QStringLiteral(" into folders");
}

QString OrganizeModel::putBackText(int n) { return QStringLiteral("Put back ") + files(n); }

// The only place that replaces planList_, so an edit of plan_ must end here for the page to see
// it. The signal also announces count and selectedCount.
void OrganizeModel::setPlan(std::vector<Organizer::Planned> plan) {
  plan_ = std::move(plan);
  planList_.clear();
  for (const auto& p : plan_) {
    const auto& it = p.item;
    planList_.append(QVariantMap{{"id", q(it.id.string())},
                                 {"url", q(it.url)},
                                 {"size", qint64(it.size)},
                                 {"selected", it.selected},
                                 {"label", it.label ? q(*it.label) : QString()},
                                 {"kind", q(Organizer::rawValue(p.kind))},
                                 {"destination", q(p.destination)}});
  }
  emit planChanged();
}

void OrganizeModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void OrganizeModel::setBusy(bool v) {
  if (busy_ == v) return;
  busy_ = v;
  emit busyChanged();
}

void OrganizeModel::setStatus(std::optional<QString> s) {
  if (status_ == s) return;
  status_ = std::move(s);
  emit statusChanged();
}

void OrganizeModel::setLast(std::vector<Organizer::Move> moves) {
  // The signal stands for canUndo alone: going from 0 to 3 moves emits it, going from 3 to 5 does
  // not.
  const bool could = canUndo();
  last_ = std::move(moves);
  if (could != canUndo()) emit lastChanged();
}

void OrganizeModel::setSelected(const QString& id, bool on) {
  const std::string wanted = id.toStdString();
  for (auto& p : plan_) {
    if (p.item.id.string() != wanted) continue;
    if (p.item.selected == on) return;
    p.item.selected = on;
    // The plan moves into the parameter and back into plan_, so entries keep their ids while the
    // maps are rebuilt. `p` must not be used after this.
    setPlan(std::move(plan_));
    return;
  }
}

void OrganizeModel::setAllSelected(bool on) {
  bool changed = false;
  for (auto& p : plan_) {
    changed |= p.item.selected != on;
    p.item.selected = on;
  }
  if (changed) setPlan(std::move(plan_));
}

void OrganizeModel::scan() { scanThen({}); }

void OrganizeModel::scanThen(std::function<void()> then) {
  // A caller's `then` must run even when no scan is started, because organize() and undo() clear
  // busy_ in it.
  if (scanning_) {
    if (then) then();
    return;
  }
  setScanning(true);
  setStatus(std::nullopt);
  auto work = [folders = folders_, clock = clock_] {
    std::pair<std::vector<Organizer::Planned>, Organizer::TooNew> all;
    for (const auto& folder : folders) {
      // plan() only adds to the counts, so they sum over the folders: 2 young files in one and 1
      // in the next give 3.
      auto part = Organizer::plan(folder, clock(), kMinAge, &all.second);
      all.first.insert(all.first.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
  };
  scanWorker_ =
      inBackground(this, std::move(work),
                   [this, then = std::move(then)](std::pair<std::vector<Organizer::Planned>, Organizer::TooNew> found) {
                     if (tooNew_.young != found.second.young || tooNew_.undated != found.second.undated) {
                       tooNew_ = found.second;
                       emit tooNewChanged();
                     }
                     setPlan(std::move(found.first));
                     setScanning(false);
                     if (!scanned_) {
                       scanned_ = true;
                       emit scannedChanged();
                     }
                     // Runs last, so `then` already sees the new plan and scanning_ false.
                     if (then) then();
                   });
}

void OrganizeModel::organize() {
  if (busy_) return;
  setBusy(true);
  // The plan is copied, so ticks changed during the move have no effect on it.
  auto work = [planned = plan_] { return Organizer::run(planned); };
  moveWorker_ = inBackground(this, std::move(work), [this](std::vector<Organizer::Move> moves) {
    // Saved even when nothing moved: the previous run's record is then gone.
    Organizer::saveLast(moves);
    const QString text = movedText(int(moves.size()));
    setLast(std::move(moves));
    setStatus(text);
    // Starting a scan clears the status line, so the text is set again afterwards.
    scanThen([this, text] {
      setStatus(text);
      setBusy(false);
    });
  });
}

void OrganizeModel::undo() {
  if (busy_) return;
  setBusy(true);
  auto work = [moves = last_, folders = folders_] { return Organizer::undo(moves, folders); };
  moveWorker_ = inBackground(this, std::move(work), [this](int n) {
    // The record is dropped even when n is below the number of moves, so one run can be undone
    // only once.
    Organizer::saveLast({});
    setLast({});
    scanThen([this, n] {
      setStatus(putBackText(n));
      setBusy(false);
    });
  });
}
