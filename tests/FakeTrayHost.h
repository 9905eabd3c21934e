// Test helpers: a tray host as the desktop's panel is one, on the session
// bus: the StatusNotifierWatcher that items register with (served with
// sd-bus, see tests/TestBus.h) and what the panel asks of an item: its
// icon, its tooltip, and Activate when the user clicks it. A host that
// `follows` its items fetches the icon and tooltip again at each change, as
// panels do.
#pragma once

#include <systemd/sd-bus.h>

#include <QImage>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tests/TestBus.h"

namespace testenv {

// A connection of the test's own to the session bus, for calls to items.
class SessionClient {
 public:
  SessionClient() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && sd_bus_new(&bus_) >= 0 && sd_bus_set_address(bus_, address) >= 0 &&
        sd_bus_set_bus_client(bus_, 1) >= 0 && sd_bus_start(bus_) >= 0)
      return;
    if (bus_) sd_bus_unref(bus_);
    bus_ = nullptr;
  }
  ~SessionClient() {
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;
  sd_bus* bus() const { return bus_; }

  // A click on the item of `service`.
  bool activate(const std::string& service, int x = 0, int y = 0) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = bus_ ? sd_bus_call_method(bus_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                      "Activate", &error, nullptr, "ii", x, y)
                 : -1;
    sd_bus_error_free(&error);
    return r >= 0;
  }

  // The largest image of the item's IconPixmap (ARGB32 in network byte order); null when none.
  QImage icon(const std::string& service) { return pixmaps(bus_, service, "IconPixmap"); }

  // The title of the item's ToolTip; empty when it has none.
  std::string toolTip(const std::string& service) { return toolTipTitle(bus_, service); }

  static QImage pixmaps(sd_bus* bus, const std::string& service, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    QImage best;
    if (bus &&
        sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", property, &error,
                            &reply, "a(iiay)") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0) {
      while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
        int32_t w = 0, h = 0;
        const void* data = nullptr;
        size_t size = 0;
        if (sd_bus_message_read(reply, "ii", &w, &h) >= 0 && sd_bus_message_read_array(reply, 'y', &data, &size) >= 0 &&
            w > 0 && h > 0 && size == size_t(w) * size_t(h) * 4 && w > best.width()) {
          QImage img(w, h, QImage::Format_ARGB32);
          const auto* p = static_cast<const uint8_t*>(data);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, p += 4) img.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
          best = img;
        }
        sd_bus_message_exit_container(reply);
      }
    }
    if (reply) sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return best;
  }

  static std::string toolTipTitle(sd_bus* bus, const std::string& service) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string title;
    const char* iconName = nullptr;
    const char* text = nullptr;
    if (bus &&
        sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip",
                            &error, &reply, "(sa(iiay)ss)") >= 0 &&
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
        sd_bus_message_read(reply, "s", &iconName) >= 0 && sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
        sd_bus_message_read(reply, "s", &text) >= 0 && text)
      title = text;
    if (reply) sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return title;
  }

 private:
  sd_bus* bus_ = nullptr;
};

// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, with a host registered.
class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(bool follow = false)
      : follow_(follow),
        service_(std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "",
                 "org.kde.StatusNotifierWatcher", [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }

  // The bus names of the registered items, in order.
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }
  // How often a following host fetched an item's icon.
  int iconFetches() {
    std::lock_guard<std::mutex> lock(mu_);
    return fetches_;
  }

 private:
  static int registerItem(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(data);
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    // An item may give its object path instead of its name: the sender is the item.
    std::string service = name && name[0] != '/' ? name : sd_bus_message_get_sender(m);
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->items_.push_back(service);
    }
    if (self->follow_) {
      const std::string match = "type='signal',sender='" + service + "',interface='org.kde.StatusNotifierItem'";
      sd_bus_add_match(sd_bus_message_get_bus(m), nullptr, match.c_str(), itemChanged, self);
    }
    sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "StatusNotifierItemRegistered", "s", service.c_str());
    return sd_bus_reply_method_return(m, nullptr);
  }
  static int registerHost(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, nullptr); }
  // A panel draws the new icon or tooltip: it asks for it.
  static int itemChanged(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(data);
    const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    const std::string sender = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "";
    if (member == "NewIcon") {
      SessionClient::pixmaps(sd_bus_message_get_bus(m), sender, "IconPixmap");
      std::lock_guard<std::mutex> lock(self->mu_);
      ++self->fetches_;
    } else if (member == "NewToolTip") {
      SessionClient::toolTipTitle(sd_bus_message_get_bus(m), sender);
    }
    return 0;
  }
  static int getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(data);
    std::lock_guard<std::mutex> lock(self->mu_);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& i : self->items_)
      if (r >= 0) r = sd_bus_message_append(reply, "s", i.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  static int getHost(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
  }
  static int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
  }

  bool add(sd_bus* bus) {
    static const sd_bus_vtable watcher[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", getItems, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", getHost, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ProtocolVersion", "i", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_VTABLE_END};
    return sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", watcher,
                                    this) >= 0;
  }

  bool follow_;
  std::mutex mu_;
  std::vector<std::string> items_;  // guarded by mu_
  int fetches_ = 0;                 // guarded by mu_
  BusService service_;              // last: it serves the members above
};

}  // namespace testenv
