// The state of the Old Installers tool: the installers of the last scan as a
// tick list (every one ticked after a scan), plus the flags and the result
// line of FinderModel.
//
// Lives on the main thread; every member is called there.
#pragma once

#include <functional>
#include <vector>

#include "VantoroKit/Components/FinderModel.h"

class FileItemList;

class OldInstallersModel : public FinderModel {
  Q_OBJECT
  Q_PROPERTY(QObject* items READ itemsObject CONSTANT)

 public:
  // What a scan runs on a worker thread.
  using Find = std::function<std::vector<FileItem>()>;

  // Finds in OldInstallers::defaultFolders() with OldInstallers::installedNames() and linuxInstalled().
  explicit OldInstallersModel(QObject* parent = nullptr);
  OldInstallersModel(Find find, QObject* parent);

  const std::vector<FileItem>& items() const;
  QObject* itemsObject() const;

 protected:
  std::function<Publish()> finder() override;
  std::vector<FileItem> ticked() const override;

 private:
  Find find_;
  FileItemList* items_;  // a child of this model
};
