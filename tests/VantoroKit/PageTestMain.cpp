// Qt Quick Test runner for the pages: a QApplication (charts need it), a
// private HOME, a fixed English locale, the module's engine setup, and a
// test-only `TestCounter` to drive the progress display.
#include <QApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// A scan counter of its own, as a model would expose it.
class TestCounter : public ScanCounterRef {
  Q_OBJECT

 public:
  explicit TestCounter(QObject* parent = nullptr) : ScanCounterRef(new ScanCounter, parent) {}
  ~TestCounter() override { delete counter(); }

  Q_INVOKABLE void begin(const QString& phase, double steps, double expectedBytes) {
    counter()->begin(phase.toStdString(), static_cast<int64_t>(steps),
                     static_cast<int64_t>(expectedBytes));
  }
  Q_INVOKABLE void add(double files, double bytes) {
    counter()->add(static_cast<int64_t>(files), static_cast<int64_t>(bytes));
  }
  Q_INVOKABLE void step() { counter()->step(); }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<TestCounter>("VantoroTest", 1, 0, "TestCounter");
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "PageTestMain.moc"
