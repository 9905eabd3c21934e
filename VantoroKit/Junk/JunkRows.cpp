#include "VantoroKit/Junk/JunkRows.h"
#include "VantoroKit/Components/QtText.h"

#include <algorithm>

namespace {

bool isTrash(const JunkCategory& c) { return c.name == "Trash"; }

}  // namespace

void JunkRows::set(std::vector<JunkCategory> cats) {
  const int before = count();
  beginResetModel();
  cats_ = std::move(cats);
  recount();
  endResetModel();
  if (count() != before) emit countChanged();
  emit groupsChanged();
  emit picksChanged();
}

const std::vector<FileItem>& JunkRows::filesAt(size_t group) const {
  static const std::vector<FileItem> kClosed;
  return open_.count(cats_[group].name) > 0 ? cats_[group].items : kClosed;
}

QVariantMap JunkRows::infoAt(size_t group) const {
  const JunkCategory& c = cats_[group];
  int64_t all = 0;
  int picked = 0;
  for (const FileItem& it : c.items) {
    all += it.size;
    picked += c.enabled && it.selected ? 1 : 0;
  }
  const std::string group_ = c.group.value_or(std::string());
  // A category that starts a run of its group opens a section: a header when
  // the run has a name, else a break after whatever came before.
  const bool starts = group == 0 || cats_[group - 1].group.value_or(std::string()) != group_;
  return QVariantMap{{"id", q(c.id.string())},
                     {"name", q(c.name)},
                     {"icon", q(c.icon)},
                     {"note", q(c.note)},
                     {"enabled", c.enabled},
                     {"admin", c.admin},
                     {"group", q(group_)},
                     {"total", qint64(c.total())},
                     {"allSize", qint64(all)},
                     {"items", static_cast<int>(c.items.size())},
                     {"picked", picked},
                     {"open", open_.count(c.name) > 0},
                     {"section", starts ? q(group_) : QString()},
                     {"sectionBreak", starts && group > 0 && group_.empty()}};
}

QVariant JunkRows::data(const QModelIndex& index, int role) const {
  if (role == static_cast<int>(Role::selected) && index.isValid() && index.row() < count()) {
    const auto [group, file] = locate(index.row());
    if (file >= 0) return cats_[group].enabled && cats_[group].items[static_cast<size_t>(file)].selected;
  }
  return GroupRows::data(index, role);
}

bool JunkRows::apply(size_t group, size_t item, bool on) {
  JunkCategory& c = cats_[group];
  if (isTrash(c)) return false;
  FileItem& it = c.items[item];
  if (c.enabled && it.selected == on) return false;
  if (!c.enabled && !on) return false;  // already reads unticked
  if (on && !c.enabled) {
    // Ticking into a switched-off category starts it afresh with this item alone.
    for (auto& i : c.items) i.selected = false;
    c.enabled = true;
  }
  it.selected = on;
  if (std::none_of(c.items.begin(), c.items.end(), [](const FileItem& i) { return i.selected; })) c.enabled = false;
  return true;
}

bool JunkRows::tick(size_t group, size_t file, bool on) {
  if (!apply(group, file, on)) return false;
  const int header = rowOf(group, -1);
  changed(header, header, Role::info);
  return true;
}

int JunkRows::groupOf(const Uuid& cat) const {
  for (size_t g = 0; g < cats_.size(); ++g)
    if (cats_[g].id == cat) return static_cast<int>(g);
  return -1;
}

void JunkRows::refresh(size_t group) {
  const int header = rowOf(group, -1);
  changed(header, header, Role::info);
  changed(header + 1, header + static_cast<int>(filesAt(group).size()), Role::selected);
}

bool JunkRows::pick(const std::vector<Pick>& picks, bool on) {
  std::set<size_t> touched;
  for (const auto& [cat, item] : picks) {
    const int g = groupOf(cat);
    if (g < 0) continue;
    const auto& items = cats_[static_cast<size_t>(g)].items;
    auto it = std::find_if(items.begin(), items.end(), [&](const FileItem& i) { return i.id == item; });
    if (it != items.end() && apply(static_cast<size_t>(g), static_cast<size_t>(it - items.begin()), on))
      touched.insert(static_cast<size_t>(g));
  }
  for (size_t g : touched) refresh(g);
  if (!touched.empty()) emit picksChanged();
  return !touched.empty();
}

bool JunkRows::pickCategory(const Uuid& cat, bool on) {
  const int g = groupOf(cat);
  if (g < 0) return false;
  bool any = false;
  for (size_t i = 0; i < cats_[static_cast<size_t>(g)].items.size(); ++i) any |= apply(static_cast<size_t>(g), i, on);
  if (!any) return false;
  refresh(static_cast<size_t>(g));
  emit picksChanged();
  return true;
}

void JunkRows::setAllSelected(bool on) {
  bool any = false;
  for (size_t g = 0; g < cats_.size(); ++g) {
    bool here = false;
    for (size_t i = 0; i < cats_[g].items.size(); ++i) here |= apply(g, i, on);
    if (here) refresh(g);
    any |= here;
  }
  if (any) emit picksChanged();
}

bool JunkRows::isPicked(const QString& catId, const QString& itemId) const {
  const auto cat = Uuid::parse(catId.toStdString());
  const auto item = Uuid::parse(itemId.toStdString());
  if (!cat || !item) return false;
  const int g = groupOf(*cat);
  if (g < 0 || !cats_[static_cast<size_t>(g)].enabled) return false;
  for (const FileItem& it : cats_[static_cast<size_t>(g)].items)
    if (it.id == *item) return it.selected;
  return false;
}

int JunkRows::pickCount() const {
  int n = 0;
  for (const JunkCategory& c : cats_) n += isTrash(c) ? 0 : static_cast<int>(c.items.size());
  return n;
}

int JunkRows::pickedCount() const {
  int n = 0;
  for (const JunkCategory& c : cats_) {
    if (isTrash(c) || !c.enabled) continue;
    n += static_cast<int>(std::count_if(c.items.begin(), c.items.end(), [](const FileItem& f) { return f.selected; }));
  }
  return n;
}

void JunkRows::setOpen(const QString& name, bool on) {
  const std::string key = name.toStdString();
  if ((open_.count(key) > 0) == on) return;
  const int g = [&] {
    for (size_t i = 0; i < cats_.size(); ++i)
      if (cats_[i].name == key) return static_cast<int>(i);
    return -1;
  }();
  // A name without a category is still remembered, for the next scan.
  if (g < 0 || cats_[static_cast<size_t>(g)].items.empty()) {
    if (on)
      open_.insert(key);
    else
      open_.erase(key);
  } else if (on) {
    const size_t group = static_cast<size_t>(g);
    insertRowsOf(group, rowOf(group, 0), static_cast<int>(cats_[group].items.size()), [&] { open_.insert(key); });
    emit countChanged();
  } else {
    const size_t group = static_cast<size_t>(g);
    removeRowsOf(group, rowOf(group, 0), static_cast<int>(cats_[group].items.size()), false, [&] { open_.erase(key); });
    emit countChanged();
  }
  // Every category of that name shows its chevron.
  for (size_t i = 0; i < cats_.size(); ++i)
    if (cats_[i].name == key) changed(rowOf(i, -1), rowOf(i, -1), Role::info);
}

bool JunkRows::drop(const std::set<std::string>& gone) {
  bool any = false;
  for (size_t g = cats_.size(); g-- > 0;) {
    auto& items = cats_[g].items;
    const bool shown = !filesAt(g).empty();
    if (std::all_of(items.begin(), items.end(), [&](const FileItem& f) { return gone.count(f.url) > 0; })) {
      removeRowsOf(g, rowOf(g, -1), 1 + static_cast<int>(filesAt(g).size()), true,
                   [&] { cats_.erase(cats_.begin() + static_cast<std::ptrdiff_t>(g)); });
      any = true;
      continue;
    }
    // Run by run; rows only where the category is open.
    const bool here = eachRunFromEnd(
        items.size(), [&](size_t i) { return gone.count(items[i].url) > 0; },
        [&](size_t begin, size_t end) {
          auto erase = [&] {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(begin),
                        items.begin() + static_cast<std::ptrdiff_t>(end));
          };
          if (shown)
            removeRowsOf(g, rowOf(g, static_cast<int>(begin)), static_cast<int>(end - begin), false, erase);
          else
            erase();
        });
    any |= here;
  }
  if (!any) return false;
  // Sizes, counts and where sections start may all have moved.
  if (!cats_.empty()) changed(0, count() - 1, Role::info);
  emit countChanged();
  emit groupsChanged();
  emit picksChanged();
  return true;
}
