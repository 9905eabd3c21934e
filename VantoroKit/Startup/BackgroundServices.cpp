// The real collaborators of the Startup work: the scanner, the helper client and the Trash.
#include "Platform/Files/Files.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Startup/StartupJob.h"

BackgroundServices BackgroundServices::standard() {
  BackgroundServices s;
  s.adminApproved = [] { return Admin::approved(); };
  s.dump = [] { return Admin::output("btm", kDumpTimeout); };
  // The places follow the home folder of the moment.
  s.scan = [](const std::optional<std::vector<BTMRecord>>& btm) { return BackgroundItems::scan(btm); };
  s.setEnabled = [](const BackgroundItem& item, bool on) { return BackgroundItems::setEnabled(item, on); };
  s.trash = [](const std::vector<std::string>& paths) { return FS::trash(paths, {}).failed; };
  s.adminTrash = [](const std::vector<std::string>& paths) { return Admin::trash(paths); };
  s.rootPath = [](const std::string& path) { return Admin::rootPath(path); };
  // The tool the helper runs for the dump: where it is missing (Linux) there are no login items to read.
  s.dumpTool = [] { return Files::isExecutableFile("/usr/bin/sfltool"); };
  return s;
}

BackgroundServices BackgroundServices::standard(BackgroundItems::World world) {
  BackgroundServices s = standard();
  s.scan = [world](const std::optional<std::vector<BTMRecord>>& btm) { return BackgroundItems::scan(btm, world); };
  s.setEnabled = [world](const BackgroundItem& item, bool on) { return BackgroundItems::setEnabled(item, on, world); };
  return s;
}
