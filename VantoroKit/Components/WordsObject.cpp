#include "VantoroKit/Components/WordsObject.h"

#include <array>
#include <utility>

#include "Platform/Services/Workspace.h"
#include "Platform/Text/Words.h"
#include "VantoroKit/Components/HandOff.h"

QString WordsObject::diskName() { return QString::fromStdString(Words::diskName()); }

QString WordsObject::say(const QString& text) { return QString::fromStdString(Words::say(text.toStdString())); }

bool WordsObject::has(const QString& facility) {
  using F = Words::Facility;
  static const std::array<std::pair<const char*, F>, 6> names{{
      {"xprotect", F::xprotect},
      {"gatekeeper", F::gatekeeper},
      {"fullDiskAccess", F::fullDiskAccess},
      {"spotlight", F::spotlight},
      {"timeMachine", F::timeMachine},
      {"onlineOnlyFiles", F::onlineOnlyFiles},
  }};
  for (const auto& [name, f] : names)
    if (facility == QLatin1String(name)) return Words::has(f);
  return false;
}

bool WordsObject::canOpenSettings(const QString& pane) {
  return Workspace::settingsCommand(pane.toStdString()).has_value();
}

void WordsObject::openSettings(const QString& pane) { HandOff::openSettings(pane); }
