// Growth tracking: every tree the file index hands out leaves a size
// snapshot in the growth history (at most one an hour per root).
// Callable from any thread.
#pragma once

namespace GrowthTracking {

// Sets the file index's tree hook (replacing any earlier one) to record an
// unforced snapshot of every tree handed out, at the current time. Called by
// the app at launch; the agent never installs it.
void install();

}  // namespace GrowthTracking
