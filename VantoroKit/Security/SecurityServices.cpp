// The model's real collaborators: the installed apps, the disk, the Trash and
// the helper client (the Startup model's own).
#include <sys/stat.h>

#include "VantoroKit/Security/SecurityModel.h"

SecurityServices SecurityServices::standard() {
  const BackgroundServices startup = BackgroundServices::standard();
  SecurityServices s;
  s.adminApproved = startup.adminApproved;
  s.apps = [] { return AppBundles::all(false); };
  s.exists = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  };
  s.trash = startup.trash;
  s.adminTrash = startup.adminTrash;
  s.rootPath = startup.rootPath;
  return s;
}
