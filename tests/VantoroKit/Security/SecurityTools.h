// Stand-ins for the system tools that the security readers run: a script in a
// temporary folder that logs its arguments and prints a recorded output.
#pragma once

#include <filesystem>
#include <string>

#include "tests/TestEnv.h"

namespace securitytools {

inline const std::string kFixtures = VANTORO_FIXTURES "/Security";

inline std::string fixture(const std::string& name) { return testenv::readFile(kFixtures + "/" + name); }

// A tool at dir/name that appends "name args" to dir/calls.log and prints
// `output` (nothing when empty).
inline std::string tool(const testenv::TempDir& dir, const std::string& name, const std::string& output) {
  const std::string out = dir / (name + ".out");
  testenv::writeFile(out, output);
  const std::string path = dir / name;
  testenv::writeFile(
      path, "#!/bin/sh\nprintf '%s\\n' \"" + name + " $*\" >> '" + (dir / "calls.log") + "'\ncat '" + out + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

inline std::string calls(const testenv::TempDir& dir) { return testenv::readFile(dir / "calls.log"); }

}  // namespace securitytools
