// Runs jobs off the caller's thread at a lowered priority: the stand-in for
// the platform's global queue of utility priority.
//
// Each job gets a thread of its own, niced down; jobs may overlap. A normal
// process exit waits for the jobs still running. Thread-safe.
#pragma once

#include <functional>

namespace Background {

// Starts `job` soon on another thread and returns at once. `job` must not throw.
void run(std::function<void()> job);

// Lowers the calling thread to the lowest processor and I/O priority (idle
// scheduling, idle I/O class); threads it starts afterwards inherit them.
// There is no way back for an unprivileged thread: call it on a thread of
// its own. Failures leave the thread as it is.
void lowestPriority();

// Blocks until every job submitted before this call (and any they submitted)
// has finished, and no work marked with beginWork() is left.
void waitIdle();

// Work done on a thread of the caller's own (a store's writer) that
// waitIdle() and the exit wait for as for a job: from beginWork() to the
// matching endWork(), which may be called on another thread.
void beginWork();
void endWork();

}  // namespace Background
