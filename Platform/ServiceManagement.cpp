/*
 * Reports, installs and removes systemd-backed services by calling the systemd manager over D-Bus.
 * daemonService() gives an object that works on the system bus with units that must already be
 * present, while agentService() gives one that writes its own timer and service units into the
 * user's configuration folder and drives them on the user bus. Each operation opens its own
 * short-lived Bus when it needs one, so no connection or cached state outlives a call. Registering
 * and unregistering return error text, or std::nullopt on success.
 */
#include "Platform/ServiceManagement.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/Paths.h"

namespace ServiceManagement {
namespace {

// Strips a trailing ".plist", so "a.b.plist" gives "a.b"; a name without it, or made of nothing
// else, comes back unchanged.
std::string labelOf(const std::string& plistName) {
  const std::string ext = ".plist";
  if (plistName.size() > ext.size() && plistName.compare(plistName.size() - ext.size(), ext.size(), ext) == 0)
    return plistName.substr(0, plistName.size() - ext.size());
  return plistName;
}

// One call to the systemd manager; std::nullopt on success, else the error text.
class Bus {
 public:
  // A failed open leaves bus_ null and the reason in error_. Check ok() before calling the other
  // methods, since they pass bus_ on unchecked.
  explicit Bus(bool user) {
    int r = user ? sd_bus_open_user(&bus_) : sd_bus_open_system(&bus_);
    if (r < 0) {
      bus_ = nullptr;
      error_ = std::string("no ") + (user ? "user" : "system") + " bus: " + std::strerror(-r);
    }
  }
  ~Bus() { if (bus_) sd_bus_flush_close_unref(bus_); }
  bool ok() const { return bus_ != nullptr; }
  const std::string& error() const { return error_; }

  // GetUnitFileState: "enabled", "disabled", "masked"…; std::nullopt when unknown.
  std::optional<std::string> unitFileState(const std::string& unit, bool* missing) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> out;
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "GetUnitFileState", &err, &reply,
                               "s", unit.c_str());
    const char* state = nullptr;
    // state points into the reply, so it is copied into out before the message is released below.
    if (r >= 0 && sd_bus_message_read(reply, "s", &state) >= 0 && state) out = state;
    // Written only when the call fails, so the caller must initialise the flag itself.
    if (r < 0 && missing) *missing = sd_bus_error_has_name(&err, "org.freedesktop.systemd1.NoSuchUnit") || r == -ENOENT;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return out;
  }


  std::optional<std::string> reload() { return simple("Reload", nullptr); }
  std::optional<std::string> startUnit(const std::string& unit) { return simple("StartUnit", unit.c_str()); }
  std::optional<std::string> stopUnit(const std::string& unit) { return simple("StopUnit", unit.c_str()); }

  // The arguments are a one-element array, runtime 0 for a change that survives a reboot, and
  // force 1 to replace conflicting symlinks.
  std::optional<std::string> enableUnitFiles(const std::string& unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "EnableUnitFiles", &err, nullptr,
                               "asbb", 1, unit.c_str(), 0, 1);
    return finish(r, err);
  }
  std::optional<std::string> disableUnitFiles(const std::string& unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "DisableUnitFiles", &err, nullptr,
                               "asb", 1, unit.c_str(), 0);
    return finish(r, err);
  }

 private:
  // A null unit selects the form without arguments, which Reload needs. With a unit, "replace"
  // lets the new job supersede a conflicting queued one. The manager answers once the job is
  // queued, so success does not mean that the unit has finished starting or stopping.
  std::optional<std::string> simple(const char* method, const char* unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = unit ? sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", method, &err, nullptr,
                                      "ss", unit, "replace")
                 : sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", method, &err, nullptr, "");
    return finish(r, err);
  }
  // Copies the message out before freeing err, which owns it; the errno text serves when the bus
  // supplied none.
  static std::optional<std::string> finish(int r, sd_bus_error& err) {
    std::optional<std::string> out;
    if (r < 0) out = err.message ? err.message : std::strerror(-r);
    sd_bus_error_free(&err);
    return out;
  }
  sd_bus* bus_ = nullptr;
  std::string error_;
};

// Any other known state, such as "disabled" or "masked", becomes requiresApproval in both status()
// methods.
bool isEnabledState(const std::string& s) { return s == "enabled" || s == "enabled-runtime"; }

class DaemonService : public Service {
 public:
  explicit DaemonService(std::string label) : socket_(label + ".socket"), service_(label + ".service") {}

  Status status() override {
    Bus bus(false);
    if (!bus.ok()) return Status::notFound;
    bool missing = false;
    auto state = bus.unitFileState(socket_, &missing);
    if (!state) return Status::notFound;
    return isEnabledState(*state) ? Status::enabled : Status::requiresApproval;
  }

  std::optional<std::string> registerService() override {
    // The units come with the installed program; a user cannot add system units.
    if (status() == Status::notFound) return socket_ + " is not installed";
    return std::nullopt;
  }

  std::optional<std::string> unregisterService() override {
    Bus bus(false);
    if (!bus.ok()) return bus.error();
    // The socket is stopped first, because a connection arriving in between could otherwise start
    // the service again. The results of both stops are dropped; only disabling decides what is
    // returned.
    bus.stopUnit(socket_);
    bus.stopUnit(service_);
    auto err = bus.disableUnitFiles(socket_);
    if (!err) bus.reload();
    return err;
  }

 private:
  std::string socket_, service_;
};

std::string userUnitFolder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored in favour of the home folder; "/cfg" gives
  // "/cfg/systemd/user".
  std::string base = x && *x == '/' ? std::string(x) : Paths::home() + "/.config";
  return base + "/systemd/user";
}

// Temporary file in the same folder, fsync, rename.
bool writeAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  // O_TRUNC clears a leftover from an interrupted run, and O_NOFOLLOW makes the open fail when the
  // temporary name is a symlink.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // A short write counts as failure, so a partial text never gets renamed into place.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close() stands on the left so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

class AgentService : public Service {
 public:
  AgentService(std::string label, std::string program)
      : label_(std::move(label)), program_(std::move(program)) {}

  Status status() override {
    std::error_code ec;
    // Without the timer file the answer needs no bus.
    if (!std::filesystem::exists(userUnitFolder() + "/" + timer(), ec)) return Status::notRegistered;
    Bus bus(true);
    if (!bus.ok()) return Status::notRegistered;
    auto state = bus.unitFileState(timer(), nullptr);
    if (!state) return Status::notRegistered;
    return isEnabledState(*state) ? Status::enabled : Status::requiresApproval;
  }

  std::optional<std::string> registerService() override {
    std::string folder = userUnitFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string service = "[Unit]\nDescription=Vantoro background checks\n\n"
                          "[Service]\nType=oneshot\nExecStart=" + quoted(program_) + "\n";
    // Persistent=true makes systemd catch up with one run when the timer is activated after a
    // missed hour.
    std::string timerText = "[Unit]\nDescription=Vantoro background checks, hourly\n\n"
                            "[Timer]\nOnCalendar=hourly\nPersistent=true\n\n"
                            "[Install]\nWantedBy=timers.target\n";
    if (!writeAtomically(folder + "/" + label_ + ".service", service) ||
        !writeAtomically(folder + "/" + timer(), timerText))
      return "cannot write the agent's units into " + folder;
    Bus bus(true);
    if (!bus.ok()) return bus.error();
    // The order matters: the manager rereads the folder to see the new units, enabling links the
    // timer into timers.target for later sessions, and starting arms it in this one. The first
    // failure ends the sequence and leaves the files in place.
    if (auto err = bus.reload()) return err;
    if (auto err = bus.enableUnitFiles(timer())) return err;
    return bus.startUnit(timer());
  }

  std::optional<std::string> unregisterService() override {
    Bus bus(true);
    std::optional<std::string> err;
    if (bus.ok()) {
      bus.stopUnit(timer());
      err = bus.disableUnitFiles(timer());
    } else {
      err = bus.error();
    }
    // The files go even when the bus was unreachable, and only after the timer was stopped and
    // disabled. The reload then makes the manager drop the deleted units; err still holds the
    // earlier failure.
    std::string folder = userUnitFolder();
    ::unlink((folder + "/" + timer()).c_str());
    ::unlink((folder + "/" + label_ + ".service").c_str());
    if (bus.ok()) bus.reload();
    return err;
  }

 private:
  std::string timer() const { return label_ + ".timer"; }
  // systemd's own quoting for a path with blanks or quotes.
  static std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      // Blanks need no escape inside the quotes, so only these two characters get one: a"b becomes
      // "a\"b".
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  }
  std::string label_, program_;
};

}  // namespace

std::shared_ptr<Service> daemonService(const std::string& plistName) {
  return std::make_shared<DaemonService>(labelOf(plistName));
}

std::shared_ptr<Service> agentService(const std::string& plistName, const std::string& programName) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink() adds no terminator and truncates silently, so a result that fills the buffer is
  // discarded as possibly cut.
  std::string self = n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : "";
  // The program is looked for beside the running executable: "/opt/x/main" gives "/opt/x".
  std::string folder = self.empty() ? "/usr/local/bin" : self.substr(0, self.rfind('/'));
  return std::make_shared<AgentService>(labelOf(plistName), folder + "/" + programName);
}

void openLoginItems() {}

}  // namespace ServiceManagement
