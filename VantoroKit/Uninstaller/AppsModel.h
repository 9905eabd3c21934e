// The state of the Uninstaller tool: the installed applications, the search
// text, the selected application with the files it keeps, the progress flags
// and the result line; loading, selecting (which finds the files) and
// removing an application with its ticked files.
//
// Lives on the main thread; every member is called there. The engines, the
// user's moves to the Trash and the helper's calls run on worker threads and
// publish on the main thread. A load refuses to start while one runs; a
// removal while one runs or files are being found. Nothing is cancelled: a
// search for files whose application is no longer selected is dropped.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Uninstaller/AppEntry.h"
#include "VantoroKit/Uninstaller/AppList.h"

class FileItemList;

// What the model calls outside itself; tests replace parts of it.
struct AppsServices {
  struct Trashed {
    int64_t freed = 0;
    std::vector<std::string> failed;
  };
  std::function<std::vector<AppEntry>()> scan;                                                    // worker thread
  std::function<std::vector<FileItem>(const AppEntry&, const std::set<std::string>&)> leftovers;  // worker
  std::function<bool(const AppEntry&)> running;  // whether the app runs (worker or main thread)
  // Has Flatpak remove a Flatpak app (worker thread): nothing when it did, else the one line it said.
  std::function<std::optional<std::string>(const AppEntry&)> removeFlatpak;
  std::function<bool()> adminApproved;  // main thread
  // A blocking helper call, made on a worker thread; nothing when the helper does not answer.
  std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> adminTrash;
  std::function<std::string(const std::string&)> rootPath;
  // Moves the user's own items (worker thread).
  std::function<Trashed(const std::vector<std::string>&, const std::unordered_map<std::string, int64_t>&)> trash;

  // The real engines over `roots` (the Applications folders) and `folders`
  // (where an app keeps its files), the running applications, Flatpak, the
  // helper client and the Trash; with `linuxApps`, the AppImages and Flatpak
  // apps of the home folder of the moment are listed beside the bundles.
  static AppsServices standard();
  static AppsServices standard(std::vector<std::string> roots, std::vector<std::string> folders,
                               bool linuxApps = false);
  // The movers of an uninstall: `trash`, then `adminTrash` when `approved`
  // (as read on the main thread).
  Removal::Movers movers(bool approved) const;
};

class AppsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int appCount READ appCount NOTIFY appsChanged)
  // The apps the search matches, as rows (AppList).
  Q_PROPERTY(QObject* filtered READ filteredObject CONSTANT)
  Q_PROPERTY(QVariant selected READ selectedMap NOTIFY selectedChanged)
  Q_PROPERTY(QObject* files READ filesObject CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(bool findingFiles READ findingFiles NOTIFY findingFilesChanged)
  Q_PROPERTY(bool uninstalling READ uninstalling NOTIFY uninstallingChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)

 public:
  explicit AppsModel(QObject* parent = nullptr);
  AppsModel(AppsServices services, QObject* parent);
  ~AppsModel() override;

  const std::vector<AppEntry>& apps() const { return apps_; }
  int appCount() const { return static_cast<int>(apps_.size()); }
  AppList* filteredRows() const { return filtered_; }
  const std::optional<AppEntry>& selected() const { return selected_; }
  const std::vector<FileItem>& files() const;
  bool loading() const { return loading_; }
  QString search() const { return search_; }
  void setSearch(const QString& text);
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  bool findingFiles() const { return findingFiles_; }
  bool uninstalling() const { return uninstalling_; }

  // `apps` itself for an empty search, else those whose name holds it (case ignored).
  std::vector<AppEntry> filtered() const;
  // The selected app's size plus its ticked files'; 0 with nothing selected.
  qint64 total() const;

  Q_INVOKABLE void load();
  // Selects the app with that id ("" or an unknown id clears the selection)
  // and starts finding its files.
  Q_INVOKABLE void select(const QString& id);
  void select(std::optional<Uuid> id);
  // Ticks or unticks one of the selected app's files.
  Q_INVOKABLE void setFileSelected(const QString& id, bool on);
  Q_INVOKABLE void uninstall();
  Q_INVOKABLE void pruneMissing();
  // The same for the apps and files at the paths of `missing`.
  void prune(const std::set<std::string>& missing);

  // Each entry as the page reads it: id, url, name, bundleID, size, icon,
  // kind ("app", "AppImage", "AppImage link", "Flatpak"), installation.
  static QVariantMap entryMap(const AppEntry& e);
  QVariant selectedMap() const;
  QObject* filesObject() const;
  QObject* filteredObject() const { return filtered_; }

 signals:
  void appsChanged();
  void selectedChanged();
  void loadingChanged();
  void searchChanged();
  void statusChanged();
  void findingFilesChanged();
  void uninstallingChanged();
  void totalChanged();

 private:
  void prune(const std::function<bool(const std::string&)>& gone);
  void setApps(std::vector<AppEntry> apps);
  void setSelected(std::optional<AppEntry> app);
  void setFiles(std::vector<FileItem> files);
  void setLoading(bool v);
  void setStatus(std::optional<QString> s);
  void setFindingFiles(bool v);
  void setUninstalling(bool v);
  void keep(QFuture<void> work);

  AppsServices services_;
  std::vector<AppEntry> apps_;
  AppList* filtered_ = nullptr;  // a child of this model: filtered() as rows
  std::optional<AppEntry> selected_;
  FileItemList* files_ = nullptr;  // a child of this model
  bool loading_ = false;
  QString search_;
  std::optional<QString> status_;
  // The app the status line says was moved to the Trash; the line goes once a load lists it again.
  std::optional<std::string> trashed_;
  bool findingFiles_ = false;
  bool uninstalling_ = false;
  std::vector<QFuture<void>> workers_;  // worker steps in flight, waited for on destruction
};
