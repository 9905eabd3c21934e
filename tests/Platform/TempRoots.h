#pragma once

#include <string>

#include "Platform/Files/Places.h"
#include "tests/TestEnv.h"

// The roots of a home at `home` below `dir` and a system root beside it, each
// XDG folder in its default place.
inline Places::Roots tempRoots(const testenv::TempDir& dir, const std::string& home) {
  Places::Roots roots;
  roots.home = dir / home;
  roots.cacheHome = roots.home + "/.cache";
  roots.configHome = roots.home + "/.config";
  roots.dataHome = roots.home + "/.local/share";
  roots.stateHome = roots.home + "/.local/state";
  roots.dataDirs = {dir / "usr/share"};
  roots.root = dir / "root";
  roots.mountinfo = dir / "mountinfo";
  roots.userDatabase = dir / "passwd";
  return roots;
}
