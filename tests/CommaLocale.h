// Numbers in the C library's locale-dependent functions written with a comma
// as the decimal mark, as they are in the app once the toolkit has taken the
// user's locale (de_DE, fr_FR, ...). The system's "de_DE.UTF-8" (which
// scripts/install.sh generates) is taken when present, else a locale is built
// with localedef in a temporary folder; active() is false where neither can
// be had. Restores the "C" numbers on destruction. One at a time, on the
// test's own thread.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/TestEnv.h"

namespace testenv {

class CommaLocale {
 public:
  CommaLocale() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && std::strtod("1.5", nullptr) == 1.0) {
      active_ = true;
      return;
    }
    writeFile(dir_ / "comma.def",
              "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
              "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    std::system(
        ("localedef -c -i '" + (dir_ / "comma.def") + "' -f ANSI_X3.4-1968 '" + (dir_ / "comma") + "' >/dev/null 2>&1")
            .c_str());
    setenv("LOCPATH", dir_.path().c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr && std::strtod("1.5", nullptr) == 1.0;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
  bool active() const { return active_; }

 private:
  TempDir dir_;
  bool active_ = false;
};

}  // namespace testenv
