// Pools a model keeps for work that mostly waits (another program, a sample
// interval), so that such work never holds the shared pool's threads. Qt's
// application waits for the shared pool as it ends; it waits for these too,
// so no such work runs on into the process's teardown, reading what the
// exit has already destroyed.
#pragma once

class QThreadPool;

namespace OwnPools {

// `pool` is waited for when the application ends, unless deleted before.
void add(QThreadPool* pool);

// Whether any added pool, or the shared one, still works: the app abandons
// such work at its end rather than wait for it.
bool busy();

}  // namespace OwnPools
