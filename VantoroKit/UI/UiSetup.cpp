#include "VantoroKit/UI/UiSetup.h"

#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BuildInfo.h"

#include "VantoroKit/Components/Files.h"
#include "VantoroKit/Components/HandOff.h"
#include "VantoroKit/Components/Symbols.h"
#include "VantoroKit/Components/Thumbs.h"

namespace UiSetup {

namespace {

// Whether every shown item with a "settled" property (a page, the main
// window's content) says true; hidden ones, a page under another, count not.
bool settled(const QQuickItem* item) {
  if (!item || !item->isVisible()) return true;
  const QVariant value = item->property("settled");
  if (value.isValid() && !value.toBool()) return false;
  const QList<QQuickItem*> children = item->childItems();
  return std::all_of(children.begin(), children.end(), [](const QQuickItem* child) { return settled(child); });
}

// The keys of the Linux desktops that Qt Quick's controls lack. Return and
// Enter press the focused button, row or menu item as Space does (Qt
// Quick's take only Space). A shortcut bound to Return, a sheet's default
// button, is matched before any key event and still wins where it is
// enabled; a text field or a list handles its own Return. Shift+F10 is the
// Menu key, which a focused row answers with its menu (Keys.onMenuPressed).
//
// And where the keys go around a popup (a menu, a question, a sheet): Qt
// Quick gives them to the window, not to the control that opened it, when a
// popup closes, and a menu opens with nothing highlighted. Here the control
// that opened a popup gets the keys back when it closes, drawn as focused
// when the popup was used from the keys, and a menu opened from the keys
// highlights its first item. A key that moves the keys on from a control
// drawn as focused (an arrow between tabs) leaves the next one drawn so.
class DesktopKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        byKeys_ = true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
        byKeys_ = false;
        break;
      case QEvent::FocusOut:
        if (auto* item = qobject_cast<QQuickItem*>(watched)) {
          lastOut_ = item;
          // Read before the control takes in its loss: the reason it had the keys for.
          lastOutShown_ = drawnFocus(item->property("focusReason"));
        }
        break;
      case QEvent::FocusIn:
        if (auto* item = qobject_cast<QQuickItem*>(watched)) {
          const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
          if (reason == Qt::PopupFocusReason)
            popupFocus(item);
          else if (byKeys_ && lastOutShown_ && !drawnFocus(int(reason)))
            keepDrawn(item);
        }
        lastOut_ = nullptr;  // it lost the keys to this item, whatever comes later
        lastOutShown_ = false;
        break;
      default:
        break;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
      QKeyEvent menu(event->type(), Qt::Key_Menu, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &menu);
      return true;
    }
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    QQuickItem* item = window->activeFocusItem();
    // A tick box or a switch keeps to Space, so Return never flips one by chance.
    const bool button = item && item->isEnabled() && item->inherits("QQuickAbstractButton") &&
                        !item->inherits("QQuickCheckBox") && !item->inherits("QQuickSwitch") &&
                        !item->inherits("QQuickRadioButton");
    if (event->type() == QEvent::KeyPress) {
      if (!button || key->isAutoRepeat()) return button;
      pressed_ = item;
    } else if (!pressed_ || pressed_ != item) {
      return false;
    } else {
      pressed_ = nullptr;
    }
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window, &space);
    return true;
  }

 private:
  // Whether a control given the keys for `reason` draws its focus.
  static bool drawnFocus(int reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  }
  static bool drawnFocus(const QVariant& reason) { return reason.isValid() && drawnFocus(reason.toInt()); }

  // A key moved the keys on from a control that drew its focus (an arrow
  // from one tab to the next): the control that has them now draws it too.
  static void keepDrawn(QQuickItem* item) {
    if (!item->property("focusReason").isValid()) return;
    QMetaObject::invokeMethod(
        item,
        [item] {
          if (item->hasActiveFocus()) item->setProperty("focusReason", int(Qt::TabFocusReason));
        },
        Qt::QueuedConnection);
  }

  // `item` took the keys from a popup's reason: a popup opened (`item` is in
  // it), or one closed and gave them up (to `item` below it).
  void popupFocus(QQuickItem* item) {
    // The popup `item` is in: its own item, or the one holding its content.
    QQuickItem* popup = item;
    while (popup && !popup->inherits("QQuickPopupItem")) popup = popup->parentItem();
    const bool known = std::any_of(opened_.begin(), opened_.end(), [&](const Opened& o) { return o.popup == popup; });
    if (popup && !known) {
      // Popups closed without giving the keys back (they had lost them before) are done with.
      std::erase_if(opened_, [](const Opened& o) { return !o.popup || !o.popup->isVisible(); });
      opened_.push_back({popup, lastOut_});
      if (byKeys_) highlightFirst(popup->parent());
      return;
    }
    // The popups above the one `item` is in (above all, for an item of the
    // window) are closing, having given the keys up, or closed: the one just
    // above hands the keys back to its opener.
    // A closing popup is still shown as it gives the keys up; one closed
    // before, without giving them back, is not and decides nothing.
    QPointer<QQuickItem> opener;
    while (!opened_.empty() && opened_.back().popup != popup) {
      if (opened_.back().popup && opened_.back().popup->isVisible()) opener = opened_.back().opener;
      opened_.pop_back();
    }
    if (!opener) return;
    const Qt::FocusReason reason = byKeys_ ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // Only to an opener inside what has the keys now (the popup below, or the
    // window), once Qt Quick has put them where it does.
    QQuickItem* holder = popup ? popup : item;
    QMetaObject::invokeMethod(
        item,
        [holder = QPointer<QQuickItem>(holder), opener, reason] {
          if (!holder || !opener || !opener->isVisible() || !opener->isEnabled()) return;
          if (opener->window() != holder->window() || (holder != opener && !holder->isAncestorOf(opener))) return;
          opener->forceActiveFocus(reason);
          // It may have had them back already, with the popup's reason.
          if (opener->property("focusReason").isValid()) opener->setProperty("focusReason", int(reason));
        },
        Qt::QueuedConnection);
  }

  // The first item a person can take in `menu`, highlighted, unless one is.
  static void highlightFirst(QObject* menu) {
    if (!menu || !menu->inherits("QQuickMenu")) return;
    QMetaObject::invokeMethod(
        menu,
        [menu = QPointer<QObject>(menu)] {
          if (!menu || menu->property("currentIndex").toInt() >= 0) return;
          const int count = menu->property("count").toInt();
          for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            // A separator is no item to take.
            if (entry && entry->isVisible() && entry->isEnabled() && entry->property("highlighted").isValid()) {
              menu->setProperty("currentIndex", i);
              return;
            }
          }
        },
        Qt::QueuedConnection);
  }

  struct Opened {
    QPointer<QQuickItem> popup;   // the popup's own item
    QPointer<QQuickItem> opener;  // what had the keys before it
  };
  std::vector<Opened> opened_;    // the popups shown, the last opened last
  QPointer<QQuickItem> lastOut_;  // the last item to lose the keys
  bool lastOutShown_ = false;     // and it drew its focus
  QPointer<QQuickItem> pressed_;  // pressed by Return, released by it
  bool byKeys_ = false;           // the last press was a key's
};

}  // namespace

void prepareApplication() {
  // Once per application, for every window.
  static QPointer<QObject> desktopKeys;
  if (!desktopKeys) {
    desktopKeys = new DesktopKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(desktopKeys);
  }
  // A hand-off is asked for by a control of the window that has the keys:
  // its failure is said there alone.
  HandOff::setAsker([] { return static_cast<QObject*>(QGuiApplication::focusWindow()); });
  QQuickStyle::setStyle(QStringLiteral("Fusion"));
  // File-type icons come from the freedesktop theme that the install script
  // puts in place; without a desktop session Qt knows neither its name nor its folders.
  QStringList paths = QIcon::themeSearchPaths();
  const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
  for (const QString& dir :
       QString::fromLocal8Bit(dataDirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dataDirs)
           .split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (!paths.contains(dir + QStringLiteral("/icons"))) paths << dir + QStringLiteral("/icons");
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  QFont font = QGuiApplication::font();
  if (font.pixelSize() <= 0 && font.pointSizeF() < 10) {
    font.setPointSizeF(10);
    QGuiApplication::setFont(font);
  }
}

void prepareEngine(QQmlEngine& engine) {
  // Qt 6.4 does not search the resource prefix of static modules by itself.
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  engine.addImageProvider(QStringLiteral("fileicon"), new FileIconProvider);
  engine.addImageProvider(QStringLiteral("thumb"), new ThumbProvider);
}

bool printedInformation(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program, BuildInfo::version);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

QString option(const QStringList& args, const QString& name) {
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

void screenshotOnRequest(QQuickWindow* window, const QStringList& args, int defaultDelay, const char* program) {
  const QString shot = option(args, QStringLiteral("--screenshot"));
  if (shot.isEmpty() || !window) return;
  bool ok = false;
  int longest = option(args, QStringLiteral("--screenshot-delay")).toInt(&ok);
  if (!ok) longest = defaultDelay;
  QCoreApplication* app = QCoreApplication::instance();
  auto taken = std::make_shared<bool>(false);
  auto take = [window = QPointer<QQuickWindow>(window), shot, program, taken] {
    if (*taken) return;
    *taken = true;
    const bool saved = window && window->grabWindow().save(shot);
    if (!saved) std::fprintf(stderr, "%s: could not save %s\n", program, qPrintable(shot));
    QCoreApplication::exit(saved ? 0 : 1);
  };
  // At the latest after the longest wait, settled or not.
  QTimer::singleShot(longest, app, take);
  // Sooner once a frame was drawn and every shown page says it has settled:
  // then the next frame drawn is the one saved.
  auto drawn = std::make_shared<bool>(false);
  QObject::connect(window, &QQuickWindow::frameSwapped, app, [drawn] { *drawn = true; });
  auto* poll = new QTimer(app);
  poll->setInterval(25);
  QObject::connect(poll, &QTimer::timeout, app, [window = QPointer<QQuickWindow>(window), poll, drawn, take] {
    if (!window || !*drawn || !settled(window->contentItem())) return;
    poll->stop();
    QObject::connect(window, &QQuickWindow::frameSwapped, QCoreApplication::instance(), take, Qt::SingleShotConnection);
    window->update();
  });
  poll->start();
}

}  // namespace UiSetup
