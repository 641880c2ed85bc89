#pragma once

#include <cstddef>
#include <functional>

class QThreadPool;

namespace quenla {

// The threads that run the program's own background work: reading and sweeping folders, parsing,
// decoding, hashing, clean-ups. Qt's global pool is left to Qt: the raster engine splits every
// large fill over it and the GUI thread waits for all the parts, so a paint would otherwise wait
// behind whatever long task of ours had taken the pool's threads.
QThreadPool &backgroundPool();

// Calls `work(i)` for every i below `count`, on the calling thread and on those of the pool's
// threads that are idle now, each taking the next i in turn, and returns once every call has
// returned; the first exception a call threw is then thrown here. For independent items that
// each cost more than handing one out (an atomic step).
void forEachInParallel(std::size_t count, const std::function<void(std::size_t)> &work);

} // namespace quenla
