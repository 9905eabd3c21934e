// A step the Uninstaller's model tests share: list the apps, pick one by name
// and wait for its files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"

namespace appsteps {

inline void loadAndPick(AppsModel& m, const std::string& name) {
  m.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.loading(); }));
  auto it = std::find_if(m.apps().begin(), m.apps().end(), [&](const AppEntry& a) { return a.name == name; });
  ASSERT_NE(it, m.apps().end()) << name;
  m.select(it->id);
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.findingFiles(); }));
}

}  // namespace appsteps
