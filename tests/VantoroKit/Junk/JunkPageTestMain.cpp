// Qt Quick Test runner for the System Junk page: a private HOME filled with
// the junk fixture (the Linux one when built with LINUX_HOME), so the page
// drives the real model, scanner and Trash.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "VantoroKit/Junk/JunkRows.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// Rows of categories laid out at will, for a stand-in model: each map has
// name, group and items (maps: url, size, selected); every category is on.
class JunkFixture : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QObject* rows(const QVariantList& cats) {
    std::vector<JunkCategory> out;
    for (const QVariant& v : cats) {
      const QVariantMap c = v.toMap();
      JunkCategory cat;
      cat.name = c.value("name").toString().toStdString();
      cat.icon = "archivebox";
      cat.enabled = true;
      if (!c.value("group").toString().isEmpty()) cat.group = c.value("group").toString().toStdString();
      for (const QVariant& i : c.value("items").toList()) {
        const QVariantMap it = i.toMap();
        FileItem f;
        f.url = it.value("url").toString().toStdString();
        f.size = it.value("size").toLongLong();
        f.selected = it.value("selected").toBool();
        cat.items.push_back(std::move(f));
      }
      out.push_back(std::move(cat));
    }
    auto* rows = new JunkRows(this);
    rows->set(std::move(out));
    return rows;
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty(QStringLiteral("JunkFixture"), &fixture_);
  }

 private:
  JunkFixture fixture_;
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
#ifdef LINUX_HOME
  junkhome::buildLinux(home.path());
#else
  junkhome::build(home.path());
#endif
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "junk_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "JunkPageTestMain.moc"
