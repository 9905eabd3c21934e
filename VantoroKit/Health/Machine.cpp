/*
 * Converts the kernel's boot time from epoch seconds to a QDateTime.
 */
#include "VantoroKit/Health/Machine.h"

#include "Platform/System/KernelStats.h"

QDateTime Machine::bootTime() {
  auto t = KernelStats::bootTime();
  return t ? QDateTime::fromSecsSinceEpoch(*t) : QDateTime();
}
