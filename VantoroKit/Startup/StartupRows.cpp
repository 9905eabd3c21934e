/*
 * Turns the background model's login items and jobs into finished rows for a list view. make()
 * filters the two lists, sorts the rows into five groups and writes a header and note into each
 * row; rebuild() then hands them to sync() along with the rows held so far. Setting another model,
 * changing the filter or a listsChanged signal leads to rebuild(), while data() only reads what
 * was worked out. Tags and texts are therefore as old as the last rebuild.
 */
#include "StartupRows.h"

#include "Platform/Files/Files.h"
#include "Platform/Text/Words.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Startup/ItemChecks.h"

#include <set>

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// The orange tag of a doubtful signature, with its summary as help.
void signatureTag(const std::optional<Signature>& s, StartupRows::Row& row) {
  // The summary below is read through s, so this line counts on ItemChecks::doubtful giving false
  // for an absent signature.
  if (!ItemChecks::doubtful(s)) return;
  switch (s->kind) {
    case Signature::Kind::otherCert:
      row.tag = QStringLiteral("Unknown signer");
      break;
    case Signature::Kind::broken:
      row.tag = QStringLiteral("Bad signature");
      break;
    default:
      row.tag = QStringLiteral("Not signed");
      break;
  }
  row.tagHelp = q(s->summary());
}

bool endsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// What kind of job the row is, by the file it was read from: the groups hold
// several kinds, and each row says which it is.
QString kindOf(const BackgroundItem& item) {
  // Tested before the scope, so an autostart entry is named alike in every scope. A file that is
  // neither .desktop nor .timer counts as a service.
  if (endsWith(item.plist, ".desktop")) return QStringLiteral("Autostart entry");
  const bool system = item.scope == BackgroundItem::Scope::system;
  if (endsWith(item.plist, ".timer")) return system ? QStringLiteral("System timer") : QStringLiteral("User timer");
  return system ? QStringLiteral("System service") : QStringLiteral("User service");
}

StartupRows::Row jobRow(const BackgroundItem& item, std::chrono::system_clock::time_point now) {
  StartupRows::Row row;
  row.id = q(item.plist);
  row.title = q(BackgroundItems::title(item));
  row.running = item.running;
  row.leftBehind = ItemChecks::leftBehind(item);
  if (!row.leftBehind) signatureTag(item.signature, row);
  row.isNew = ItemChecks::isNew(item, now);
  row.enabled = item.enabled;
  row.system = item.scope == BackgroundItem::Scope::system;
  row.reveal = row.id;
  // With no signature, a timer labelled "backup" outside the system scope reads "User timer ·
  // backup · starts backup.service".
  QStringList parts{kindOf(item)};
  if (row.leftBehind)
    parts << QStringLiteral("Left behind by an app you removed");
  else if (item.signature)
    parts << q(item.signature->summary());
  parts << q(item.label);
  // A timer names the service it starts.
  if (item.starts) parts << QStringLiteral("starts ") + q(*item.starts);
  row.detail = parts.join(kDot);
  return row;
}

StartupRows::Row loginRow(const LoginItem& item) {
  StartupRows::Row row;
  row.login = true;
  row.id = q(item.id);
  row.title = q(item.name);
  row.running = item.running;
  row.leftBehind = ItemChecks::leftBehind(item);
  signatureTag(item.signature, row);
  row.enabled = item.enabled;
  const bool urlThere = item.url && Files::exists(*item.url);
  const std::optional<std::string>& target = item.appURL ? item.appURL : item.url;
  // The size test keeps the index size() - 5 in range, and the character there must not be a
  // slash: "/Applications/Foo.app" passes, while "/Applications/.app" does not.
  const bool app = target && target->size() > 4 && target->compare(target->size() - 4, 4, ".app") == 0 &&
                   (*target)[target->size() - 5] != '/';
  // An item with a url gets its icon only while that file exists; one with just an appURL gets it
  // without a look at the disk.
  if (target && app && (!item.url || urlThere)) row.icon = q(*target);
  if (urlThere) row.reveal = q(*item.url);
  QStringList parts;
  if (item.kind == LoginItem::Kind::inside && item.appName) parts << QStringLiteral("Part of ") + q(*item.appName);
  if (item.signature) parts << q(item.signature->summary());
  row.detail = !parts.isEmpty() ? parts.join(kDot) : item.url ? q(*item.url) : q(item.id);
  return row;
}

}  // namespace

StartupRows::StartupRows(QObject* parent) : ListRows(parent) {}

void StartupRows::setModel(QObject* object) {
  auto* model = qobject_cast<BackgroundModel*>(object);
  if (model == model_) return;
  // The old model is let go first; otherwise its listsChanged would go on triggering rebuilds
  // after another model has taken its place.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) connect(model_, &BackgroundModel::listsChanged, this, &StartupRows::rebuild);
  emit modelChanged();
  rebuild();
}

void StartupRows::setWorthOnly(bool on) {
  if (on == worthOnly_) return;
  worthOnly_ = on;
  emit worthOnlyChanged();
  rebuild();
}

std::vector<StartupRows::Row> StartupRows::make(const BackgroundModel& m, bool worthOnly) {
  // One time for the whole pass, so the filter and the new mark judge a job by the same clock.
  const auto now = std::chrono::system_clock::now();
  std::vector<Row> apps, inside, scopes[3];
  for (const LoginItem& i : m.login()) {
    if (worthOnly && !ItemChecks::worthALook(i)) continue;
    (i.kind == LoginItem::Kind::app ? apps : inside).push_back(loginRow(i));
  }
  for (const BackgroundItem& i : m.items()) {
    if (worthOnly && !ItemChecks::worthALook(i, now)) continue;
    // The scope's value is the index, so the enum's values must stay within 0 to 2 and in the
    // order of the groups added below.
    scopes[static_cast<size_t>(i.scope)].push_back(jobRow(i, now));
  }
  std::vector<Row> out;
  auto add = [&](std::vector<Row>& rows, const QString& title, const QString& note) {
    // The count is of the rows left by the filter, as in "Open at Login · 3". Since it is part of
    // every row's section, one item more or less changes all the rows of its group. An empty group
    // adds no rows and so no header.
    const QString header = title + kDot + QString::number(rows.size());
    for (Row& r : rows) {
      r.section = header;
      r.note = QString::fromStdString(Words::say(note.toStdString()));
      out.push_back(std::move(r));
    }
  };
  using Scope = BackgroundItem::Scope;
  add(apps, QStringLiteral("Open at Login"), QStringLiteral("Apps that open when you log in"));
  add(inside, QStringLiteral("Inside apps"), QStringLiteral("Helpers that apps start in the background"));
  // Each group says when its jobs start and for whom; each row says its kind.
  add(scopes[0], QStringLiteral("Starts when you log in"), QStringLiteral("Your own, started in your account"));
  add(scopes[1], q(Words::say("For everyone on this Mac")),
      QStringLiteral("Installed for every account, started in yours too"));
  add(scopes[2], q(std::string(rawValue(Scope::system))), QStringLiteral("Launch Daemons, run as the system"));
  return out;
}

void StartupRows::rebuild() {
  std::vector<Row> rows = model_ ? make(*model_, worthOnly_) : std::vector<Row>{};
  // Rows keep their place in the lists' order, so only a reordering (a
  // reload that sorted differently) starts afresh. Rows the change leaves
  // keep their delegates: a filter redraws only what is new.
  auto key = [](const Row& r) { return (r.login ? "l:" : "j:") + r.id; };
  if (sync(rows_, std::move(rows), key)) emit countChanged();
}

// The section must be the full header with its count. The first match will do, as add() gives one
// note to all the rows of a group.
QString StartupRows::noteOf(const QString& section) const {
  for (const Row& r : rows_)
    if (r.section == section) return r.note;
  return {};
}

int StartupRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant StartupRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  // A role outside the enum, such as Qt::DisplayRole, matches no case and ends at the empty value
  // below.
  switch (static_cast<Role>(role)) {
    case Role::section:
      return r.section;
    case Role::note:
      return r.note;
    case Role::login:
      return r.login;
    case Role::id:
      return r.id;
    case Role::title:
      return r.title;
    case Role::detail:
      return r.detail;
    case Role::running:
      return r.running;
    case Role::leftBehind:
      return r.leftBehind;
    case Role::tag:
      return r.tag;
    case Role::tagHelp:
      return r.tagHelp;
    case Role::isNew:
      return r.isNew;
    case Role::enabled:
      return r.enabled;
    case Role::system:
      return r.system;
    case Role::icon:
      return r.icon;
    case Role::reveal:
      return r.reveal;
  }
  return {};
}

QHash<int, QByteArray> StartupRows::roleNames() const { return namesOf<Role>(); }
