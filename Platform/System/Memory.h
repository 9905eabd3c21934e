// The process's memory allocator: handing memory it holds free back to the
// system, the stand-in for the platform's pressure relief of every zone.
// Callable from any thread.
//
// Caveats: glibc gives back only free pages at the top of each arena and
// whole free pages inside them (malloc_trim(0)); memory still in use stays.
#pragma once

namespace Memory {

// Returns as much free memory to the system as the allocator can.
void relievePressure();

}  // namespace Memory
