// The sentences and labels of the growth page, from a comparison's summary
// and rows. Sizes are written in the file style, always with digits.
//
// Stateless; callable from any thread. The relative texts are English, as
// the app's relative date texts are.
#pragma once

#include <string>

#include "VantoroKit/Growth/Growth.h"

namespace GrowthText {

// "Home grew 15 MB in the last hour": `relative` is the older snapshot's
// date relative to now ("1 hour ago", "3 days ago", "yesterday"); a change
// of at most 999,999 bytes "hasn't changed".
std::string headline(const std::string& name, const GrowthSummary& summary, const std::string& relative);

// "Free space went down 3 GB · 120 GB free", "Free space is unchanged · …".
std::string freeLine(const GrowthSummary& summary);

// "under 1 byte" (never under 0), "15 MB", "none".
std::string label(const GrowthRow::Amount& amount);

// "+15 MB" for growth, "−20 MB" (U+2212) otherwise.
std::string changeText(const GrowthRow& row);

// "New" when the older snapshot lacks the folder, else "Gone" when the newer one does, else "".
std::string badge(const GrowthRow& row);

// The row's colour: green below 0, orange below 1,000,000,000 bytes, red from there.
enum class Tone { green, orange, red };
Tone tone(const GrowthRow& row);

}  // namespace GrowthText
