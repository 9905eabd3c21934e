#include "Platform/Services/Workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "Platform/Files/Trash.h"
#include "Platform/Network/Url.h"
#include "Platform/Services/Subprocess.h"

extern char** environ;

namespace Workspace {
namespace {

constexpr uint64_t kCallTimeoutUsec = 5'000'000;

class UserBus {
 public:
  UserBus() {
    if (sd_bus_open_user(&bus_) < 0) bus_ = nullptr;
  }
  ~UserBus() { sd_bus_flush_close_unref(bus_); }
  UserBus(const UserBus&) = delete;
  UserBus& operator=(const UserBus&) = delete;
  sd_bus* get() const { return bus_; }

 private:
  sd_bus* bus_ = nullptr;
};

// Calls ShowItems or ShowFolders; true when the file manager answered without error.
bool askFileManager(sd_bus* bus, const char* method, const std::vector<std::string>& paths) {
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &m, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1", method);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
  for (size_t i = 0; r >= 0 && i < paths.size(); ++i) {
    std::string uri = fileUri(paths[i]);
    r = sd_bus_message_append_basic(m, 's', uri.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', "");  // no startup notification id
  if (r >= 0) r = sd_bus_call(bus, m, kCallTimeoutUsec, &error, &reply);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(m);
  return r >= 0;
}

// Starts `argv[0]` (looked up on PATH) with its output on /dev/null and
// reaps it off the caller's thread, whenever it ends.
bool spawnDetached(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// xdg-open hands over to the file manager (or the browser, or the app) and
// ends; where nothing can open the target it ends with an error, after
// however long its search took (seconds, without a desktop). So it is
// waited for to the end: its exit status is the answer.
bool xdgOpen(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string program = "xdg-open", target = path;
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Which desktop settings page stands for a pane of the system's texts.
struct SettingsPage {
  std::string_view pane;
  std::string_view gnomePanel;  // of gnome-control-center; empty: GNOME has none
  std::string_view kdeModule;   // of systemsettings; empty: KDE has none
};

constexpr std::string_view kSettingsScheme = "x-apple.systempreferences:";

constexpr SettingsPage kSettingsPages[] = {
    {"com.apple.preference.security?Firewall", "", "kcm_firewall"},
    {"com.apple.Software-Update-Settings.extension", "", "kcm_updates"},
    {"com.apple.Battery-Settings.extension", "power", "kcm_powerdevilprofilesconfig"},
    {"com.apple.LoginItems-Settings.extension", "", "kcm_autostart"},
    // What a Flatpak app may use: GNOME's privacy pages and its page of each
    // app's permissions, KDE's page of Flatpak permissions.
    {"com.apple.preference.security?Privacy_Camera", "camera", "kcm_flatpak"},
    {"com.apple.preference.security?Privacy_Microphone", "microphone", "kcm_flatpak"},
    {"com.apple.preference.security?Privacy_LocationServices", "location", "kcm_flatpak"},
    {"com.apple.preference.security?Privacy_ScreenCapture", "applications", "kcm_flatpak"},
    {"com.apple.preference.security?Privacy_Background", "applications", "kcm_flatpak"},
};

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string fileUri(const std::string& path) { return "file://" + Trash::encodePath(path); }

bool reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  UserBus bus;
  if (!bus.get()) return false;
  if (askFileManager(bus.get(), "ShowItems", paths)) return true;
  return xdgOpen(parentOf(paths.front()));
}

bool openFolder(const std::string& path) {
  UserBus bus;
  if (!bus.get()) return false;
  if (askFileManager(bus.get(), "ShowFolders", {path})) return true;
  return xdgOpen(path);
}

bool canOpen() { return Subprocess::find("xdg-open").has_value(); }

bool open(const std::string& target) {
  if (!target.empty() && target.front() == '/') return xdgOpen(fileUri(target));
  auto scheme = Url::scheme(target);
  if (!scheme || scheme->empty()) return false;
  return xdgOpen(target);
}

std::optional<std::vector<std::string>> settingsCommand(std::string_view pane) {
  if (pane.starts_with(kSettingsScheme)) pane.remove_prefix(kSettingsScheme.size());
  for (const SettingsPage& page : kSettingsPages) {
    if (page.pane != pane) continue;
    if (!page.gnomePanel.empty())
      if (auto program = Subprocess::find("gnome-control-center"))
        return std::vector<std::string>{*program, std::string(page.gnomePanel)};
    if (!page.kdeModule.empty())
      for (const char* name : {"systemsettings", "systemsettings5"})
        if (auto program = Subprocess::find(name))
          return std::vector<std::string>{*program, std::string(page.kdeModule)};
  }
  return std::nullopt;
}

bool openSettings(std::string_view pane) {
  auto command = settingsCommand(pane);
  return command && spawnDetached(std::move(*command));
}

bool isFilePackage(const std::string&) { return false; }

}  // namespace Workspace
