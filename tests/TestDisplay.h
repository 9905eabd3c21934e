// Test helpers: a private X server (Xvfb on a display number it picks itself,
// so parallel tests never race for one) and what a window manager or a user
// does to the app's windows there: list them, close one as its title bar's
// button would (WM_DELETE_WINDOW), and read one's pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testenv {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // the child's fd 3, without close-on-exec
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool running() const { return !name_.empty(); }
  // The DISPLAY value, ":N".
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// One top-level window as a window manager sees it.
struct XWindow {
  uint32_t id = 0;
  std::string title;  // _NET_WM_NAME
  std::string type;   // _NET_WM_WINDOW_TYPE's first atom, "_NET_WM_WINDOW_TYPE_NORMAL"
  int x = 0, y = 0, width = 0, height = 0;
};

// A client connection to a display.
class XClient {
 public:
  explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~XClient() { xcb_disconnect(c_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return !xcb_connection_has_error(c_); }

  // Every mapped top-level window.
  std::vector<XWindow> windows() {
    std::vector<XWindow> out;
    xcb_window_t root = screen()->root;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
      const bool mapped = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attr);
      if (!mapped) continue;
      XWindow w;
      w.id = children[i];
      w.title = property(w.id, atom("_NET_WM_NAME"));
      if (w.title.empty()) w.title = property(w.id, XCB_ATOM_WM_NAME);
      std::string types = property(w.id, atom("_NET_WM_WINDOW_TYPE"));
      if (types.size() >= 4) {
        xcb_atom_t first;
        std::memcpy(&first, types.data(), 4);
        w.type = atomName(first);
      }
      if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w.id), nullptr)) {
        w.x = g->x;
        w.y = g->y;
        w.width = g->width;
        w.height = g->height;
        free(g);
      }
      out.push_back(w);
    }
    free(tree);
    return out;
  }

  // What the close button of a title bar does.
  void close(uint32_t window) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  // The window's pixels as the screen shows them.
  QImage grab(const XWindow& w) {
    auto* img = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, 0, 0, uint16_t(w.width), uint16_t(w.height), ~0u),
        nullptr);
    if (!img) return {};
    QImage out(xcb_get_image_data(img), w.width, w.height, QImage::Format_RGB32);
    QImage copy = out.copy();
    free(img);
    return copy;
  }

 private:
  xcb_screen_t* screen() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data; }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::string atomName(xcb_atom_t a) {
    auto* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr);
    std::string name = r ? std::string(xcb_get_atom_name_name(r), size_t(xcb_get_atom_name_name_length(r))) : "";
    free(r);
    return name;
  }
  std::string property(xcb_window_t w, xcb_atom_t name) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string value =
        r ? std::string(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)))
          : "";
    free(r);
    return value;
  }

  xcb_connection_t* c_;
};

}  // namespace testenv
