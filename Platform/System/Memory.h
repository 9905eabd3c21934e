// The process's memory allocator: handing memory it holds free back to the
// system, the stand-in for the platform's pressure relief of every zone, and
// holding it while work that frees and takes memory again runs.
// Callable from any thread.
//
// Caveats: glibc gives back only free pages at the top of each arena and
// whole free pages inside them (malloc_trim(0)); memory still in use stays.
// A hold sets glibc's thresholds for the whole process, and once one has
// been held they no longer follow the sizes freed.
#pragma once

namespace Memory {

// Returns as much free memory to the system as the allocator can.
void relievePressure();

// While one lives, memory freed stays with the allocator for what is taken
// next, where glibc hands the top of a heap back as soon as 128 kB of it
// are free and maps a large block afresh each time: a decoder that takes
// and frees its buffers for every picture then faults their pages in for
// every picture, on a virtual machine microseconds a page. The last one to
// end gives what is free back (relievePressure) and sets the thresholds back.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace Memory
