#include "Platform/System/Memory.h"

#include <malloc.h>

namespace Memory {

void relievePressure() { ::malloc_trim(0); }

}  // namespace Memory
