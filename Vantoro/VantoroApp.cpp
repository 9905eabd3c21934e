#include "Vantoro/VantoroApp.h"

#include <QQuickWindow>

#include "Vantoro/OpenMainHook.h"
#include "VantoroKit/MenuBar/MenuBarExtra.h"
#include "VantoroKit/Monitor/MonitorModel.h"
#include "VantoroKit/UI/Links.h"
#include "VantoroKit/UI/Scenes.h"
#include "VantoroKit/UI/UiSetup.h"

VantoroApp::VantoroApp(AppDelegate::Services services, QObject* parent)
    : QObject(parent), monitor_(services.monitor), delegate_(std::move(services)) {
  // The store (AppStore) is made the first time a page asks for it and kept.
  UiSetup::prepareEngine(engine_);
  delegate_.setActivationPolicy(AppDelegate::Policy::regular);
  // Every quit of the pages (Ctrl+Q) goes through the delegate.
  connect(&engine_, &QQmlEngine::quit, &delegate_, &AppDelegate::terminate);
  connect(&engine_, &QQmlEngine::exit, &delegate_, [this](int) { delegate_.terminate(); });
}

VantoroApp::~VantoroApp() {
  // The panel's window belongs to the engine's types: it goes first, then its model.
  extra_.reset();
  panelModel_.reset();
}

QQuickWindow* VantoroApp::launch() {
  extra_ = std::make_unique<MenuBarExtra>(engine_, monitor_, [this]() -> QObject* {
    // The pages' model of the shared monitor, or one of the monitor given.
    if (!monitor_) return MonitorModel::shared();
    if (!panelModel_) panelModel_ = std::make_unique<MonitorModel>(monitor_());
    return panelModel_.get();
  });
  connect(extra_.get(), &MenuBarExtra::shownChanged, this, [this](bool shown) {
    if (shown) OpenMainHook::shown(engine_, delegate_);  // the hook behind the label
  });
  connect(extra_.get(), &MenuBarExtra::openMainRequested, &delegate_, &AppDelegate::openMainWindow);
  connect(extra_.get(), &MenuBarExtra::quitRequested, &delegate_, &AppDelegate::terminate);
  if (extra_->shown()) OpenMainHook::shown(engine_, delegate_);
  delegate_.applicationDidFinishLaunching();
  QQuickWindow* main = Scenes::open(engine_, QStringLiteral("main"));
  if (main) OpenMainHook::shown(engine_, delegate_);
  return main;
}

void VantoroApp::activate() { delegate_.reopen(); }

void VantoroApp::open(const QStringList& links) {
  delegate_.reopen();
  Links::shared()->open(links);
  emit linksOpened(links);
}
