// Qt Quick Test runner for the Developer page: four real models, each over
// stand-in tools under a root of its own (DeveloperWorld.h):
//   fullModel     Homebrew, Docker and Xcode with the recorded listings
//   emptyModel    each tool here with nothing to show (Homebrew with one unneeded formula)
//   missingModel  no Homebrew, no Xcode, Docker installed but not running
//   slowModel     Homebrew whose listing waits until `worlds.release()`
// `worlds.actions(name)` lists the commands a world's tools ran, listings left out.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <map>
#include <memory>

#include "VantoroKit/Developer/DeveloperModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Developer/DeveloperWorld.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class Worlds : public QObject {
  Q_OBJECT

 public:
  Worlds() {
    developerworld::World& full = world("full");
    full.everything();
    full.answer("brew", "autoremove --dry-run",
                "==> Would autoremove 6 unneeded formulae:\nlibone\nlibtwo\nlibthree\nlibfour\nlibfive\nlibsix\n");
    full.packageFolder("firefox", true, 900);
    full.packageFolder("openssl@3", false, 300);

    developerworld::World& empty = world("empty");
    empty.installBrew();
    empty.answer("brew", "info --installed --json=v2", R"({"formulae": [], "casks": []})");
    empty.answer("brew", "autoremove --dry-run", "==> Would autoremove 1 unneeded formula:\nlibold\n");
    empty.installDocker();
    empty.installXcode();

    developerworld::World& missing = world("missing");
    missing.installDocker();
    missing.answer("docker", "system df --format {{json .}}", "Cannot connect to the Docker daemon\n", 1);

    developerworld::World& slow = world("slow");
    slow.installBrew();
    slow.hold("brew", "info --installed --json=v2");
  }

  developerworld::World& world(const std::string& name) {
    auto& w = worlds_[name];
    if (!w) w = std::make_unique<developerworld::World>();
    return *w;
  }

  Q_INVOKABLE void release() { world("slow").release("brew", "info --installed --json=v2"); }
  Q_INVOKABLE void hold(const QString& name, const QString& tool, const QString& args) {
    world(name.toStdString()).hold(tool.toStdString(), args.toStdString());
  }
  Q_INVOKABLE void releaseHold(const QString& name, const QString& tool, const QString& args) {
    world(name.toStdString()).release(tool.toStdString(), args.toStdString());
  }
  Q_INVOKABLE QStringList actions(const QString& name) {
    QStringList out;
    for (const std::string& a : world(name.toStdString()).actions()) out.push_back(QString::fromStdString(a));
    return out;
  }

 private:
  std::map<std::string, std::unique_ptr<developerworld::World>> worlds_;
};

class Setup : public QObject {
  Q_OBJECT

 public:
  explicit Setup(Worlds* worlds) : worlds_(worlds) {
    for (const char* name : {"full", "empty", "missing", "slow"})
      models_[name] = std::make_unique<DeveloperModel>(worlds->world(name).roots, nullptr);
  }

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("worlds", worlds_);
    for (auto& [name, model] : models_)
      engine->rootContext()->setContextProperty(QString::fromStdString(name) + "Model", model.get());
  }

 private:
  Worlds* worlds_;
  std::map<std::string, std::unique_ptr<DeveloperModel>> models_;
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Worlds worlds;
  Setup setup(&worlds);
  return quick_test_main_with_setup(argc, argv, "developer_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "DeveloperPageTestMain.moc"
