// Qt Quick Test runner for the widget's views: a private HOME whose shared
// folder a test fills through the snapshot's own writer, a fixed English
// locale, and the pictures of both sizes in the screenshots folder.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdlib>

#include "VantoroKit/UI/UiSetup.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("feed", this);
  }

  // Writes the snapshot of this JSON text into the shared folder, as the app
  // or the agent would; false when the text is no snapshot or the write failed.
  Q_INVOKABLE bool write(const QString& json) {
    const auto s = WidgetSnapshot::fromJSON(json.toStdString());
    return s && s->write(*WidgetSnapshot::container());
  }

  // Removes a picture of an earlier run, so only this run's can be found.
  Q_INVOKABLE void removePicture(const QString& path) { QFile::remove(path); }
  // The size of the PNG picture at `path`; empty when there is none or it is no PNG.
  Q_INVOKABLE QSize pictureSize(const QString& path) const {
    QImageReader reader(path, "png");
    return reader.canRead() ? reader.read().size() : QSize();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "widget_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "WidgetPageTestMain.moc"
