#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/History/HistoryModel.h"

HistoryServices HistoryServices::standard() {
  HistoryServices s;
  s.adminApproved = [] { return Admin::approved(); };
  s.adminRestore = [](const std::vector<HistoryEntry>& entries) { return Admin::restore(entries); };
  return s;
}
