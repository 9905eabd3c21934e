#include "VantoroKit/Components/ToolCatalog.h"

#include "Platform/Text/Words.h"
#include "VantoroKit/Components/Place.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/Tool.h"

namespace {

std::optional<Tool> tool(const QString& title) { return Tool::fromRawValue(title.toStdString()); }

}  // namespace

QStringList ToolCatalog::allTools() const {
  QStringList out;
  for (Tool t : Tool::allCases()) out << qs(t.rawValue());
  return out;
}

QStringList ToolCatalog::places() const {
  QStringList out;
  for (Place p : Place::allCases()) out << qs(p.rawValue());
  return out;
}

bool ToolCatalog::isTool(const QString& title) const { return tool(title).has_value(); }

QStringList ToolCatalog::matching(const QString& query) const {
  QStringList out;
  for (Tool t : Tool::matching(query.toStdString())) out << qs(t.rawValue());
  // The sidebar finds the history too: here it is a page of the Maintenance place.
  const QString q = query.trimmed();
  const QString history = qs(Tool(Tool::history).rawValue());
  if (!q.isEmpty() && history.contains(q, Qt::CaseInsensitive)) out << history;
  return out;
}

QString ToolCatalog::icon(const QString& title) const {
  auto t = tool(title);
  return t ? qs(t->icon()) : QString();
}

QString ToolCatalog::blurb(const QString& title) const {
  auto t = tool(title);
  return t ? QString::fromStdString(Words::say(t->blurb())) : QString();
}

QString ToolCatalog::place(const QString& title) const {
  auto t = tool(title);
  return t ? qs(t->place().rawValue()) : QString();
}

QStringList ToolCatalog::tools(const QString& placeTitle) const {
  QStringList out;
  if (auto p = Place::fromRawValue(placeTitle.toStdString()))
    for (Tool t : p->tools()) out << qs(t.rawValue());
  return out;
}
