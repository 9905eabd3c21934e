// The system monitor with its menu-bar panel open, for bench/monitor.sh: runs
// the real two-second timer for N ticks (light readings, a process sample and
// the other heavy readings on each) and exits.
//
// usage: vantoro-monitor-tick [TICKS]     (default 20)
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "VantoroKit/Monitor/MonitorModel.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 20;
  MonitorModel* monitor = MonitorModel::shared();
  int heavy = 0;
  size_t rows = 0;
  QObject::connect(monitor, &MonitorModel::heavyReadingDone, [&] {
    rows = monitor->monitor().processes().size();
    // One reading when the panel opens, then one per tick.
    if (++heavy == ticks + 1) QCoreApplication::quit();
  });
  monitor->setVisible(true);
  int rc = app.exec();
  std::fprintf(stderr, "%d ticks, %zu processes in the last sample, cpu %.3f\n", ticks, rows, monitor->cpu());
  return rc;
}
