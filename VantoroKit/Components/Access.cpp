#include "VantoroKit/Components/Access.h"

#include "Platform/NotificationCenter.h"

namespace {
// Until the helper client lands this is the app's record of approval.
bool gApproved = false;
}  // namespace

Access::Access(QObject* parent) : QObject(parent) {}

bool Access::hasFullDiskAccess() const { return true; }

void Access::openFullDiskAccessSettings() const {}

bool Access::approved() const { return gApproved; }

void Access::refresh() { emit refreshed(); }

void Access::requestAccess() {}

void Access::apply(bool value) {
  const bool old = gApproved;
  gApproved = value;
  if (old != value) {
    emit approvedChanged();
    NotificationCenter::post(kVantoroAccessChanged);
  }
}
