/*
 * Turns the figures gathered from the tools into an ordered list of recommendations and one status
 * for their section. rows() holds back counts whose check has not reported, and pending() tells
 * whether such a check remains; the caller passes both outcomes to status(), which picks the state
 * by precedence. Nothing is kept between calls, so equal figures give equal rows.
 */
#include "VantoroKit/Overview/Recommendations.h"

#include "VantoroKit/Core/Checked.h"

namespace Recommendations {

namespace {

// "1 item", "12 items": plain digits, no grouping separators.
std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

Recommendation::Action opens(Tool t) { return {Recommendation::Action::open, t}; }

}  // namespace

const char* name(Status s) {
  switch (s) {
    case Status::notScanned:
      return "notScanned";
    case Status::inProgress:
      return "inProgress";
    case Status::stillChecking:
      return "stillChecking";
    case Status::allClear:
      return "allClear";
    case Status::hasRecommendations:
      return "hasRecommendations";
  }
  // Reached only by a value outside the enum; it keeps the function from ending without a result.
  return "notScanned";
}

// The empty list is static because a reference is returned: a local one would be gone by the time
// the caller reads it.
const std::vector<FileItem>& trash(const std::vector<JunkCategory>& cats) {
  static const std::vector<FileItem> kNone;
  for (const JunkCategory& c : cats)
    if (c.name == "Trash") return c.items;
  return kNone;
}

int64_t totalSize(const std::vector<FileItem>& items) {
  int64_t sum = 0;
  for (const FileItem& f : items) sum = checkedAdd(sum, f.size);
  return sum;
}

std::vector<Recommendation> rows(const Inputs& in) {
  // A count from before the current load, or from a check without a result, is taken as 0, which
  // leaves its row out below.
  const int64_t startup = in.startupLoading ? 0 : in.worthALook;
  const int64_t findings = in.securityDone ? in.findings : 0;
  const int64_t updates = in.updatesDone ? in.updates : 0;

  std::vector<Recommendation> out;
  if (in.junk > 0)
    out.push_back({"junk", "System junk", "Caches, logs and leftovers", in.junk, {Recommendation::Action::clean, {}}});
  if (in.trashCount > 0)
    out.push_back({"trash", "Trash", counted(in.trashCount, "item", "items"), in.trashSize, opens(Tool::maintenance)});
  if (in.largeCount > 0)
    out.push_back({"large", "Large files", counted(in.largeCount, "file", "files") + " over 1 GB", in.largeSize,
                   opens(Tool::large)});
  if (startup > 0)
    out.push_back({"startup", "Startup", counted(startup, "item", "items") + " worth a look", std::nullopt,
                   opens(Tool::background)});
  if (findings > 0)
    out.push_back(
        {"security", "Security", counted(findings, "finding", "findings"), std::nullopt, opens(Tool::security)});
  if (updates > 0)
    out.push_back({"updates", "App updates", counted(updates, "app", "apps"), std::nullopt, opens(Tool::updates)});
  return out;
}

bool pending(const Inputs& in) { return in.startupLoading || !in.securityDone || !in.updatesDone; }

Status status(bool running, bool done, bool hasRows, bool pendingChecks) {
  // The order decides: a second scan shows inProgress even with rows from the first, and rows win
  // over checks still pending, so stillChecking appears only while there is nothing to show.
  if (running) return Status::inProgress;
  if (!done) return Status::notScanned;
  if (hasRows) return Status::hasRecommendations;
  if (pendingChecks) return Status::stillChecking;
  return Status::allClear;
}

}  // namespace Recommendations
