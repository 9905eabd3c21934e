// Test helpers: a private X server (Xvfb on a display number it picks itself,
// so parallel tests never race for one) and what a window manager or a user
// does to the app's windows there: list them, close one as its title bar's
// button would (WM_DELETE_WINDOW), read one's pixels, and type and click as
// a person would (through the server's XTEST extension).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testenv {

class VirtualDisplay {
 public:
  // `screen` is Xvfb's "WIDTHxHEIGHTxDEPTH".
  explicit VirtualDisplay(const char* screen = "1280x800x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // the child's fd 3, without close-on-exec
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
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
      XWindow w = described(children[i]);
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

  // Every mapped top-level window as it is on the screen: a window manager's
  // frame (the root's child) with the title and type of the window it holds;
  // `framed` says whether a frame holds it. Without a window manager each is
  // its own top level.
  struct TopLevel {
    XWindow client;  // its title and type, with the outer geometry
    bool framed = false;
  };
  std::vector<TopLevel> topLevels() {
    std::vector<TopLevel> out;
    for (XWindow w : windows()) {
      TopLevel t;
      t.client = w;
      if (w.title.empty()) {
        // A frame: the first window below it with a name is the one it holds.
        const std::optional<XWindow> held = named(w.id, 4);
        if (!held) continue;
        t.client.title = held->title;
        t.client.type = held->type;
        t.framed = true;
      }
      out.push_back(t);
    }
    return out;
  }

  // Whether a window manager runs on the display (it names itself on the root window).
  bool managed() { return !property(screen()->root, atom("_NET_SUPPORTING_WM_CHECK")).empty(); }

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

  // A key pressed and released, with Control held when `control`: `keysym`
  // is an X keysym (a Latin-1 character's code, 0xff0d for Return). False
  // when no key of the keyboard gives it or the server has no XTEST.
  bool key(uint32_t keysym, bool control = false) {
    const uint8_t code = keycode(keysym), ctrl = keycode(0xffe3);  // Control_L
    if (!code || (control && !ctrl)) return false;
    if (control) fake(2, ctrl);
    fake(2, code);
    fake(3, code);
    if (control) fake(3, ctrl);
    return sync();
  }
  // Types lower-case letters, digits and spaces.
  bool type(const std::string& text) {
    for (char c : text)
      if (!key(static_cast<unsigned char>(c))) return false;
    return true;
  }
  // The pointer moved to (`x`, `y`) of the screen and its first button clicked there.
  bool click(int x, int y) {
    fake(6, 0, int16_t(x), int16_t(y));
    fake(4, 1);
    fake(5, 1);
    return sync();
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
  // `id` with its title and type (no geometry).
  XWindow described(xcb_window_t id) {
    XWindow w;
    w.id = id;
    w.title = property(id, atom("_NET_WM_NAME"));
    if (w.title.empty()) w.title = property(id, XCB_ATOM_WM_NAME);
    std::string types = property(id, atom("_NET_WM_WINDOW_TYPE"));
    if (types.size() >= 4) {
      xcb_atom_t first;
      std::memcpy(&first, types.data(), 4);
      w.type = atomName(first);
    }
    return w;
  }
  // The first window below `parent` (`depth` levels at most) with a name, its title and type read.
  std::optional<XWindow> named(xcb_window_t parent, int depth) {
    if (depth == 0) return std::nullopt;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return std::nullopt;
    std::optional<XWindow> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      XWindow w = described(children[i]);
      found = !w.title.empty() ? std::optional<XWindow>(w) : named(w.id, depth - 1);
    }
    free(tree);
    return found;
  }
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

  // The keycode whose first keysym is `keysym`; 0 when none is.
  uint8_t keycode(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t first = setup->min_keycode, count = uint8_t(setup->max_keycode - first + 1);
    auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, count), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    uint8_t found = 0;
    for (int i = 0; i < count && !found; ++i)
      if (syms[i * map->keysyms_per_keycode] == keysym) found = uint8_t(first + i);
    free(map);
    return found;
  }
  // XTEST's FakeInput: a key or button press (2, 4), release (3, 5) or a pointer move (6).
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    static xcb_extension_t xtest{"XTEST", 0};
    struct {
      uint8_t major, minor;
      uint16_t length;
      uint8_t type, detail, pad0[2];
      uint32_t time, root;
      uint8_t pad1[8];
      int16_t x, y;
      uint8_t pad2[7], device;
    } request{};
    static_assert(sizeof(request) == 36);
    request.type = type;
    request.detail = detail;
    request.root = type == 6 ? screen()->root : XCB_NONE;
    request.x = x;
    request.y = y;
    static const xcb_protocol_request_t kind{2, &xtest, 2 /* FakeInput */, 1};
    iovec parts[4] = {{}, {}, {&request, sizeof(request)}, {nullptr, 0}};
    xcb_send_request(c_, 0, parts + 2, &kind);
  }
  // Waits until the server has handled what was sent; false when the connection broke.
  bool sync() {
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return !xcb_connection_has_error(c_);
  }

  xcb_connection_t* c_;
};

}  // namespace testenv
