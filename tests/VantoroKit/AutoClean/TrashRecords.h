// Test helpers for Auto Clean: the wall clock, and Trash items with records
// saying when they went into the home Trash.
#pragma once

#include <time.h>

#include <chrono>
#include <string>

#include "Platform/Files/Trash.h"
#include "tests/TestEnv.h"

namespace testenv {

inline double wallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "2024-03-05T10:20:30": `t` in local time, as a record's DeletionDate.
inline std::string deletionText(double t) {
  time_t tt = static_cast<time_t>(t);
  tm parts{};
  localtime_r(&tt, &parts);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &parts);
  return buf;
}

// The record of the home Trash's item `name`, saying it went there at `deleted`.
inline void trashRecord(const std::string& name, double deleted) {
  writeFile(Trash::homeTrash() + "/info/" + name + ".trashinfo",
            "[Trash Info]\nPath=/somewhere/" + name + "\nDeletionDate=" + deletionText(deleted) + "\n");
}

}  // namespace testenv
