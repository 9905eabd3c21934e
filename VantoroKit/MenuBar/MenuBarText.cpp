/*
 * Makes percent strings for QML: fractions go through percentText, shares of one processor are
 * formatted here without a fraction part.
 */
#include "VantoroKit/MenuBar/MenuBarText.h"

#include <cstdio>

#include "VantoroKit/MenuBar/MenuBarShows.h"

QString MenuBarText::percent(double fraction) { return QString::fromStdString(percentText(fraction)); }

QString MenuBarText::share(double percentOfOneCore) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f%%", percentOfOneCore);  // digits only: no locale separator
  return QString::fromLatin1(buf);
}
