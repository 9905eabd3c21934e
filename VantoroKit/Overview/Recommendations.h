// What the Overview recommends after a smart scan, and the state of its
// recommendations section, computed from figures the tool models hold.
//
// Stateless; callable from any thread. Nothing here reads a file: callers
// gather the figures (sums and counts) from their models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Components/Tool.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

struct Recommendation {
  // Open a tool's page, or clean the junk after a confirmation.
  struct Action {
    enum Kind { open, clean };
    Kind kind = clean;
    Tool tool;  // only meaningful for `open`
    friend bool operator==(const Action& a, const Action& b) {
      return a.kind == b.kind && (a.kind == clean || a.tool == b.tool);
    }
  };

  std::string id;  // "junk", "trash", "large", "startup", "security" or "updates"
  std::string title;
  std::string detail;
  std::optional<int64_t> size;  // shown beside the row when present
  Action action;

  friend bool operator==(const Recommendation&, const Recommendation&) = default;
};

namespace Recommendations {

// The state of the recommendations section, in this order.
enum class Status { notScanned, inProgress, stillChecking, allClear, hasRecommendations };
const char* name(Status s);

// The figures the rows are made of, read from the models at one moment.
struct Inputs {
  int64_t junk = 0;        // the junk model's total (switched-on categories, ticked items)
  int64_t trashCount = 0;  // items of the junk category named "Trash", ticked or not
  int64_t trashSize = 0;
  int64_t largeCount = 0;  // the smart scan's large files
  int64_t largeSize = 0;
  bool startupLoading = false;
  int64_t worthALook = 0;  // startup items worth a look
  bool securityDone = false;
  int64_t findings = 0;
  bool updatesDone = false;
  int64_t updates = 0;
};

// The items of the first category named exactly "Trash"; none without one.
// Refers into `cats` (or to a lasting empty list): no copy on every refresh.
const std::vector<FileItem>& trash(const std::vector<JunkCategory>& cats);

// Sum of the items' sizes.
int64_t totalSize(const std::vector<FileItem>& items);

// The rows, always in the order junk, trash, large, startup, security,
// updates; each only when it has something to show. The startup count waits
// for the startup items to load, findings and updates for their first check.
std::vector<Recommendation> rows(const Inputs& in);

// Some check the smart scan started has not reported yet (health never counts).
bool pending(const Inputs& in);

Status status(bool running, bool done, bool hasRows, bool pending);

}  // namespace Recommendations
