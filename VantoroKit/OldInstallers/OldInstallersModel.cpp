/*
 * Joins an installer search to a tick list. The search is a plain function that a scan runs off
 * the main thread; its result is then stored in the list, and tick changes there are passed on as
 * totalChanged.
 */
#include "VantoroKit/OldInstallers/OldInstallersModel.h"

#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/OldInstallers/OldInstallers.h"

OldInstallersModel::OldInstallersModel(QObject* parent)
    : OldInstallersModel(
          [] {
            return OldInstallers::find(OldInstallers::defaultFolders(), OldInstallers::installedNames(),
                                       OldInstallers::linuxInstalled());
          },
          parent) {}

OldInstallersModel::OldInstallersModel(Find find, QObject* parent)
    : FinderModel("Old Installers", parent), find_(std::move(find)), items_(new FileItemList(this)) {
  connect(items_, &FileItemList::picksChanged, this, &OldInstallersModel::totalChanged);
}

const std::vector<FileItem>& OldInstallersModel::items() const { return items_->items(); }
QObject* OldInstallersModel::itemsObject() const { return items_; }

std::vector<FileItem> OldInstallersModel::ticked() const {
  std::vector<FileItem> out;
  for (const FileItem& item : items())
    if (item.selected) out.push_back(item);
  return out;
}

// find_ is copied into the worker step, so that step reads nothing of the model; `this` is used
// only in the returned Publish.
std::function<FinderModel::Publish()> OldInstallersModel::finder() {
  return [this, find = find_] { return Publish([this, found = find()]() mutable { items_->set(std::move(found)); }); };
}
