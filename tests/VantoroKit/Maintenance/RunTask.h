// Runs one of the Maintenance model's tasks and waits for its outcome.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "VantoroKit/Maintenance/MaintenanceModel.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace trashhome {

// The task's outcome text; empty when none was published within 30 seconds.
inline std::string runTask(MaintenanceModel& m, const std::string& id) {
  int published = 0;
  auto c = QObject::connect(&m, &MaintenanceModel::resultsChanged, [&] { ++published; });
  m.run(QString::fromStdString(id));
  EXPECT_TRUE(testenv::waitUntil([&] { return published > 0; }, 30000)) << id;
  QObject::disconnect(c);
  auto it = m.results().find(id);
  return it == m.results().end() ? std::string() : it->second;
}

}  // namespace trashhome
