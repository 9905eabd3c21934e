// The desktop widget's declaration, its timeline provider and the entry it
// draws: free space of "/" and the snapshot the app and the agent leave.
//
// Stateless: every call reads the volume and the snapshot file afresh, so any
// thread may call it; the snapshot is replaced atomically by its writer, so a
// read sees the old or the new record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VantoroShared/WidgetSnapshot.h"

namespace VantoroWidget {

// ---- declaration ----

inline constexpr const char* kKind = "VantoroStatus";
inline constexpr const char* kDisplayName = "Vantoro";
inline constexpr const char* kDescription = "Free space, and what can be cleaned.";

enum class Family { small, medium };
// The sizes offered, in the order offered; no other.
inline constexpr std::array<Family, 2> kSupportedFamilies{Family::small, Family::medium};
const char* name(Family family);
// The family of a name ("small", "medium"); absent for any other.
std::optional<Family> family(std::string_view name);

// ---- entry ----

struct Entry {
  double date = 0;                         // seconds since 1970: shown from then on
  int64_t total = 0;                       // capacity of "/"; 0 when it cannot be read
  int64_t free = 0;                        // available capacity of "/"; 0 when it cannot be read
  std::optional<WidgetSnapshot> snapshot;  // absent without a readable "widget.json"

  // The entry for the present moment.
  static Entry now();
  // The entry dated `date` for the volume holding `volume`, with the
  // snapshot of `container` (none when the container is unknown).
  static Entry at(double date, const std::string& volume, const std::optional<std::string>& container);
};

// ---- provider ----

struct Timeline {
  std::vector<Entry> entries;
  double reloadAfter = 0;  // seconds since 1970: ask for a new timeline then
};

namespace Provider {

inline constexpr double kRenewal = 1800;  // seconds between timelines

// A fixed sample that reads neither the volume nor the file: a third of a
// terabyte disk free, no snapshot.
Entry placeholder(double now);
// What the gallery previews: the entry for now, whatever the context.
Entry snapshot();
// One entry for `now` and a renewal kRenewal seconds later.
Timeline timeline(double now);
Timeline timeline();

}  // namespace Provider

double currentDate();  // seconds since 1970

}  // namespace VantoroWidget
